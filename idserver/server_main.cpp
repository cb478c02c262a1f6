// kestrix-idserver: the reference Signature ID Server over plain HTTP on
// 127.0.0.1 unless told otherwise; README.md says how to put it behind a
// TLS reverse proxy. HTTP is libmicrohttpd's: a few threads each watch many
// connections through epoll, so idle and slow clients cost memory and a
// file descriptor, never a thread, and cannot hold up anyone else.
#include <arpa/inet.h>
#include <microhttpd.h>
#include <netdb.h>
#include <sched.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>

#include "idserver/id_service.h"
#include "idserver/postgres_store.h"
#include "idserver/request_deadline.h"
#include "idserver/routes.h"
#include "idserver/server_log.h"
#include "idserver/work_pool.h"
#include "platform/program_info.h"
#include "net/http_url.h"

namespace {

using namespace kx::idserver;

// Printed by --help, after a bad option and when --data is missing. The defaults named here are
// plain text: those main holds itself (listen address, thread counts, timeouts, connection limits,
// request window, pending days) must be changed in both places.
constexpr char kUsage[] =
    "usage: kestrix-idserver [OPTIONS] --data DIR\n"
    "\n"
    "  --listen HOST:PORT      address to serve on (default 127.0.0.1:8080; port 0 picks a free one)\n"
    "  --data DIR              the store (DIR/ids.sqlite) and the outbox of mails (DIR/outbox/)\n"
    "  --sendmail CMD          mail command that reads a whole message on its standard input,\n"
    "                          e.g. \"/usr/sbin/sendmail -t -i\" (default: write mails to DIR/outbox/)\n"
    "  --mail-from ADDRESS     the mails' From address (default idserver@ the host name)\n"
    "  --mail-time-limit S     seconds the mail command may take before it is killed (default 30)\n"
    "  --public-url URL        this server as its users reach it, for the links in mails\n"
    "                          (default http:// + the listen address)\n"
    "  --submit-rate N         submissions a minute per client address (default 10, 0 no limit)\n"
    "  --id-rate N             additions and confirmations an hour per Signature ID (default 5)\n"
    "  --mail-rate N           mails a day to one address (default 5); a client address may\n"
    "                          cause four times as many\n"
    "  --lookup-rate N         lookups a second per client address (default 100, 0 no limit)\n"
    "  --request-window H      hours an addition or confirmation may be signed from now (default 24)\n"
    "  --pending-days N        days an unconfirmed addition is kept (default 7)\n"
    "  --store STORE           where the directory is kept: sqlite:DIR (default: DIR/ids.sqlite\n"
    "                          of --data) or postgresql://USER@HOST:PORT/DB, shared by any\n"
    "                          number of servers\n"
    "  --migrate               bring the PostgreSQL store's schema up to date, then exit\n"
    "  --log-key FILE          the transparency log's signing key (default DIR/log.key, made\n"
    "                          on first start); servers sharing one store share this key\n"
    "  --log-name NAME         the log's name in its checkpoints, for a new key\n"
    "                          (default kestrix-idserver)\n"
    "  --witness URL           a witness that cosigns this log's checkpoints (repeatable);\n"
    "                          answers then carry only checkpoints every witness cosigned\n"
    "  --witness-for KEY       be a witness for the log with this verifier key (repeatable),\n"
    "                          cosigning with DIR/witness.key (--witness-key FILE)\n"
    "  --trust-proxy           behind a reverse proxy on this machine: take the client address\n"
    "                          from the last X-Forwarded-For entry of requests from loopback\n"
    "  --threads N             HTTP threads, each serving many connections (default: one for\n"
    "                          each core the server may run on)\n"
    "  --submit-threads N      threads that check and store submissions and the other POSTs,\n"
    "                          so that the HTTP threads never wait for the store (default 16)\n"
    "  --idle-timeout S        seconds a connection may stay silent, mid-request or between\n"
    "                          requests (default 10)\n"
    "  --request-timeout S     seconds a request may take to arrive whole, header and body,\n"
    "                          from the connection's opening or the previous reply (default 10)\n"
    "  --max-connections N     open connections at most (default 20000)\n"
    "  --connections-per-address N\n"
    "                          open connections at most from one address (default 0, no limit;\n"
    "                          leave it off behind a proxy, whose connections all come from one)\n"
    "  --help                  show this help and end\n"
    "  --version               show the version and end\n"
    "\n"
    "The first line written to standard output is \"listening on HOST:PORT\"; the log (one JSON\n"
    "object a line: requests and mail) goes to standard error.\n";

constexpr int kKeepAliveRequests = 1000;  // then the connection is closed, so no client holds one for ever

// The whole text must be a decimal number of at most 1000000000: "10s" fails because end stops at
// the s, and an empty text fails on its first character. An overflowing number fails too, since
// strtoul then returns its largest value, which is above the cap. On failure *out keeps its old
// value. Zero passes, so callers that need a positive count test for it themselves.
bool ParseCount(const char* text, uint32_t* out) {
    char* end = nullptr;
    unsigned long v = std::strtoul(text, &end, 10);
    if (!*text || *end || v > 1000000000ul) return false;
    *out = static_cast<uint32_t>(v);
    return true;
}

// What the libmicrohttpd callbacks get as cls. It owns nothing: the pointers lead to locals of
// main, which must outlive the daemon.
struct Server {
    Routes* routes = nullptr;
    bool trustProxy = false;
    WorkPool* work = nullptr;
    RequestDeadlines* deadlines = nullptr;
};

// One request's state across the handler's calls while its body arrives,
// and while a worker answers it.
struct Exchange {
    // Set at Handle's first call, when the header is already in. The time logged therefore covers
    // the body's arrival, the wait for a worker and the answer, but not the header's arrival.
    std::chrono::steady_clock::time_point start = std::chrono::steady_clock::now();
    std::string body;
    // Set from the declared length or from the bytes received, whichever shows it first; from then
    // on no more of the body is kept.
    bool tooLarge = false;
    // Tells the call that follows a resume from the calls that bring the body.
    bool handedOver = false;
    std::optional<Reply> reply;  // set by the worker before it resumes the connection
    // Filled in only for a request handed to a worker, because the call that sends its reply comes
    // later and needs the address for the log line.
    std::string client;
};

// The numeric address of the socket's other end, or "" when it is not known; a failing getnameinfo
// leaves host empty, which gives the same result.
std::string PeerAddress(MHD_Connection* c) {
    const MHD_ConnectionInfo* info = MHD_get_connection_info(c, MHD_CONNECTION_INFO_CLIENT_ADDRESS);
    if (!info || !info->client_addr) return "";
    char host[NI_MAXHOST] = "";
    const sockaddr* sa = info->client_addr;
    // The length has to match the address family, as client_addr points to a plain sockaddr.
    // NI_NUMERICHOST prevents a reverse DNS lookup, which would hold up this HTTP thread and all
    // its connections.
    getnameinfo(sa, sa->sa_family == AF_INET6 ? sizeof(sockaddr_in6) : sizeof(sockaddr_in), host, sizeof host,
                nullptr, 0, NI_NUMERICHOST);
    return host;
}

// X-Forwarded-For counts only when the option is on and the peer is this machine; from anywhere
// else it is merely the client's own claim. A header "a, b" gives "b": the text after the last
// comma, without its leading spaces. With no header, or nothing but spaces after the last comma,
// the peer's address is used.
std::string ClientAddress(MHD_Connection* c, const std::string& peer, bool trustProxy) {
    if (trustProxy && (peer == "127.0.0.1" || peer == "::1")) {
        const char* v = MHD_lookup_connection_value(c, MHD_HEADER_KIND, "X-Forwarded-For");
        std::string forwarded = v ? v : "";
        size_t comma = forwarded.rfind(',');
        std::string last = forwarded.substr(comma == std::string::npos ? 0 : comma + 1);
        size_t start = last.find_first_not_of(' ');
        if (start != std::string::npos) return last.substr(start);
    }
    return peer;
}

// Returns the record that NotifyConnection stored when the connection opened. It can be null, so
// callers check before they use it.
RequestDeadlines::Connection* ConnectionOf(MHD_Connection* c) {
    const MHD_ConnectionInfo* info = MHD_get_connection_info(c, MHD_CONNECTION_INFO_SOCKET_CONTEXT);
    return info ? static_cast<RequestDeadlines::Connection*>(info->socket_context) : nullptr;
}

// Ties a deadline record to the connection's whole life, across all its requests: made at the
// opening, kept as the socket context where ConnectionOf finds it, and given up at the close.
void NotifyConnection(void* cls, MHD_Connection* c, void** socketContext, enum MHD_ConnectionNotificationCode code) {
    RequestDeadlines& deadlines = *static_cast<Server*>(cls)->deadlines;
    if (code == MHD_CONNECTION_NOTIFY_STARTED) {
        const MHD_ConnectionInfo* info = MHD_get_connection_info(c, MHD_CONNECTION_INFO_CONNECTION_FD);
        *socketContext = info ? deadlines.Opened(info->connect_fd) : nullptr;
    } else if (code == MHD_CONNECTION_NOTIFY_CLOSED && *socketContext) {
        // The system may give the descriptor's number to a new connection once this one is gone,
        // so the record must not outlive the close.
        deadlines.Forget(static_cast<RequestDeadlines::Connection*>(*socketContext));
        *socketContext = nullptr;
    }
}

// Runs when a request ends, whether it was answered or broken off, and frees the Exchange that
// Handle allocated. Deleting a null context does nothing.
void Completed(void* cls, MHD_Connection* c, void** requestContext, enum MHD_RequestTerminationCode) {
    delete static_cast<Exchange*>(*requestContext);
    *requestContext = nullptr;
    // The next request on a kept-alive connection has its own time to arrive.
    if (RequestDeadlines::Connection* conn = ConnectionOf(c)) static_cast<Server*>(cls)->deadlines->Await(conn);
}

MHD_Result Send(MHD_Connection* c, Reply reply, const char* method, const char* url, const std::string& client,
                const Exchange& x, Routes& routes) {
    // Taken before the body is moved away, since the log line below still needs it.
    const size_t bytes = reply.body.size();
    // The response owns the body from here: no copy of it is made.
    auto* body = new std::string(std::move(reply.body));
    // The callback deletes the string when the response's last reference goes. That can be long
    // after Send has returned, while a slow client is still reading.
    MHD_Response* res = MHD_create_response_from_buffer_with_free_callback_cls(
        body->size(), body->data(), [](void* p) { delete static_cast<std::string*>(p); }, body);
    // libmicrohttpd copies header names and values, so pointers into reply and into temporaries
    // are enough here.
    MHD_add_response_header(res, "Content-Type", reply.contentType.c_str());
    MHD_add_response_header(res, "X-Content-Type-Options", "nosniff");
    if (reply.retryAfter > 0) MHD_add_response_header(res, "Retry-After", std::to_string(reply.retryAfter).c_str());
    RequestDeadlines::Connection* conn = ConnectionOf(c);
    // Counted before the comparison: served goes from 999 to 1000 on the thousandth reply, and
    // that reply is the one that announces the close.
    if (conn && ++conn->served >= kKeepAliveRequests) MHD_add_response_header(res, "Connection", "close");
    MHD_Result r = MHD_queue_response(c, static_cast<unsigned>(reply.status), res);
    // Drops only this function's reference; the queued reply holds its own. Without this line
    // every response and its body would leak.
    MHD_destroy_response(res);
    // Ends when the reply is queued, not when its last byte has reached the client.
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - x.start).count();
    routes.metrics().Count(reply.status, seconds);
    // The temporary lives to the end of this statement and its destructor writes the line, so all
    // fields must be chained in one statement. The path comes without the query string, which
    // libmicrohttpd keeps apart from url.
    LogLine("request")
        .Text("client", client)
        .Text("method", method)
        .Text("path", url)
        .Number("status", reply.status)
        .Number("bytes", static_cast<int64_t>(bytes))
        .Real("ms", seconds * 1000);
    return r;
}

