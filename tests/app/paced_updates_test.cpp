// Paced updates: between two ticks of the clock only the latest texts are
// kept, and drawing and pumping happen at most once per interval.
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "app/window/paced_updates.h"

using namespace kx::app;
using namespace std::chrono_literals;

namespace {

struct Recorder {
    std::vector<std::string> activities;
    std::vector<int> percents;
    int pumps = 0;
    ProgressDisplay Display() {
        return {[this](const std::string& t) { activities.push_back(t); }, [this](int p) { percents.push_back(p); },
                [this] { ++pumps; }};
    }
};

}  // namespace

TEST(PacedProgress, DrawsAndPumpsOncePerIntervalWithTheLatestTexts) {
    Recorder r;
    PacedProgress p(r.Display(), 1h);
    p.Start();
    p.NoteActivity("a.txt");
    p.NotePercent(3);
    p.Tick();  // the first tick is due at once
    for (int i = 0; i < 1000; ++i) {
        p.NoteActivity("entry" + std::to_string(i));
        p.NotePercent(i / 10);
        p.Tick();
    }
    EXPECT_EQ(r.activities, std::vector<std::string>{"a.txt"});
    EXPECT_EQ(r.percents, std::vector<int>{3});
    EXPECT_EQ(r.pumps, 1);

    p.Flush();  // the end of the operation shows where it stopped, without pumping
    EXPECT_EQ(r.activities.back(), "entry999");
    EXPECT_EQ(r.percents.back(), 99);
    EXPECT_EQ(r.pumps, 1);
    p.Flush();
    EXPECT_EQ(r.activities.size(), 2u) << "nothing new, nothing drawn";

    p.Start();  // a new operation is due at once again
    p.Tick();
    EXPECT_EQ(r.pumps, 2);
}

TEST(PacedProgress, ShortIntervalPumpsAgainOnceItHasPassed) {
    Recorder r;
    PacedProgress p(r.Display(), 5ms);
    p.Start();
    p.Tick();
    p.Tick();
    EXPECT_EQ(r.pumps, 1);
    std::this_thread::sleep_for(6ms);
    p.NoteActivity("b");
    p.Tick();
    EXPECT_EQ(r.pumps, 2);
    EXPECT_EQ(r.activities, std::vector<std::string>{"b"});
}
