/*
 * Threads take jobs from one queue in posting order; mutex_ guards the queue and the stop flag,
 * and is released while a job runs.
 */
#include "idserver/work_pool.h"

namespace kx::idserver {

WorkPool::WorkPool(unsigned threads) {
    for (unsigned i = 0; i < threads; ++i) threads_.emplace_back([this] { Run(); });
}

WorkPool::~WorkPool() { Stop(); }

void WorkPool::Post(std::function<void()> job) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        jobs_.push_back(std::move(job));
    }
    ready_.notify_one();
}

void WorkPool::Stop() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
    }
    ready_.notify_all();
    // Joining happens without the lock, because the threads need it to empty the queue.
    for (std::thread& t : threads_) {
        if (t.joinable()) t.join();
    }
    // Leaves the destructor's Stop nothing to join after an explicit one.
    threads_.clear();
}

void WorkPool::Run() {
    for (;;) {
        std::function<void()> job;
        {
            std::unique_lock<std::mutex> lock(mutex_);
            ready_.wait(lock, [this] { return stopping_ || !jobs_.empty(); });
            if (jobs_.empty()) return;  // stopping, and nothing left to answer
            job = std::move(jobs_.front());
            jobs_.pop_front();
        }
        job();
    }
}

}  // namespace kx::idserver
