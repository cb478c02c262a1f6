/*
 * Counts requests in fixed windows, where a slot's window starts with its first request after the
 * previous one ran out, not at clock boundaries.
 */
#include "idserver/rate_limit.h"

#include <cmath>
#include <functional>

namespace kx::idserver {

RateLimiter::RateLimiter(uint32_t limit, double windowSeconds)
    : limit_(limit), window_(windowSeconds), slots_(limit ? kSlots : 0) {}

int64_t RateLimiter::Take(const std::string& key, double now) {
    // Must come first: with a limit of 0 the table has no slots to index.
    if (limit_ == 0) return 0;
    Slot& s = slots_[std::hash<std::string>()(key) % kSlots];
    std::lock_guard<std::mutex> lock(mutex_);
    if (s.windowEnd <= now) {
        s.windowEnd = now + window_;
        s.count = 0;
    }
    if (s.count >= limit_) {
        double wait = s.windowEnd - now;
        // Rounded up: 2.3 seconds left gives 3.
        return wait < 1 ? 1 : static_cast<int64_t>(std::ceil(wait));
    }
    ++s.count;
    return 0;
}

}  // namespace kx::idserver
