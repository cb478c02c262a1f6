// Load for the ID server benchmark (idserver.py): keep-alive clients that
// post submissions or fetch a page for a while and print the rate and the
// latency percentiles, the loop of our own request checks that submissions
// are measured against, and lookups timed while thousands of idle and
// slow-header connections are held open. Requests are built here with a
// freshly generated key; every submission is a different request (the
// server refuses a copy of one it applied), all signed at the same second.
// `late` posts the same kind of Adds signed two days ago: the server takes
// each through HTTP and every check, signature included, and refuses it for
// its date just before it would store it, so its rate is the server's own
// for a submission without the store and the mail.
//
//   idserver_load verify SECONDS
//   idserver_load post PORT CONNECTIONS SECONDS
//   idserver_load late PORT CONNECTIONS SECONDS
//   idserver_load get PORT PATH CONNECTIONS SECONDS
//   idserver_load hold PORT PATH IDLE SLOW LOOKUPS
// Output: "RATE P50_MS P99_MS" (verify: RATE; hold: "P50_MS P99_MS MAX_MS").
#include <arpa/inet.h>
#include <httplib.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "crypto/entropy_pool.h"
#include "crypto/keygen.h"
#include "crypto/signature.h"
#include "crypto/signature_id.h"
#include "net/id_request.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr uint32_t kLateBy = 2 * 86400;  // outside the server's default window of 24 hours

kx::crypto::KeyRecord BenchKey() {
    kx::crypto::EntropyPool pool;
    pool.Seed(kx::crypto::EntropyPool::kDefaultSeed);
    kx::crypto::KeyGenSeed seed;
    kx::crypto::DrawKeyGenSeed(pool, &seed);
    kx::crypto::KeyRecord key;
    std::memcpy(key.p, seed.p_start, sizeof key.p);
    std::memcpy(key.q, seed.q_start, sizeof key.q);
    key.t0 = kx::crypto::CurrentTime() - kLateBy - 3600;  // valid when the late requests were signed
    key.t1 = key.t0 + 5 * 365 * 86400u;
    kx::crypto::KeyGenRandom random(seed.random_key);
    std::atomic<int> flag{kx::crypto::kGenRunning};
    kx::crypto::GenerateKey(&key, random, flag, nullptr, key.t0);
    return key;
}

// `count` different Add bodies, signed in parallel, `age` seconds ago.
std::vector<std::string> SubmissionBodies(size_t count, uint32_t age = 0) {
    const kx::crypto::KeyRecord key = BenchKey();
    const uint32_t now = kx::crypto::CurrentTime() - age;
    std::vector<std::string> bodies(count);
    std::vector<std::thread> threads;
    const unsigned n = std::max(1u, std::thread::hardware_concurrency());
    for (unsigned t = 0; t < n; ++t) {
        threads.emplace_back([&, t] {
            for (size_t i = t; i < count; i += n) {
                kx::net::IdRequestInput in;
                in.fields.name = "Bench Owner";
                in.fields.address = "1 Bench Road\r\nLoopback";
                in.fields.phone = "555 0100";
                in.fields.email = "contact@example.org";
                in.fields.contactEmail = "contact@example.org";
                in.fields.comments = "request " + std::to_string(i);
                in.now = now;
                std::string text;
                kx::net::BuildIdRequest(key, in, &text);
                kx::net::BuildIdPostBody(in.action, text, &bodies[i]);
            }
        });
    }
    for (auto& t : threads) t.join();
    return bodies;
}

// What the server checks of every submission before it stores it, as one loop on one thread.
int Verify(double seconds) {
    const std::string body = SubmissionBodies(1)[0];
    long count = 0;
    const auto end = Clock::now() + std::chrono::duration<double>(seconds);
    const auto start = Clock::now();
    while (Clock::now() < end) {
        for (int i = 0; i < 100; ++i) {
            int action;
            std::string text, reason;
            kx::net::ParsedIdRequest r;
            uint32_t signedAt = 0;
            if (!kx::net::DecodeIdPostBody(body, &action, &text, &reason) || !kx::net::ParseIdRequest(text, &r, &reason) ||
                r.id != kx::crypto::SignatureId(r.n, r.t0, r.t1) ||
                kx::crypto::VerifyText(r.n, r.t0, r.t1, r.signature, r.signedText.c_str(), &signedAt, nullptr) != 0 ||
                !kx::net::IdRequestIsCovered(text, r, signedAt, &reason)) {
                std::fprintf(stderr, "verification failed\n");
                return 1;
            }
            ++count;
        }
    }
    std::printf("%.0f\n", count / std::chrono::duration<double>(Clock::now() - start).count());
    return 0;
}

double Percentile(std::vector<double>& v, double p) {
    if (v.empty()) return 0;
    size_t k = std::min(v.size() - 1, static_cast<size_t>(p * static_cast<double>(v.size())));
    std::nth_element(v.begin(), v.begin() + static_cast<long>(k), v.end());
    return v[k];
}

