// kestrix-idserver: the reference Signature ID Server. Serves what the
// client speaks, POST /cgi-bin/submitid.cgi and GET /cgi-bin/idsearch.cgi,
// over plain HTTP on 127.0.0.1 unless told otherwise; README.md says how to
// put it behind a TLS reverse proxy.
#include <httplib.h>
#include <signal.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include "idserver/id_service.h"
#include "platform/program_info.h"
#include "net/http_url.h"

namespace {

constexpr char kUsage[] =
    "usage: kestrix-idserver [OPTIONS] --data DIR\n"
    "\n"
    "  --listen HOST:PORT      address to serve on (default 127.0.0.1:8080; port 0 picks a free one)\n"
    "  --data DIR              the store (DIR/ids.sqlite) and the outbox of mails (DIR/outbox/)\n"
    "  --sendmail CMD          mail command that reads a whole message on its standard input,\n"
    "                          e.g. \"/usr/sbin/sendmail -t -i\" (default: write mails to DIR/outbox/)\n"
    "  --submit-rate N         submissions a minute per client address (default 10, 0 no limit)\n"
    "  --id-rate N             submissions an hour per Signature ID (default 5, 0 no limit)\n"
    "  --lookup-rate N         lookups a second per client address (default 100, 0 no limit)\n"
    "  --trust-proxy           behind a reverse proxy on this machine: take the client address\n"
    "                          from the last X-Forwarded-For entry of requests from loopback\n"
    "  --threads N             worker threads (default 8)\n"
    "  --help                  show this help and end\n"
    "  --version               show the version and end\n"
    "\n"
    "The first line written to standard output is \"listening on HOST:PORT\".\n";

bool ParseCount(const char* text, uint32_t* out) {
    char* end = nullptr;
    unsigned long v = std::strtoul(text, &end, 10);
    if (!*text || *end || v > 1000000000ul) return false;
    *out = static_cast<uint32_t>(v);
    return true;
}

std::string ClientAddress(const httplib::Request& req, bool trustProxy) {
    if (trustProxy && (req.remote_addr == "127.0.0.1" || req.remote_addr == "::1")) {
        std::string forwarded = req.get_header_value("X-Forwarded-For");
        size_t comma = forwarded.rfind(',');
        std::string last = forwarded.substr(comma == std::string::npos ? 0 : comma + 1);
        size_t start = last.find_first_not_of(' ');
        if (start != std::string::npos) return last.substr(start);
    }
    return req.remote_addr;
}

void Answer(const kx::idserver::Reply& reply, httplib::Response& res) {
    res.status = reply.status;
    if (reply.retryAfter > 0) res.set_header("Retry-After", std::to_string(reply.retryAfter));
    res.set_content(reply.body, reply.contentType.c_str());
}

}  // namespace

