// The mail worker's rounds and the expiry of pending additions, on a clock
// the test sets: a failing mail is tried again after 1, 2, 4 ... minutes and
// given up after the last try, old outbox files are pruned, and numbers
// answered after a pending addition expired publish nothing.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <utime.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <regex>

#include "crypto/keys_testutil.h"
#include "crypto/signature.h"
#include "crypto/signature_id.h"
#include "idserver/id_service.h"
#include "idserver/mail_queue.h"
#include "net/id_request.h"
#include "support/testsupport.h"

namespace kx::idserver {
namespace {

namespace fs = std::filesystem;
// Runs mail rounds at chosen times and a service whose clock is a variable, so that days pass
// without waiting. The first two tests build a queue on a store in a temporary folder, call Round
// directly and judge it by the files on disk. The third goes through the service: it submits an
// addition, reads both confirmation numbers from the outbox mail, moves the clock on and only then
// answers.
constexpr int64_t kNow = 1800000000;

size_t Lines(const fs::path& file) {
    const std::string text = test::ReadFileBytes(file);
    return static_cast<size_t>(std::count(text.begin(), text.end(), '\n'));
}

TEST(MailQueue, AFailingMailIsTriedAgainLaterAndLaterThenGivenUp) {
    test::TempDir dir;
    std::string error;
    auto store = OpenSqliteStore((dir / "ids.sqlite").string(), &error);
    ASSERT_TRUE(store) << error;
    const fs::path tries = dir / "tries", command = dir / "refuse";
    // The script adds one line per run and exits non-zero, so the file counts the tries while each
    // of them fails.
    test::WriteFileBytes(command, "#!/bin/sh\necho try >> " + test::ShellQuote(tries.string()) + "\nexit 75\n");
    fs::permissions(command, fs::perms::owner_all);
    PendingEntry p;
    p.entry.id = "A";
    p.submittedAt = kNow;
    ASSERT_EQ(store->AddPending(p, {"d", kNow}, {{"ann@example.org", "Subject: x\r\n\r\nx\r\n"}}), StoreResult::kOk);
    MailQueue queue(*store, Mailer(command.string(), "", 5), Housekeeping{}, [] { return kNow; });

    // Seconds after the first try, and how many tries there have been by then.
    const struct {
        // The waits double from one minute, so tries fall at 0, 60, 180 (60 + 120), 420, 900,
        // 1860, 3780 and 7620 seconds. Rounds at 59, 179, 419 and 7619 show that none comes a
        // second early, and the one at 100000 that no ninth follows.
        int64_t at;
        size_t tries;
    } rounds[] = {{0, 1}, {59, 1}, {60, 2}, {179, 2}, {180, 3}, {419, 3}, {420, 4}, {900, 5},
                  {1860, 6}, {3780, 7}, {7619, 7}, {7620, 8}, {100000, 8}};
    for (const auto& r : rounds) {
        queue.Round(kNow + r.at);
        EXPECT_EQ(fs::exists(tries) ? Lines(tries) : 0u, r.tries) << "at +" << r.at << " s";
    }
    EXPECT_EQ(store->QueuedMails(), 0) << "given up after the eighth try";
}

TEST(MailQueue, OutboxFilesOlderThanThePendingTimeArePruned) {
    test::TempDir dir;
    std::string error;
    auto store = OpenSqliteStore((dir / "ids.sqlite").string(), &error);
    ASSERT_TRUE(store) << error;
    fs::create_directory(dir / "outbox");
    const struct {
        const char* name;
        int64_t age;
        // The limit itself is still kept: a file aged exactly 604800 seconds stays, one a second
        // older goes.
        bool kept;
    } files[] = {{"old.eml", 7 * 86400 + 1, false}, {".half.tmp", 8 * 86400, false}, {"week.eml", 7 * 86400, true},
                 {"new.eml", 60, true}};
    for (const auto& f : files) {
        test::WriteFileBytes(dir / "outbox" / f.name, "mail");
        // A file just written carries the present time, so its age has to be set by hand, counted
        // back from the test's clock.
        const utimbuf t{static_cast<time_t>(kNow - f.age), static_cast<time_t>(kNow - f.age)};
        ASSERT_EQ(utime((dir / "outbox" / f.name).c_str(), &t), 0);
    }
    Housekeeping h;
    h.outbox = (dir / "outbox").string();
    MailQueue queue(*store, Mailer("", h.outbox, 5), h, [] { return kNow; });
    queue.Round(kNow);
    for (const auto& f : files) EXPECT_EQ(fs::exists(dir / "outbox" / f.name), f.kept) << f.name;
}

// Through the service with its clock moved on: the numbers still match, the
// request is signed in time, but the addition has expired.
TEST(PendingExpiry, NumbersAnsweredAfterThePendingTimePublishNothing) {
    test::TempDir dir;
    const crypto::KeyRecord key = test::NewKey(978307200u, 4102444800u);
    const std::string id = crypto::SignatureId(key.n, key.t0, key.t1);
    std::atomic<uint32_t> clock{static_cast<uint32_t>(crypto::CurrentTime())};
    auto body = [&](net::IdAction action, const std::string& code) {
        net::IdRequestInput in;
        in.action = action;
        in.confirmationCode = code;
        in.fields.name = "Ann Example";
        in.fields.contactEmail = "ann@example.org";
        // Requests are dated by the same clock the service reads, so the late answer is not
        // refused for its own date.
        in.now = clock;
        std::string text, out;
        EXPECT_EQ(net::BuildIdRequest(key, in, &text), 0);
        EXPECT_TRUE(net::BuildIdPostBody(action, text, &out));
        return out;
    };
    ServiceOptions options;
    options.dataDir = (dir / "server").string();
    options.pendingSeconds = 7 * 86400;
    IdService service(options);
    service.now = [&] { return clock.load(); };
    std::string error;
    ASSERT_TRUE(service.Open(&error)) << error;

    ASSERT_EQ(service.Submit(body(net::IdAction::kAdd, ""), "192.0.2.1").status, 200);
    std::string mail;
    // The mail may arrive after Submit has returned, so this waits until an .eml file has content.
    ASSERT_TRUE(test::WaitInFolder(dir / "server" / "outbox", [&] {
        for (const auto& e : fs::directory_iterator(dir / "server" / "outbox"))
            if (e.path().extension() == ".eml") mail = test::ReadFileBytes(e.path());
        return !mail.empty();
    }));
    // The matches point into mail, which must stay unchanged until n1 and n2 have been used below.
    std::smatch n1, n2;
    ASSERT_TRUE(std::regex_search(mail, n1, std::regex("Conf\\. #1: ([0-9A-F]{8})")));
    ASSERT_TRUE(std::regex_search(mail, n2, std::regex("Conf\\. #2: ([0-9A-F]{8})")));

    // One second past pendingSeconds.
    clock += 7 * 86400 + 1;
    const Reply late = service.Submit(body(net::IdAction::kConfirm, net::ConfirmationCode(id, n1[1], n2[1])), "192.0.2.1");
    EXPECT_EQ(late.status, 409) << late.body;
    EXPECT_NE(late.body.find("no entry waiting for confirmation"), std::string::npos) << late.body;
    EXPECT_EQ(service.Lookup(id, "status", "192.0.2.1").body, "unknown\n");
}

}  // namespace
}  // namespace kx::idserver