// CONNECTIONS keep-alive clients for SECONDS (or until `request` says there
// is no more to send); prints requests a second and the latency percentiles.
int Load(int port, int connections, double seconds, const std::function<int(httplib::Client&)>& request) {
    std::atomic<long> done{0}, failed{0};
    std::atomic<bool> stop{false};
    std::mutex mutex;
    std::vector<double> latencies;
    std::vector<std::thread> threads;
    const auto start = Clock::now();
    for (int t = 0; t < connections; ++t) {
        threads.emplace_back([&] {
            httplib::Client c("127.0.0.1", port);
            c.set_keep_alive(true);
            c.set_tcp_nodelay(true);
            std::vector<double> mine;
            while (!stop) {
                const auto s = Clock::now();
                const int r = request(c);
                if (r < 0) break;  // nothing left to send
                mine.push_back(std::chrono::duration<double, std::milli>(Clock::now() - s).count());
                (r ? done : failed)++;
            }
            std::lock_guard<std::mutex> lock(mutex);
            latencies.insert(latencies.end(), mine.begin(), mine.end());
        });
    }
    while (Clock::now() - start < std::chrono::duration<double>(seconds) && !stop) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    stop = true;
    for (auto& t : threads) t.join();
    const double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
    if (failed > 0) std::fprintf(stderr, "%ld requests failed\n", failed.load());
    std::printf("%.0f %.3f %.3f\n", done / elapsed, Percentile(latencies, 0.5), Percentile(latencies, 0.99));
    return failed > done / 100 ? 1 : 0;
}

int Connect(int port) {
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (fd < 0 || connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        std::perror("connect");
        std::exit(1);
    }
    return fd;
}

// IDLE silent connections and SLOW ones that send a byte of their header now
// and then, all held while LOOKUPS lookups run one after another, each on a
// fresh connection; prints the lookups' latency.
int Hold(int port, const std::string& path, int idle, int slow, int lookups) {
    rlimit nofile;
    if (getrlimit(RLIMIT_NOFILE, &nofile) == 0) {
        nofile.rlim_cur = nofile.rlim_max;
        setrlimit(RLIMIT_NOFILE, &nofile);
    }
    std::vector<int> held;
    for (int i = 0; i < idle; ++i) held.push_back(Connect(port));
    std::vector<int> slowFds;
    for (int i = 0; i < slow; ++i) {
        int fd = Connect(port);
        const char start[] = "GET /cgi-bin/idsearch.cgi?ID=";
        send(fd, start, sizeof start - 1, 0);
        slowFds.push_back(fd);
    }
    std::atomic<bool> stop{false};
    std::thread trickle([&] {
        while (!stop) {
            for (int fd : slowFds) send(fd, "A", 1, MSG_NOSIGNAL);
            std::this_thread::sleep_for(std::chrono::milliseconds(500));
        }
    });
    std::vector<double> latencies;
    const std::string request = "GET " + path + " HTTP/1.0\r\n\r\n";
    char buffer[16384];
    for (int i = 0; i < lookups; ++i) {
        const auto s = Clock::now();
        int fd = Connect(port);
        send(fd, request.data(), request.size(), 0);
        std::string reply;
        for (ssize_t n; (n = recv(fd, buffer, sizeof buffer, 0)) > 0;) reply.append(buffer, static_cast<size_t>(n));
        close(fd);
        latencies.push_back(std::chrono::duration<double, std::milli>(Clock::now() - s).count());
        if (reply.compare(0, 12, "HTTP/1.1 200") != 0 && reply.compare(0, 12, "HTTP/1.0 200") != 0) {
            std::fprintf(stderr, "lookup %d failed: %.40s\n", i, reply.c_str());
            return 1;
        }
    }
    stop = true;
    trickle.join();
    const double max = *std::max_element(latencies.begin(), latencies.end());
    std::printf("%.3f %.3f %.3f\n", Percentile(latencies, 0.5), Percentile(latencies, 0.99), max);
    for (int fd : held) close(fd);
    for (int fd : slowFds) close(fd);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string mode = argc > 1 ? argv[1] : "";
    if (mode == "verify" && argc == 3) return Verify(std::atof(argv[2]));
    if ((mode == "post" || mode == "late") && argc == 5) {
        const bool late = mode == "late";
        const double seconds = std::atof(argv[4]);
        // A late request is refused before the replay check, so its copies
        // cost the server just as much as new ones.
        const std::vector<std::string> bodies =
            late ? SubmissionBodies(1000, kLateBy) : SubmissionBodies(static_cast<size_t>(seconds * 20000));
        std::atomic<size_t> next{0};
        return Load(std::atoi(argv[2]), std::atoi(argv[3]), seconds, [&](httplib::Client& c) {
            size_t i = next++;
            if (late) i %= bodies.size();
            if (i >= bodies.size()) return -1;
            auto res = c.Post("/cgi-bin/submitid.cgi", bodies[i], "application/x-www-form-urlencoded");
            if (!late) return res && res->status == 200 ? 1 : 0;
            // Only the date's refusal counts: it comes after the signature's check.
            return res && res->status == 400 && res->body.find("was signed on") != std::string::npos ? 1 : 0;
        });
    }
    if (mode == "get" && argc == 6) {
        const std::string path = argv[3];
        return Load(std::atoi(argv[2]), std::atoi(argv[4]), std::atof(argv[5]), [&](httplib::Client& c) {
            auto res = c.Get(path.c_str());
            return res && res->status == 200 ? 1 : 0;
        });
    }
    if (mode == "hold" && argc == 7) {
        return Hold(std::atoi(argv[2]), argv[3], std::atoi(argv[4]), std::atoi(argv[5]), std::atoi(argv[6]));
    }
    std::fprintf(stderr, "usage: idserver_load verify SECONDS | post|late PORT CONNECTIONS SECONDS | "
                         "get PORT PATH CONNECTIONS SECONDS | hold PORT PATH IDLE SLOW LOOKUPS\n");
    return 2;
}
