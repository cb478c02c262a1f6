// The server's addresses, below whichever HTTP library carries them: one
// request in, one reply out, and the counters behind GET /metrics.
//
//   POST /cgi-bin/submitid.cgi         a signed request (Action=N&data=...)
//   GET  /cgi-bin/idsearch.cgi?ID=..   the lookup page; &F=status the status word
//   GET  /v1/ids/{ID}                  the entry as JSON
//   GET  /v1/verify?token=..           the page of a mailed address link
//   POST /v1/verify (token=..)         verifies the address
//   GET  /v1/log/{key,checkpoint,consistency,leaves}   the transparency log (net/id_log_fetch.h)
//   POST /v1/witness/add-checkpoint    a log's checkpoint to cosign (idserver/witness.h)
//   GET  /v1/witness/key               the witness's verifier key
//   GET  /healthz                      "ok" while the store answers
//   GET  /metrics                      Prometheus text format
#pragma once
#include <atomic>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>

#include "idserver/id_service.h"

namespace kx::idserver {

struct HttpRequest {
    std::string method, path;  // path without the query
    std::map<std::string, std::string> params;  // query (and form body for POST /v1/verify), decoded
    std::string body;
    std::string client;  // the address the limits count
};

class Metrics {
public:
    // One request answered with `status` after `seconds`.
    void Count(int status, double seconds);
    std::string Text(IdStore& store, const std::string& storePath);

private:
    static constexpr double kBuckets[] = {0.0005, 0.001, 0.0025, 0.005, 0.01, 0.025, 0.05, 0.1, 0.25, 0.5, 1, 2.5};
    std::mutex mutex_;
    std::map<int, uint64_t> byStatus_;
    uint64_t buckets_[sizeof kBuckets / sizeof kBuckets[0]] = {};
    uint64_t count_ = 0;
    double sum_ = 0;
};

class Routes {
public:
    Routes(IdService& service, std::string storePath) : service_(service), storePath_(std::move(storePath)) {}
    Reply Answer(const HttpRequest& request);
    Metrics& metrics() { return metrics_; }

private:
    IdService& service_;
    std::string storePath_;
    Metrics metrics_;
};

// "a=b&c=d" with "+" and %XX decoded, into `out`.
void ParseQuery(const std::string& text, std::map<std::string, std::string>* out);

}  // namespace kx::idserver