// libmicrohttpd calls this several times for one request: once after the header, once or more for
// each piece of the body, once with *uploadSize at 0 when the body is complete, and for a POST
// again after the worker resumes the connection. The Exchange in *requestContext links the calls.
// Returning MHD_YES without a queued reply means "go on".
MHD_Result Handle(void* cls, MHD_Connection* c, const char* url, const char* method, const char*,
                  const char* uploadData, size_t* uploadSize, void** requestContext) {
    Server& server = *static_cast<Server*>(cls);
    auto* x = static_cast<Exchange*>(*requestContext);
    // Must be tested first: the resumed call also has *uploadSize at 0, so further down it would
    // look like a finished body and be handed to a worker a second time.
    if (x && x->handedOver) {
        // Called again once the worker resumed the connection.
        return Send(c, std::move(*x->reply), method, url, x->client, *x, *server.routes);
    }
    if (!x) {
        // Belongs to the request from here on; Completed deletes it.
        x = new Exchange;
        *requestContext = x;
        const char* length = MHD_lookup_connection_value(c, MHD_HEADER_KIND, MHD_HTTP_HEADER_CONTENT_LENGTH);
        // Refuses a body by its declared length before any of it is read. A chunked body declares
        // none and a text that is no number reads as 0; for those the count of received bytes
        // below decides. A body of exactly kMaxSubmissionBody is accepted.
        if (length && std::strtoull(length, nullptr, 10) > kMaxSubmissionBody) x->tooLarge = true;
        if (!x->tooLarge) return MHD_YES;  // the body, if any, comes in the next calls
    }
    if (*uploadSize) {
        if (!x->tooLarge) {
            // The upload buffer is the library's and valid only during this call, hence the copy.
            x->body.append(uploadData, *uploadSize);
            // Checked after the append, so the body held can pass the limit by one piece at most
            // before it is dropped.
            if (x->body.size() > kMaxSubmissionBody) {
                x->tooLarge = true;
                x->body.clear();
            }
        }
        *uploadSize = 0;
        // A body that is too large is answered at once; the connection is
        // closed after the reply rather than read to its end.
        if (!x->tooLarge) return MHD_YES;
    }
    // The request is in whole: what remains is the server's to do.
    if (RequestDeadlines::Connection* conn = ConnectionOf(c)) RequestDeadlines::Arrived(conn);
    // The client a trusted proxy names is the one the limits count and the log shows.
    const std::string client = ClientAddress(c, PeerAddress(c), server.trustProxy);
    if (x->tooLarge) return Send(c, TooLargeReply(), method, url, client, *x, *server.routes);
    HttpRequest q;
    q.method = method;
    q.path = url;
    q.client = client;
    // The callback is a plain C function pointer, so the lambda captures nothing and gets q
    // through p. A parameter without a value, as in "?key", arrives as null and is stored as "".
    // Returning MHD_YES asks for the next one.
    MHD_get_connection_values(
        c, MHD_GET_ARGUMENT_KIND,
        [](void* p, enum MHD_ValueKind, const char* key, const char* value) {
            static_cast<HttpRequest*>(p)->params.emplace(key, value ? value : "");
            return MHD_YES;
        },
        &q);
    // Fields posted in the body join those of the query string in the same params. This must come
    // before the next line, which moves the body away.
    if (q.method == "POST" && q.path == "/v1/verify") ParseQuery(x->body, &q.params);
    q.body = std::move(x->body);
    if (q.method != "POST") return Send(c, server.routes->Answer(q), method, url, client, *x, *server.routes);
    // A POST changes the store: a worker answers it while this thread serves the others.
    x->handedOver = true;
    x->client = client;
    // Suspended before the job is posted: a quick worker could otherwise resume the connection
    // first, and the suspension that followed would never end. handedOver and client are set
    // earlier still, as the next call reads them.
    MHD_suspend_connection(c);
    // x is captured as a bare pointer. It stays valid because a suspended connection is not
    // processed, so Completed cannot run for it before the resume.
    server.work->Post([c, x, q = std::move(q), routes = server.routes] {
        x->reply = routes->Answer(q);
        // Must be the job's last step: from here the HTTP thread may send the reply and free x at
        // any moment.
        MHD_resume_connection(c);
    });
    return MHD_YES;
}

