// A limit of requests per key (a client address) in memory of fixed size,
// for the lookups, which are too many to count in the store: at most
// `limit` requests in each window of `window` seconds. Keys share a table
// of kSlots counters by hash; two live keys on one slot share its count,
// which can only refuse early, never let more through.
#pragma once
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

namespace kx::idserver {

class RateLimiter {
public:
    static constexpr size_t kSlots = 1 << 16;
    // A limit of 0 lets everything through.
    RateLimiter(uint32_t limit, double windowSeconds);

    // Counts a request at `now` (seconds, any monotonic origin) and returns 0,
    // or refuses it uncounted and returns the seconds to wait (at least 1).
    int64_t Take(const std::string& key, double now);

private:
    struct Slot {
        double windowEnd = 0;
        uint32_t count = 0;
    };
    uint32_t limit_;
    double window_;
    std::mutex mutex_;
    std::vector<Slot> slots_;
};

}  // namespace kx::idserver
