/*
 * Turns two counters into the short status bar texts; a stated total of zero drops the "of" part
 * and the percentage.
 */
#include "app/listing/listing_progress.h"

#include <algorithm>

namespace kx::app {

std::string ListingCountText(uint64_t listed, uint64_t stated) {
    std::string text = "Listed " + std::to_string(listed);
    if (stated > 0) text += " of " + std::to_string(stated);
    return text;
}

std::string ListingPercentText(uint64_t listed, uint64_t stated) {
    if (stated == 0) return {};
    // 300 listed of 200 stated gives 150, held to 99%.
    return std::to_string(std::min<uint64_t>(99, listed * 100 / stated)) + "%";
}

ListingProgress::ListingProgress(Show show, uint64_t statedEntries) : show_(std::move(show)), stated_(statedEntries) {
    clock_.Due();  // "Listing File Contents...." stays for the first interval
}

}  // namespace kx::app
