/*
 * Sends the store's queued mails from one worker thread and does the periodic cleaning there too.
 * Run repeats Round while it finds mail, then sleeps until Wake, Stop or a second has passed.
 * Mails stay in the store until MailsDone, so one that was sent just before a crash can be sent
 * again once its claim runs out.
 */
#include "idserver/mail_queue.h"

#include <sched.h>
#include <sys/stat.h>

#include <filesystem>

#include "idserver/server_log.h"

namespace kx::idserver {

MailQueue::MailQueue(IdStore& store, Mailer mailer, Housekeeping housekeeping, std::function<int64_t()> now)
    : store_(store), mailer_(std::move(mailer)), housekeeping_(std::move(housekeeping)), now_(std::move(now)) {}

MailQueue::~MailQueue() { Stop(); }

// The thread uses `this`, so the object must stay in place until Stop has joined it. Starting
// again while it runs would end the program.
void MailQueue::Start() { thread_ = std::thread([this] { Run(); }); }

// Waits for the round in progress to finish. The joinable test lets the destructor call this after
// an explicit Stop.
void MailQueue::Stop() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stop_ = true;
    }
    wake_.notify_all();
    if (thread_.joinable()) thread_.join();
}

void MailQueue::Wake() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Set under the lock, so a wake that comes during a round is kept and the next wait
        // returns at once.
        woken_ = true;
    }
    wake_.notify_all();
}

void MailQueue::Run() {
    // Mail can wait a moment, a request should not: the worker runs when
    // the threads that answer requests leave the core free.
    sched_param idle{};
    // On Linux, 0 means the calling thread. The result is ignored: if refused, the worker just
    // runs at its usual priority.
    sched_setscheduler(0, SCHED_IDLE, &idle);
    for (;;) {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            if (stop_) return;
        }
        if (Round(now_())) continue;
        // Other processes queue mails too: look again now and then.
        std::unique_lock<std::mutex> lock(mutex_);
        wake_.wait_for(lock, std::chrono::seconds(1), [this] { return stop_ || woken_; });
        woken_ = false;
    }
}

bool MailQueue::Round(int64_t now) {
    // The INT64_MIN test for "not cleaned yet" comes first, since subtracting that value would
    // overflow.
    if (lastClean_ == INT64_MIN || now - lastClean_ >= 60) {
        Clean(now);
        lastClean_ = now;
    }
    // Held back from other processes' workers for longer than the sends may take.
    const std::vector<QueuedMail> batch = store_.ClaimMails(now, 600, kMailBatch);
    std::vector<int64_t> done;
    for (const QueuedMail& m : batch) {
        std::string error;
        if (mailer_.Send(m.mail.message, &error)) {
            done.push_back(m.seq);
            LogLine("mail_sent").Number("mail", m.seq).Number("attempt", m.attempts + 1);
        } else if (m.attempts + 1 >= kMailAttempts) {
            done.push_back(m.seq);
            LogLine("mail_given_up").Number("mail", m.seq).Text("error", error);
        } else {
            // The delay doubles with each failure: 60 seconds after the first, 120 after the
            // second, 240 after the third.
            store_.MailRetry(m.seq, m.attempts + 1, now + (int64_t{60} << m.attempts));
            LogLine("mail_failed").Number("mail", m.seq).Number("attempt", m.attempts + 1).Text("error", error);
        }
    }
    store_.MailsDone(done);
    return !batch.empty();
}

void MailQueue::Clean(int64_t now) {
    store_.Expire(now, now - housekeeping_.pendingSeconds, now - housekeeping_.requestWindow);
    if (housekeeping_.outbox.empty()) return;
    namespace fs = std::filesystem;
    std::error_code ec;
    const int64_t cutoff = now - housekeeping_.pendingSeconds;
    for (fs::directory_iterator it(housekeeping_.outbox, ec), end; !ec && it != end; it.increment(ec)) {
        struct stat st;
        // lstat does not follow links, so a link in the outbox is left alone, as are directories.
        // A file that cannot be removed does not end the loop, because its error goes to a
        // separate variable.
        if (lstat(it->path().c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_mtime < cutoff) {
            std::error_code removed;
            fs::remove(it->path(), removed);
        }
    }
}

}  // namespace kx::idserver
