// A deadline for each request to arrive whole, header and body: from the
// moment its connection opened or its previous reply went out. The HTTP
// library times out only silence, so a client that sends a byte every few
// seconds would keep a connection (and its buffer) for as long as it
// likes; a thread of this class shuts such connections down, and the
// library then closes them as it would any connection the peer ended.
#pragma once
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>
#include <unordered_set>

namespace kx::idserver {

class RequestDeadlines {
public:
    // One connection: armed while a request is awaited, disarmed while one
    // is being answered.
    struct Connection {
        int fd = -1;
        std::atomic<int64_t> due{0};  // steady-clock milliseconds; 0 while disarmed
        int served = 0;               // requests answered on it
    };

    explicit RequestDeadlines(std::chrono::seconds limit);
    ~RequestDeadlines();
    RequestDeadlines(const RequestDeadlines&) = delete;
    RequestDeadlines& operator=(const RequestDeadlines&) = delete;

    // A connection opened on `fd`, awaiting its first request. Forget it
    // before the descriptor is closed.
    Connection* Opened(int fd);
    void Forget(Connection* c);
    // The request's header and body are in / its reply went out.
    static void Arrived(Connection* c) { c->due.store(0, std::memory_order_relaxed); }
    void Await(Connection* c) { c->due.store(Due(), std::memory_order_relaxed); }

private:
    int64_t Due() const;
    void Sweep();
    const int64_t limitMs_;
    std::mutex mutex_;
    std::condition_variable wake_;
    bool stopping_ = false;
    std::unordered_set<Connection*> open_;
    std::thread sweeper_;
};

}  // namespace kx::idserver
