// Paced updates for long work on the user-interface thread. The engine calls
// back once per entry or per buffer, tens of thousands of times a second;
// drawing the status bar and handling pending events on each call costs far
// more than the work itself. Callbacks only note what they would show; at
// most once per interval the latest of it is drawn and pending events (a
// click on Abort, a repaint, a close request) are handled.
#pragma once
#include <chrono>
#include <functional>
#include <string>
#include <string_view>

namespace kx::app {

// True at most once per interval. 40 ms keeps Abort answering well within
// a fifth of a second and the status bar moving at 25 frames a second.
class PaceClock {
public:
    using Clock = std::chrono::steady_clock;
    static constexpr Clock::duration kInterval = std::chrono::milliseconds(40);

    explicit PaceClock(Clock::duration interval = kInterval) : interval_(interval) {}
    // The first call after construction or Restart is due.
    bool Due();
    void Restart() { next_ = {}; }

private:
    Clock::duration interval_;
    Clock::time_point next_{};
};

// Where an operation's paced updates go.
struct ProgressDisplay {
    std::function<void(const std::string& activity)> showActivity;  // status-bar pane 2
    std::function<void(int percent)> showPercent;                    // progress bar and pane 1
    std::function<void()> pump;                                      // handle pending events
};

// The status updates of one long operation (Extract, Test, Add, Delete, ...).
class PacedProgress {
public:
    explicit PacedProgress(ProgressDisplay display, PaceClock::Clock::duration interval = PaceClock::kInterval)
        : display_(std::move(display)), clock_(interval) {}

    // Forgets what was noted; the next Tick draws and pumps at once.
    void Start();
    void NoteActivity(std::string_view text);
    void NotePercent(int percent);
    // Call from every callback: when due, draws what changed and pumps.
    void Tick();
    // Draws what is still pending, without pumping (the operation's end).
    void Flush();

private:
    ProgressDisplay display_;
    PaceClock clock_;
    std::string activity_;
    int percent_ = -1;
    bool activityChanged_ = false, percentChanged_ = false;
};

}  // namespace kx::app