// Binds and listens with a backlog that rides out a burst of new connections.
int ListenSocket(const std::string& host, int port, std::string* bound) {
    // The zeroed family asks for IPv4 and IPv6 addresses alike.
    addrinfo hints{};
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_PASSIVE | AI_NUMERICSERV;
    addrinfo* found = nullptr;
    if (getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &found) != 0) return -1;
    int fd = -1;
    // Stops at the first address that can be bound and listened on; a name with several addresses
    // is served on that one only. Any that fails is closed and the next one tried.
    for (addrinfo* a = found; a && fd < 0; a = a->ai_next) {
        // Close-on-exec keeps the listening socket out of programs the server starts, such as the
        // mail command, which could otherwise hold the port after the server has ended.
        fd = socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC, a->ai_protocol);
        if (fd < 0) continue;
        int one = 1;
        // Lets a restarted server bind its port while connections of the previous run are still in
        // TIME_WAIT.
        setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        // The kernel cuts the backlog down to its own limit (net.core.somaxconn) if that is lower.
        if (bind(fd, a->ai_addr, a->ai_addrlen) != 0 || listen(fd, 4096) != 0) {
            close(fd);
            fd = -1;
        }
    }
    freeaddrinfo(found);
    if (fd < 0) return -1;
    sockaddr_storage ss{};
    socklen_t len = sizeof ss;
    // Asks the socket for its address rather than reusing the arguments: for port 0 only the
    // kernel knows the port it picked. An IPv6 address gets brackets below, so "::1" and 8080
    // become "[::1]:8080".
    getsockname(fd, reinterpret_cast<sockaddr*>(&ss), &len);
    char name[NI_MAXHOST] = "", service[NI_MAXSERV] = "";
    getnameinfo(reinterpret_cast<sockaddr*>(&ss), len, name, sizeof name, service, sizeof service,
                NI_NUMERICHOST | NI_NUMERICSERV);
    *bound = (std::strchr(name, ':') ? "[" + std::string(name) + "]" : std::string(name)) + ":" + service;
    return fd;
}

