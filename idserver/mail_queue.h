// The worker that sends the queued mails, on its own thread, so that no
// request ever waits for mail: each mail is claimed from the store, handed
// to the mailer within its time limit, and on failure tried again later
// (after 1, 2, 4 ... minutes, at most kMailAttempts times) before it is
// given up and logged. Between mails it does the store's housekeeping.
#pragma once
#include <condition_variable>
#include <climits>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

#include "idserver/id_store.h"
#include "idserver/mailer.h"

namespace kx::idserver {

constexpr int kMailAttempts = 8;
constexpr int kMailBatch = 32;  // mails claimed and marked done in one transaction each

struct Housekeeping {
    int64_t pendingSeconds = 7 * 86400;  // pending additions (and outbox files) expire after this
    int64_t requestWindow = 86400;       // applied digests are kept this long past their signature time
    std::string outbox;                  // pruned of files older than pendingSeconds; empty: none
};

class MailQueue {
public:
    MailQueue(IdStore& store, Mailer mailer, Housekeeping housekeeping, std::function<int64_t()> now);
    ~MailQueue();
    void Start();
    void Stop();
    // A mail was queued: look now rather than at the next round.
    void Wake();
    // One round of the worker at `now`: the housekeeping when a minute has
    // passed since the last, then the mails due. True when it claimed any.
    bool Round(int64_t now);

private:
    void Run();
    void Clean(int64_t now);
    IdStore& store_;
    Mailer mailer_;
    Housekeeping housekeeping_;
    std::function<int64_t()> now_;
    std::mutex mutex_;
    std::condition_variable wake_;
    bool stop_ = false, woken_ = false;
    int64_t lastClean_ = INT64_MIN;
    std::thread thread_;
};

}  // namespace kx::idserver
