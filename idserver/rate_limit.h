// Request limits per key (a client address, a Signature ID): at most
// `limit` requests in any window of `window` seconds. A refused request
// learns how long until the oldest counted one leaves the window.
#pragma once
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <unordered_map>

namespace kx::idserver {

class RateLimiter {
public:
    // A limit of 0 lets everything through.
    RateLimiter(uint32_t limit, double windowSeconds) : limit_(limit), window_(windowSeconds) {}

    // Counts a request at `now` (seconds, any monotonic origin) and returns 0,
    // or refuses it uncounted and returns the seconds to wait (at least 1).
    int64_t Take(const std::string& key, double now);

private:
    void Sweep(double now);
    uint32_t limit_;
    double window_;
    std::mutex mutex_;
    std::unordered_map<std::string, std::deque<double>> seen_;
    double lastSweep_ = 0;
};

}  // namespace kx::idserver
