#include "idserver/rate_limit.h"

#include <cmath>

namespace kx::idserver {

int64_t RateLimiter::Take(const std::string& key, double now) {
    if (limit_ == 0) return 0;
    std::lock_guard<std::mutex> lock(mutex_);
    // Keys that went quiet are dropped now and then, so that many addresses
    // cannot grow the table without end.
    if (now - lastSweep_ > window_) Sweep(now);
    std::deque<double>& times = seen_[key];
    while (!times.empty() && times.front() <= now - window_) times.pop_front();
    if (times.size() >= limit_) {
        double wait = times.front() + window_ - now;
        return wait < 1 ? 1 : static_cast<int64_t>(std::ceil(wait));
    }
    times.push_back(now);
    return 0;
}

void RateLimiter::Sweep(double now) {
    lastSweep_ = now;
    for (auto it = seen_.begin(); it != seen_.end();) {
        if (it->second.empty() || it->second.back() <= now - window_) {
            it = seen_.erase(it);
        } else {
            ++it;
        }
    }
}

}  // namespace kx::idserver
