#include "idserver/request_deadline.h"

#include <sys/socket.h>

#include <algorithm>
#include <vector>

namespace kx::idserver {
namespace {

int64_t NowMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

}  // namespace

RequestDeadlines::RequestDeadlines(std::chrono::seconds limit)
    : limitMs_(std::chrono::duration_cast<std::chrono::milliseconds>(limit).count()),
      sweeper_([this] { Sweep(); }) {}

RequestDeadlines::~RequestDeadlines() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    sweeper_.join();
    for (Connection* c : open_) delete c;
}

int64_t RequestDeadlines::Due() const { return NowMs() + limitMs_; }

RequestDeadlines::Connection* RequestDeadlines::Opened(int fd) {
    auto* c = new Connection;
    c->fd = fd;
    c->due.store(Due(), std::memory_order_relaxed);
    std::lock_guard<std::mutex> lock(mutex_);
    open_.insert(c);
    return c;
}

void RequestDeadlines::Forget(Connection* c) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        open_.erase(c);
    }
    delete c;
}

void RequestDeadlines::Sweep() {
    // A tenth of the limit late at most (and never more than a second).
    const auto round = std::chrono::milliseconds(std::max<int64_t>(10, std::min<int64_t>(1000, limitMs_ / 10)));
    std::unique_lock<std::mutex> lock(mutex_);
    while (!wake_.wait_for(lock, round, [this] { return stopping_; })) {
        const int64_t now = NowMs();
        std::vector<Connection*> late;
        for (Connection* c : open_) {
            const int64_t due = c->due.load(std::memory_order_relaxed);
            if (due != 0 && due <= now) late.push_back(c);
        }
        // A few at a time, so that thousands cut off at once never hold up
        // the threads that open and close connections.
        for (size_t i = 0; i < late.size(); ++i) {
            if (i % 256 == 255) {
                lock.unlock();
                lock.lock();
            }
            // Under the lock, open and still late (the address may be a newer
            // connection's by now), so the descriptor is still this
            // connection's: it is forgotten before it is closed.
            Connection* c = late[i];
            if (!open_.count(c)) continue;
            const int64_t due = c->due.load(std::memory_order_relaxed);
            if (due != 0 && due <= now) {
                shutdown(c->fd, SHUT_RDWR);
                c->due.store(0, std::memory_order_relaxed);
            }
        }
    }
}

}  // namespace kx::idserver
