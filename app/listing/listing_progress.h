// The status bar while an archive is listed: after "Listing File
// Contents....", the activity pane counts the entries listed against those
// the archive's directory states, and the percentage pane shows the share.
// Drawn on the pace clock only, never per entry; the list view pumps the
// events.
#pragma once
#include <cstdint>
#include <functional>
#include <string>

#include "app/window/paced_updates.h"

namespace kx::app {

// "Listed 120 of 30000", or without a stated total "Listed 120": short
// enough for the activity pane.
std::string ListingCountText(uint64_t listed, uint64_t stated);
// "37%": the share of the stated entries listed; at most 99% until the
// listing ends, also when the directory holds more entries than its end
// record says. Empty without a stated total.
std::string ListingPercentText(uint64_t listed, uint64_t stated);

class ListingProgress {
public:
    using Show = std::function<void(const std::string& count, const std::string& percent)>;
    // The first count is shown one interval after the start.
    ListingProgress(Show show, uint64_t statedEntries);
    // One more entry listed.
    void Listed() {
        ++listed_;
        if (clock_.Due()) show_(ListingCountText(listed_, stated_), ListingPercentText(listed_, stated_));
    }

private:
    Show show_;
    PaceClock clock_;
    uint64_t stated_;
    uint64_t listed_ = 0;
};

}  // namespace kx::app
