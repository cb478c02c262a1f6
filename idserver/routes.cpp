/*
 * Turns one parsed request into one service call, chosen by path and method, and keeps the request
 * counters that it also prints as Prometheus text. Answer tests the paths from top to bottom and
 * the first match returns, so a known path with an unsupported method drops to the 404s at the end
 * unless its own branch handles it. ParseQuery builds the kind of decoded map that Answer reads
 * its parameters from. The counters share one mutex, which both counting and printing take.
 */
#include "idserver/routes.h"

#include <sys/stat.h>

namespace kx::idserver {
namespace {

int Hex(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// A "%" without two hex digits after it is kept as it stands: "%41" becomes "A", while "%4" and
// "%zz" come out unchanged. The result may hold any byte, NUL included.
std::string Decode(const std::string& s) {
    std::string out;
    for (size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '+') {
            out += ' ';
        } else if (s[i] == '%' && i + 2 < s.size() + 0 && Hex(s[i + 1]) >= 0 && Hex(s[i + 2]) >= 0) {
            out += static_cast<char>(Hex(s[i + 1]) << 4 | Hex(s[i + 2]));
            i += 2;
        } else {
            out += s[i];
        }
    }
    return out;
}

std::string Param(const HttpRequest& r, const char* name) {
    auto it = r.params.find(name);
    // A missing parameter and an empty one look the same to the caller.
    return it == r.params.end() ? std::string() : it->second;
}

Reply Plain(int status, const std::string& text) {
    Reply r;
    r.status = status;
    r.body = text;
    return r;
}

int64_t FileSize(const std::string& path) {
    struct stat st;
    // A file that can't be examined counts as 0 bytes.
    return stat(path.c_str(), &st) == 0 ? static_cast<int64_t>(st.st_size) : 0;
}

}  // namespace

// Splits before decoding, so an escaped "&" or "=" stays inside its value. Only the first "="
// divides a pair: "a=b=c" gives "b=c", and a bare "a" gives an empty value. Names already in the
// map keep their values.
void ParseQuery(const std::string& text, std::map<std::string, std::string>* out) {
    size_t start = 0;
    while (start <= text.size()) {
        size_t end = text.find('&', start);
        if (end == std::string::npos) end = text.size();
        const std::string pair = text.substr(start, end - start);
        size_t eq = pair.find('=');
        if (!pair.empty()) {
            // The first of a repeated name counts, as with the CGI paths of old.
            out->emplace(Decode(pair.substr(0, eq)), eq == std::string::npos ? "" : Decode(pair.substr(eq + 1)));
        }
        // After the last pair this is one past the size, which ends the loop.
        start = end + 1;
    }
}

Reply Routes::Answer(const HttpRequest& q) {
    const bool get = q.method == "GET" || q.method == "HEAD";
    if (q.path == "/cgi-bin/submitid.cgi") {
        if (q.method != "POST") return Plain(405, "Use POST for submissions.\n");
        return service_.Submit(q.body, q.client);
    }
    if (q.path == "/cgi-bin/idsearch.cgi" && get) return service_.Lookup(Param(q, "ID"), Param(q, "F"), q.client);
    // Matches only at position 0. The prefix is 8 characters, as is "/v1/log/" below, so substr(8)
    // leaves just the ID, possibly empty.
    if (q.path.rfind("/v1/ids/", 0) == 0) {
        if (!get) return JsonError(405, "Use GET.");
        return service_.LookupJson(q.path.substr(8), q.client);
    }
    if (q.path == "/v1/verify") {
        if (q.method == "POST") return service_.VerifyAddress(Param(q, "token"), q.client);
        return service_.AddressLinkPage(Param(q, "token"));
    }
    if (q.path.rfind("/v1/log/", 0) == 0 && get) return service_.Log(q.path.substr(8), q.params);
    if (q.path == "/v1/witness/add-checkpoint" && q.method == "POST") return service_.WitnessAdd(q.body);
    if (q.path == "/v1/witness/key" && get) return service_.WitnessKey();
    if (q.path == "/healthz" && get) {
        // The number is dropped; the call makes the store do some work before "ok" is sent.
        service_.store().EntryCount();
        return Plain(200, "ok\n");
    }
    if (q.path == "/metrics" && get) {
        Reply r = Plain(200, metrics_.Text(service_.store(), storePath_));
        r.contentType = "text/plain; version=0.0.4; charset=utf-8";
        return r;
    }
    // Has to stay below the other /v1/ branches, or it would hide them.
    if (q.path.rfind("/v1/", 0) == 0) return JsonError(404, "Not found.");
    return Plain(404, "Not found: this server answers /cgi-bin/submitid.cgi, /cgi-bin/idsearch.cgi and /v1/ids/{ID}.\n");
}

constexpr double Metrics::kBuckets[];

void Metrics::Count(int status, double seconds) {
    std::lock_guard<std::mutex> lock(mutex_);
    ++byStatus_[status];
    for (size_t i = 0; i < sizeof kBuckets / sizeof kBuckets[0]; ++i) {
        // Buckets are cumulative, as Prometheus expects: 0.003 seconds skips the first three and
        // adds to the other nine. Anything over 2.5 shows only in count_.
        if (seconds <= kBuckets[i]) ++buckets_[i];
    }
    ++count_;
    sum_ += seconds;
}

std::string Metrics::Text(IdStore& store, const std::string& storePath) {
    std::string out =
        "# HELP idserver_requests_total Requests answered, by HTTP status.\n# TYPE idserver_requests_total counter\n";
    // Held until the return, so buckets, sum and count describe the same requests.
    std::lock_guard<std::mutex> lock(mutex_);
    for (const auto& [status, n] : byStatus_) {
        out += "idserver_requests_total{status=\"" + std::to_string(status) + "\"} " + std::to_string(n) + "\n";
    }
    out += "# HELP idserver_request_duration_seconds Time from a whole request to its reply.\n"
           "# TYPE idserver_request_duration_seconds histogram\n";
    char b[64];
    for (size_t i = 0; i < sizeof kBuckets / sizeof kBuckets[0]; ++i) {
        std::snprintf(b, sizeof b, "%g", kBuckets[i]);
        out += "idserver_request_duration_seconds_bucket{le=\"" + std::string(b) + "\"} " + std::to_string(buckets_[i]) + "\n";
    }
    // The +Inf bucket takes in every request, so it is the total count.
    out += "idserver_request_duration_seconds_bucket{le=\"+Inf\"} " + std::to_string(count_) + "\n";
    std::snprintf(b, sizeof b, "%.6f", sum_);
    out += "idserver_request_duration_seconds_sum " + std::string(b) + "\n";
    out += "idserver_request_duration_seconds_count " + std::to_string(count_) + "\n";
    out += "# HELP idserver_mail_queue_length Mails waiting to be sent.\n# TYPE idserver_mail_queue_length gauge\n"
           "idserver_mail_queue_length " + std::to_string(store.QueuedMails()) + "\n";
    out += "# HELP idserver_entries Entries in the store, published or revoked.\n# TYPE idserver_entries gauge\n"
           "idserver_entries " + std::to_string(store.EntryCount()) + "\n";
    out += "# HELP idserver_store_bytes Size of the store's files.\n# TYPE idserver_store_bytes gauge\n"
           "idserver_store_bytes " +
           std::to_string(FileSize(storePath) + FileSize(storePath + "-wal")) + "\n";
    return out;
}

}  // namespace kx::idserver