// Counts the cores in the affinity mask, not those of the machine: a server bound to 2 of 16 cores
// starts 2 HTTP threads. If the mask cannot be read, 4 is the guess.
unsigned UsableCores() {
    cpu_set_t set;
    if (sched_getaffinity(0, sizeof set, &set) != 0) return 4;
    return static_cast<unsigned>(std::max(1, CPU_COUNT(&set)));
}

std::string HostName() {
    char b[256] = "";
    // One byte less than the buffer is offered, because gethostname may leave a cut name without
    // its ending zero; the last byte of b stays zero and ends it.
    if (gethostname(b, sizeof b - 1) != 0 || !b[0]) return "localhost";
    return b;
}

}  // namespace

// Exit codes: 2 for wrong usage, 1 for a start or migration that failed, 0 otherwise.
int main(int argc, char** argv) {
    // Everything the server makes (store, log of the store, mails) is its user's alone.
    umask(077);
    ServiceOptions options;
    std::string listen = "127.0.0.1:8080";
    bool trustProxy = false, migrate = false;
    uint32_t perAddress = 0;
    uint32_t threads = UsableCores(), submitThreads = 16, requestTimeout = 10, idleTimeout = 10, maxConnections = 20000, mailTimeLimit = 30, window = 24, pendingDays = 7;
    int status = 0;
    if (kx::platform::AnswerInfoOption(argc, argv, "kestrix-idserver", kUsage, status)) return status;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        // An option that needs a value but stands last matches no branch with hasValue and so ends
        // in the final else, reported as a bad option.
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
        } else if (a == "--mail-from" && hasValue) {
            options.mailFrom = argv[++i];
        } else if (a == "--public-url" && hasValue) {
            options.publicUrl = argv[++i];
        } else if (a == "--mail-time-limit" && hasValue) {
            ok = ParseCount(argv[++i], &mailTimeLimit) && mailTimeLimit > 0;
        } else if (a == "--submit-rate" && hasValue) {
            ok = ParseCount(argv[++i], &options.submitsPerMinute);
        } else if (a == "--id-rate" && hasValue) {
            ok = ParseCount(argv[++i], &options.submitsPerIdPerHour);
        } else if (a == "--mail-rate" && hasValue) {
            ok = ParseCount(argv[++i], &options.mailsPerRecipientPerDay);
            // Keeps the client's share at four times the recipient's. The cap in ParseCount leaves
            // room for it: 4 x 1000000000 is still below 2^32.
            options.mailsPerClientPerDay = options.mailsPerRecipientPerDay * 4;
        } else if (a == "--lookup-rate" && hasValue) {
            ok = ParseCount(argv[++i], &options.lookupsPerSecond);
        } else if (a == "--request-window" && hasValue) {
            ok = ParseCount(argv[++i], &window) && window > 0;
        } else if (a == "--pending-days" && hasValue) {
            ok = ParseCount(argv[++i], &pendingDays) && pendingDays > 0;
        } else if (a == "--threads" && hasValue) {
            ok = ParseCount(argv[++i], &threads) && threads > 0;
        } else if (a == "--submit-threads" && hasValue) {
            ok = ParseCount(argv[++i], &submitThreads) && submitThreads > 0;
        } else if (a == "--request-timeout" && hasValue) {
            ok = ParseCount(argv[++i], &requestTimeout) && requestTimeout > 0;
        } else if (a == "--idle-timeout" && hasValue) {
            ok = ParseCount(argv[++i], &idleTimeout) && idleTimeout > 0;
        } else if (a == "--max-connections" && hasValue) {
            ok = ParseCount(argv[++i], &maxConnections) && maxConnections > 0;
        } else if (a == "--store" && hasValue) {
            options.store = argv[++i];
        } else if (a == "--migrate") {
            migrate = true;
        } else if (a == "--log-key" && hasValue) {
            options.logKeyFile = argv[++i];
        } else if (a == "--log-name" && hasValue) {
            options.logName = argv[++i];
        } else if (a == "--connections-per-address" && hasValue) {
            ok = ParseCount(argv[++i], &perAddress);
        } else if (a == "--witness" && hasValue) {
            options.witnesses.push_back(argv[++i]);
        } else if (a == "--witness-for" && hasValue) {
            options.witnessLogs.push_back(argv[++i]);
        } else if (a == "--witness-key" && hasValue) {
            options.witnessKeyFile = argv[++i];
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
    // Handled before --data is asked for and before any socket is opened, so a migration needs
    // only --store.
    if (migrate) {
        std::string report;
        if (!IsPostgresStoreUrl(options.store)) {
            std::fprintf(stderr, "kestrix-idserver: --migrate needs --store postgresql://...; the SQLite store\n"
                                 "brings itself up to date when it opens\n");
            return 2;
        }
        const bool ok = MigratePostgresStore(options.store, &report);
        std::fprintf(ok ? stdout : stderr, "kestrix-idserver: %s\n", report.c_str());
        return ok ? 0 : 1;
    }
    if (options.dataDir.empty()) {
        std::fprintf(stderr, "kestrix-idserver: --data DIR is required\n\n%s", kUsage);
        return 2;
    }
    options.mailTimeLimit = static_cast<int>(mailTimeLimit);
    // Widened before multiplying, as the largest window accepted, 1000000000 hours, is
    // 3600000000000 seconds and overflows 32 bits. The defaults give 86400 seconds here and 604800
    // on the next line.
    options.requestWindow = int64_t{window} * 3600;
    options.pendingSeconds = int64_t{pendingDays} * 86400;
    if (options.mailFrom.empty()) options.mailFrom = "idserver@" + HostName();
    std::string host;
    int port = 0;
    // A split that fails is still accepted if the text after the last colon is exactly "0", since
    // port 0 is a valid wish here. Without a colon, npos + 1 wraps to 0 and the whole text is
    // compared.
    if (!kx::net::SplitHostPort(listen, 8080, host, port) && listen.substr(listen.rfind(':') + 1) != "0") {
        std::fprintf(stderr, "kestrix-idserver: bad listen address '%s'\n", listen.c_str());
        return 2;
    }
    // Replaces whatever port the split left, so that ":0" reaches the kernel as a request for a
    // free port.
    if (listen.size() >= 2 && listen.compare(listen.size() - 2, 2, ":0") == 0) port = 0;

    // One descriptor per connection: allow as many as the system lets us.
    rlimit nofile;
    // Raises the soft limit to the hard one. A failure is not fatal: the server then runs with the
    // limit it had.
    if (getrlimit(RLIMIT_NOFILE, &nofile) == 0 && nofile.rlim_cur < nofile.rlim_max) {
        nofile.rlim_cur = nofile.rlim_max;
        setrlimit(RLIMIT_NOFILE, &nofile);
    }
    // Writing to a socket or pipe whose reader has gone would otherwise kill the whole process;
    // now the write returns an error instead.
    signal(SIGPIPE, SIG_IGN);
    std::string bound;
    // Done before the store is opened, so a port in use ends the start without touching the store,
    // and because the default public URL needs the port really bound.
    int fd = ListenSocket(host, port, &bound);
    if (fd < 0) {
        std::fprintf(stderr, "kestrix-idserver: cannot listen on %s\n", listen.c_str());
        return 1;
    }
    if (options.publicUrl.empty()) options.publicUrl = "http://" + bound;
    while (!options.publicUrl.empty() && options.publicUrl.back() == '/') options.publicUrl.pop_back();

    // The options must be complete by now, with the defaults for mailFrom and publicUrl filled in
    // above.
    IdService service(options);
    std::string error;
    if (!service.Open(&error)) {
        std::fprintf(stderr, "kestrix-idserver: %s\n", error.c_str());
        return 1;
    }
    Routes routes(service, service.storeFile());
    WorkPool work(submitThreads);
    RequestDeadlines deadlines{std::chrono::seconds(requestTimeout)};
    Server server{&routes, trustProxy, &work, &deadlines};

    // SIGINT and SIGTERM stop the server: blocked here, waited for below.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

    // The port argument of 0 is not used, because the bound socket is passed as an option.
    // MHD_ALLOW_SUSPEND_RESUME is what permits Handle to suspend a connection. The null accept
    // policy admits every client, within the connection limits given below.
    MHD_Daemon* daemon = MHD_start_daemon(
        MHD_USE_INTERNAL_POLLING_THREAD | MHD_USE_EPOLL | MHD_USE_TURBO | MHD_USE_ERROR_LOG | MHD_ALLOW_SUSPEND_RESUME,
        0, nullptr, nullptr,
        &Handle, &server, MHD_OPTION_LISTEN_SOCKET, fd, MHD_OPTION_THREAD_POOL_SIZE, static_cast<unsigned>(threads),
        MHD_OPTION_CONNECTION_TIMEOUT, static_cast<unsigned>(idleTimeout), MHD_OPTION_CONNECTION_LIMIT,
        static_cast<unsigned>(maxConnections), MHD_OPTION_PER_IP_CONNECTION_LIMIT, static_cast<unsigned>(perAddress),
        // 16 KB holds any sane header (bodies are copied out as they come);
        // the pool is cleared for every request, so a larger one costs each lookup.
        MHD_OPTION_CONNECTION_MEMORY_LIMIT, static_cast<size_t>(16 * 1024),
        MHD_OPTION_NOTIFY_COMPLETED, &Completed, &server, MHD_OPTION_NOTIFY_CONNECTION, &NotifyConnection, &server,
        MHD_OPTION_END);
    if (!daemon) {
        std::fprintf(stderr, "kestrix-idserver: cannot start serving on %s\n", bound.c_str());
        return 1;
    }
    std::printf("listening on %s\n", bound.c_str());
    // Standard output is fully buffered when it is a pipe or a file; without the flush, a program
    // waiting for this line to learn the port would not see it.
    std::fflush(stdout);
    // Access lines go out in batches, a tenth of a second apart at most; all
    // of them are written by the time the server ends.
    LogBuffer logBuffer{std::chrono::milliseconds(100)};
    LogLine("started").Text("listen", bound).Number("threads", threads);

    int sig = 0;
    sigwait(&stopSignals, &sig);
    // New connections first, then the POSTs in hand (each resumes its
    // connection with its reply), then the connections themselves.
    MHD_quiesce_daemon(daemon);
    // Has to finish before MHD_stop_daemon, which must not be called while connections are still
    // suspended: libmicrohttpd treats that as a fatal error.
    work.Stop();
    // Joins the HTTP threads. After it no callback runs, so the locals that server points to can
    // be destroyed when main returns.
    MHD_stop_daemon(daemon);
    LogLine("stopped").Number("signal", sig);
    return 0;
}