int main(int argc, char** argv) {
    using namespace kx::idserver;
    ServiceOptions options;
    std::string listen = "127.0.0.1:8080";
    bool trustProxy = false;
    uint32_t threads = 8;
    int status = 0;
    if (kx::platform::AnswerInfoOption(argc, argv, "kestrix-idserver", kUsage, status)) return status;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        const bool hasValue = i + 1 < argc;
        bool ok = true;
        if (a == "--help" || a == "-h") {
            std::fputs(kUsage, stdout);
            return 0;
        } else if (a == "--listen" && hasValue) {
            listen = argv[++i];
        } else if (a == "--data" && hasValue) {
            options.dataDir = argv[++i];
        } else if (a == "--sendmail" && hasValue) {
            options.sendmail = argv[++i];
        } else if (a == "--submit-rate" && hasValue) {
            ok = ParseCount(argv[++i], &options.submitsPerMinute);
        } else if (a == "--id-rate" && hasValue) {
            ok = ParseCount(argv[++i], &options.submitsPerIdPerHour);
        } else if (a == "--lookup-rate" && hasValue) {
            ok = ParseCount(argv[++i], &options.lookupsPerSecond);
        } else if (a == "--threads" && hasValue) {
            ok = ParseCount(argv[++i], &threads) && threads > 0;
        } else if (a == "--trust-proxy") {
            trustProxy = true;
        } else {
            ok = false;
        }
        if (!ok) {
            std::fprintf(stderr, "kestrix-idserver: bad option '%s'\n\n%s", a.c_str(), kUsage);
            return 2;
        }
    }
    if (options.dataDir.empty()) {
        std::fprintf(stderr, "kestrix-idserver: --data DIR is required\n\n%s", kUsage);
        return 2;
    }
    std::string host;
    int port = 0;
    if (!kx::net::SplitHostPort(listen, 8080, host, port) && listen.substr(listen.rfind(':') + 1) != "0") {
        std::fprintf(stderr, "kestrix-idserver: bad listen address '%s'\n", listen.c_str());
        return 2;
    }
    const bool anyPort = listen.size() >= 2 && listen.compare(listen.size() - 2, 2, ":0") == 0;

    IdService service(options);
    std::string error;
    if (!service.Open(&error)) {
        std::fprintf(stderr, "kestrix-idserver: %s\n", error.c_str());
        return 1;
    }

    httplib::Server server;
    server.new_task_queue = [threads] { return new httplib::ThreadPool(threads); };
    // Slow or oversized clients cannot hold a worker for long or fill memory.
    server.set_read_timeout(10);
    server.set_write_timeout(10);
    server.set_keep_alive_max_count(1000);
    server.set_keep_alive_timeout(5);
    server.set_payload_max_length(64 * 1024);
    // A reply goes out in two writes (header, body): without this a keep-alive
    // client waits out its delayed acknowledgement on every request.
    server.set_tcp_nodelay(true);
    // The body is read here rather than by httplib, which refuses form bodies
    // above 8192 bytes while the client may send up to 10000. Reading stops
    // one byte past the limit: that is enough to refuse it.
    server.Post("/cgi-bin/submitid.cgi",
                [&](const httplib::Request& req, httplib::Response& res, const httplib::ContentReader& reader) {
                    std::string body;
                    const bool whole = reader([&](const char* data, size_t length) {
                        body.append(data, std::min(length, kMaxSubmissionBody + 1 - body.size()));
                        return body.size() <= kMaxSubmissionBody;
                    });
                    // Cut short by us or by the payload limit: too large either way.
                    Answer(whole ? service.Submit(body, ClientAddress(req, trustProxy)) : TooLargeReply(), res);
                });
    server.Get("/cgi-bin/idsearch.cgi", [&](const httplib::Request& req, httplib::Response& res) {
        Answer(service.Lookup(req.get_param_value("ID"), req.get_param_value("F"), ClientAddress(req, trustProxy)),
               res);
    });
    // httplib's own refusals (oversized body, bad request line, unknown path) get a reason too.
    server.set_error_handler([](const httplib::Request&, httplib::Response& res) {
        if (!res.body.empty()) return;
        const char* why = res.status == 413 ? "Request refused: the request is too large."
                          : res.status == 404 ? "Not found: this server answers /cgi-bin/submitid.cgi and /cgi-bin/idsearch.cgi."
                                              : "Request refused: the request is malformed.";
        res.set_content(std::string(why) + "\n", "text/plain; charset=utf-8");
    });

    int bound = anyPort ? server.bind_to_any_port(host) : (server.bind_to_port(host, port) ? port : -1);
    if (bound <= 0) {
        std::fprintf(stderr, "kestrix-idserver: cannot listen on %s\n", listen.c_str());
        return 1;
    }
    std::printf("listening on %s:%d\n", host.find(':') != std::string::npos ? ("[" + host + "]").c_str() : host.c_str(),
                bound);
    std::fflush(stdout);

    // SIGINT and SIGTERM stop the server between requests: a thread waits for them.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
    signal(SIGPIPE, SIG_IGN);
    std::thread stopper([&] {
        int sig = 0;
        sigwait(&stopSignals, &sig);
        server.stop();
    });
    stopper.detach();
    server.listen_after_bind();
    return 0;
}
