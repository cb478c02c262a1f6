// The ID server's transparency log at size: a SQLite store whose log holds
// 10,000 and then 1,000,000 leaves, made in bulk; then, on each, the time of
// an entry's proof (last leaf, root, audit path: what a lookup adds) and of
// a consistency proof, their p50/p99 and size, and the time a leaf's append
// adds to a store change. Run by scripts/bench; the server's memory on the
// same stores is measured by idserver_log.py.
//
//   idserver_log DIR LEAVES     makes DIR/ids.sqlite with LEAVES leaves and prints the figures
#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "idserver/id_store.h"
#include "idserver/log_store.h"
#include "idserver/log_tree.h"

namespace {

using Clock = std::chrono::steady_clock;

double Micros(Clock::time_point a, Clock::time_point b) { return std::chrono::duration<double, std::micro>(b - a).count(); }

std::string Id(uint64_t i) {
    char b[40];
    std::snprintf(b, sizeof b, "BNCH-%04llX-%05llX--00000-0000-00000", (unsigned long long)(i >> 20 & 0xFFFF),
                  (unsigned long long)(i & 0xFFFFF));
    return b;
}

void Percentiles(const char* what, std::vector<double> us, size_t hashes) {
    std::sort(us.begin(), us.end());
    std::printf("%-28s p50 %7.1f us   p99 %7.1f us   %zu hashes\n", what, us[us.size() / 2], us[us.size() * 99 / 100],
                hashes);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: idserver_log DIR LEAVES\n");
        return 2;
    }
    const std::string path = std::string(argv[1]) + "/ids.sqlite";
    const uint64_t leaves = std::stoull(argv[2]);
    std::string error;
    {
        auto store = kx::idserver::OpenSqliteStore(path, &error);  // the server's schema
        if (!store) {
            std::fprintf(stderr, "%s\n", error.c_str());
            return 1;
        }
    }
    sqlite3* db = nullptr;
    sqlite3_open(path.c_str(), &db);
    sqlite3_exec(db, "PRAGMA synchronous=OFF", nullptr, nullptr, nullptr);
    auto log = std::make_unique<kx::idserver::LogAppender>(db);
    auto reader = std::make_unique<kx::idserver::LogReader>(db);
    const auto made = Clock::now();
    sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
    for (uint64_t i = reader->Size(); i < leaves; ++i)
        log->Append({Id(i), kx::net::LogEvent::kRevoked, int64_t(i), kx::tlog::LeafHash(Id(i))});
    sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
    std::printf("log of %llu leaves made in %.1f s\n", (unsigned long long)leaves,
                Micros(made, Clock::now()) / 1e6);

    std::mt19937_64 random(1);
    std::vector<double> proof, consistency;
    size_t proofHashes = 0, consistencyHashes = 0;
    for (int i = 0; i < 2000; ++i) {
        const uint64_t index = random() % leaves;
        const auto a = Clock::now();
        sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
        auto last = reader->LastLeafOf(Id(index));
        const uint64_t size = reader->Size();
        auto root = reader->Root(size);
        auto path = reader->Inclusion(last.value_or(0), size);
        auto leaf = reader->LeafText(last.value_or(0));
        sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
        proof.push_back(Micros(a, Clock::now()));
        if (!last || !root || !path || !leaf ||
            !kx::tlog::VerifyInclusion(*last, size, kx::tlog::LeafHash(*leaf), *path, *root)) {
            std::fprintf(stderr, "a proof did not verify\n");
            return 1;
        }
        proofHashes = std::max(proofHashes, path->size());
        const uint64_t old = 1 + random() % (leaves - 1);
        const auto b = Clock::now();
        auto c = reader->Consistency(old, size);
        consistency.push_back(Micros(b, Clock::now()));
        consistencyHashes = std::max(consistencyHashes, c ? c->size() : 0);
    }
    Percentiles("entry proof (lookup)", proof, proofHashes);
    Percentiles("consistency proof", consistency, consistencyHashes);

    // One leaf's share of a store change: the append alone, and a whole
    // revocation through the store (its statements, the leaf, the commit).
    std::vector<double> append;
    for (int i = 0; i < 300; ++i) {
        const auto a = Clock::now();
        sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
        log->Append({Id(leaves + i), kx::net::LogEvent::kRevoked, 0, kx::tlog::LeafHash("r")});
        sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
        append.push_back(Micros(a, Clock::now()));
    }
    // The append itself, inside a transaction that others pay the commit of.
    sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
    const auto inside = Clock::now();
    for (int i = 0; i < 300; ++i)
        log->Append({Id(leaves + 300 + i), kx::net::LogEvent::kRevoked, 0, kx::tlog::LeafHash("r")});
    const double appendInside = Micros(inside, Clock::now()) / 300;
    sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
    reader.reset();
    log.reset();
    sqlite3_close(db);
    auto store = kx::idserver::OpenSqliteStore(path, &error);
    std::vector<double> revoke;
    for (int i = 0; i < 300; ++i) {
        kx::idserver::PublicEntry e;
        e.id = Id(leaves + 1000 + i);
        const auto a = Clock::now();
        store->Revoke(e, {std::string(64, 'a' + i % 6) + std::to_string(i), 0}, 0);
        revoke.push_back(Micros(a, Clock::now()));
    }
    std::sort(append.begin(), append.end());
    std::sort(revoke.begin(), revoke.end());
    std::printf("leaf append (own commit)     p50 %7.1f us\nleaf append (in a change)    mean %6.1f us\n"
                "revocation with its leaf     p50 %7.1f us\n",
                append[append.size() / 2], appendInside, revoke[revoke.size() / 2]);
    return 0;
}
