// Load for the ID server benchmark (idserver.py): keep-alive clients that
// post submissions or fetch a page for a while and print the rate, and the
// loop of our own request verification that submissions are measured
// against. The request is built here with a freshly generated key.
//
//   idserver_load verify SECONDS
//   idserver_load post PORT CONNECTIONS SECONDS
//   idserver_load get PORT PATH CONNECTIONS SECONDS
#include <httplib.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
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

// Generates a key and returns the form body of one signed ID request. Callers build it once and
// reuse it, so the slow key generation stays outside their timed loops.
std::string SubmissionBody() {
    kx::crypto::EntropyPool pool;
    pool.Seed(kx::crypto::EntropyPool::kDefaultSeed);
    kx::crypto::KeyGenSeed seed;
    kx::crypto::DrawKeyGenSeed(pool, &seed);
    kx::crypto::KeyRecord key;
    // GenerateKey gets no other argument holding the drawn start values, so both must be in the
    // record before it runs.
    std::memcpy(key.p, seed.p_start, sizeof key.p);
    std::memcpy(key.q, seed.q_start, sizeof key.q);
    // The period starts an hour back so that the present lies inside it, and runs 157,680,000
    // seconds, which is five years of 365 days.
    key.t0 = kx::crypto::CurrentTime() - 3600;
    key.t1 = key.t0 + 5 * 365 * 86400u;
    kx::crypto::KeyGenRandom random(seed.random_key);
    std::atomic<int> flag{kx::crypto::kGenRunning};
    kx::crypto::GenerateKey(&key, random, flag, nullptr, key.t0);
    kx::net::IdRequestInput in;
    in.fields.name = "Bench Owner";
    in.fields.address = "1 Bench Road\r\nLoopback";
    in.fields.phone = "555 0100";
    in.fields.email = "owner@example.org";
    in.fields.contactEmail = "contact@example.org";
    in.now = kx::crypto::CurrentTime();
    std::string text, body;
    kx::net::BuildIdRequest(key, in, &text);
    kx::net::BuildIdPostBody(in.action, text, &body);
    return body;
}

// What the server checks of every submission, as one loop on one thread.
int Verify(double seconds) {
    const std::string body = SubmissionBody();
    long count = 0;
    const auto end = Clock::now() + std::chrono::duration<double>(seconds);
    const auto start = Clock::now();
    // The clock is read once per 100 checks to keep its cost out of the rate. The loop can
    // therefore run past the end by part of a batch, which is why the rate divides by the time
    // really elapsed.
    while (Clock::now() < end) {
        for (int i = 0; i < 100; ++i) {
            int action;
            std::string text, reason;
            kx::net::ParsedIdRequest r;
            // The order matters: decoding fills text, parsing fills r from it, and only then are
            // the ID recomputed from the key and the signature checked over signedText. VerifyText
            // returns 0 for a good signature.
            if (!kx::net::DecodeIdPostBody(body, &action, &text, &reason) || !kx::net::ParseIdRequest(text, &r, &reason) ||
                r.id != kx::crypto::SignatureId(r.n, r.t0, r.t1) ||
                kx::crypto::VerifyText(r.n, r.t0, r.t1, r.signature, r.signedText.c_str(), nullptr, nullptr) != 0) {
                std::fprintf(stderr, "verification failed\n");
                return 1;
            }
            ++count;
        }
    }
    std::printf("%.0f\n", count / std::chrono::duration<double>(Clock::now() - start).count());
    return 0;
}

// CONNECTIONS keep-alive clients for SECONDS; prints requests a second.
int Load(int port, int connections, double seconds, const std::function<bool(httplib::Client&)>& request) {
    std::atomic<long> done{0}, failed{0};
    std::atomic<bool> stop{false};
    std::vector<std::thread> threads;
    const auto start = Clock::now();
    for (int t = 0; t < connections; ++t) {
        // Each thread has its own client and so its own connection. The captured references stay
        // valid because the threads are joined before this function returns.
        threads.emplace_back([&] {
            httplib::Client c("127.0.0.1", port);
            c.set_keep_alive(true);
            c.set_tcp_nodelay(true);
            while (!stop) (request(c) ? done : failed)++;
        });
    }
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
    // Workers look at the flag between requests, so each finishes the one in progress. Those late
    // requests are counted, and the elapsed time is taken after the joins to match.
    stop = true;
    for (auto& t : threads) t.join();
    const double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
    if (failed > 0) std::fprintf(stderr, "%ld requests failed\n", failed.load());
    std::printf("%.0f\n", done / elapsed);
    // Integer division sets the limit: with 1000 successes, 10 failures still pass and 11 do not;
    // below 100 successes a single failure gives status 1.
    return failed > done / 100 ? 1 : 0;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string mode = argc > 1 ? argv[1] : "";
    if (mode == "verify" && argc == 3) return Verify(std::atof(argv[2]));
    if (mode == "post" && argc == 5) {
        const std::string body = SubmissionBody();
        return Load(std::atoi(argv[2]), std::atoi(argv[3]), std::atof(argv[4]), [&](httplib::Client& c) {
            auto res = c.Post("/cgi-bin/submitid.cgi", body, "application/x-www-form-urlencoded");
            // A transport failure gives an empty result, so the status is read only when a
            // response arrived.
            return res && res->status == 200;
        });
    }
    if (mode == "get" && argc == 6) {
        const std::string path = argv[3];
        return Load(std::atoi(argv[2]), std::atoi(argv[4]), std::atof(argv[5]), [&](httplib::Client& c) {
            auto res = c.Get(path.c_str());
            return res && res->status == 200;
        });
    }
    std::fprintf(stderr, "usage: idserver_load verify SECONDS | post PORT CONNECTIONS SECONDS | "
                         "get PORT PATH CONNECTIONS SECONDS\n");
    return 2;
}
