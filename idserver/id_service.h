// What the ID server answers, without the HTTP around it: a submission
// body from a client address becomes a stored change and a reply, a lookup
// becomes a page. Everything a request claims is checked before anything is
// stored; a refused request changes nothing and its reply says why.
#pragma once
#include <cstdint>
#include <functional>
#include <string>

#include "idserver/id_store.h"
#include "idserver/mailer.h"
#include "idserver/rate_limit.h"
#include "net/id_request.h"

namespace kx::idserver {

struct ServiceOptions {
    std::string dataDir;
    std::string sendmail;               // empty: mails go to dataDir/outbox/
    uint32_t submitsPerMinute = 10;     // per client address; 0 means no limit
    uint32_t submitsPerIdPerHour = 5;   // per Signature ID
    uint32_t lookupsPerSecond = 100;    // per client address
};

// A request body longer than this is refused: the client sends at most a
// 10000-byte request, headers included.
constexpr size_t kMaxSubmissionBody = 10000;

struct Reply {
    int status = 200;
    std::string contentType = "text/plain; charset=utf-8";
    std::string body;
    int64_t retryAfter = 0;  // seconds, for a 429
};

// The 413 reply for a body above kMaxSubmissionBody.
Reply TooLargeReply();

class IdService {
public:
    explicit IdService(ServiceOptions options);
    // Creates the data folder, its outbox and the store; false with the reason.
    bool Open(std::string* error);

    Reply Submit(const std::string& body, const std::string& client);
    // `format` "status" answers with the status word alone (published,
    // pending, revoked, unknown); otherwise the HTML page.
    Reply Lookup(const std::string& id, const std::string& format, const std::string& client);

    // The clocks, replaceable for tests: wall time in seconds since 1970 and
    // a monotonic one for the limits.
    std::function<uint32_t()> now;
    std::function<double()> monotonic;

private:
    Reply Add(const net::ParsedIdRequest& r);
    Reply Confirm(const net::ParsedIdRequest& r);
    Reply Revoke(const net::ParsedIdRequest& r);
    ServiceOptions options_;
    IdStore store_;
    Mailer mailer_;
    RateLimiter submitsPerAddress_, submitsPerId_, lookupsPerAddress_;
};

}  // namespace kx::idserver
