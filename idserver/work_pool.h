// Threads for the requests that may wait on the store (submissions and the
// other POSTs): the HTTP threads hand such a request over and go on serving
// every other connection, so a commit that takes its time never holds up a
// lookup, and the changes waiting side by side share one commit.
#pragma once
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace kx::idserver {

class WorkPool {
public:
    explicit WorkPool(unsigned threads);
    ~WorkPool();
    WorkPool(const WorkPool&) = delete;
    WorkPool& operator=(const WorkPool&) = delete;
    void Post(std::function<void()> job);
    // Runs every job posted so far, then ends the threads.
    void Stop();

private:
    void Run();
    std::mutex mutex_;
    std::condition_variable ready_;
    std::deque<std::function<void()>> jobs_;
    bool stopping_ = false;
    std::vector<std::thread> threads_;
};

}  // namespace kx::idserver
