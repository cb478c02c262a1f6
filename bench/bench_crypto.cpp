// The signature core beside OpenSSL and GMP in one run: MD5 (in memory and
// the stepped file digest), 1024-bit modular exponentiation, signing (the
// CRT path) and recovery beside RSA-1024 private and public operations,
// DES and Triple-DES beside OpenSSL's legacy provider, and signing and
// verifying a 1 GB file beside md5sum. A ratio table follows the results:
// ours/theirs in speed, above 1 when ours is faster. bench/sign_1g.sh
// times the same through the command-line tool, whole process.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <gmp.h>
#include <openssl/evp.h>
#include <openssl/provider.h>
#include <openssl/rsa.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "crypto/des.h"
#include "crypto/loong.h"
#include "crypto/md5.h"
#include "crypto/signature.h"
#include "crypto/signed_file.h"

namespace {

using namespace kx::crypto;

// A fixed seed gives the same bytes in every run, so timings of separate runs compare like with
// like.
std::vector<uint8_t> RandomBytes(size_t n, unsigned seed) {
    std::vector<uint8_t> v(n);
    std::mt19937_64 rng(seed);
    for (size_t i = 0; i < n; i += 8) {
        uint64_t x = rng();
        // The last chunk is cut to what is left: with n = 10 the second pass copies 2 bytes, not
        // 8.
        std::memcpy(v.data() + i, &x, std::min<size_t>(8, n - i));
    }
    return v;
}

// ---------------------------------------------------------------------------
// MD5
// ---------------------------------------------------------------------------

constexpr size_t kMd5Bytes = 64u << 20;

const std::vector<uint8_t>& Md5Data() {
    // Built on first use and then shared, so ours and OpenSSL digest the same 64 MB and a run
    // filtered to other benchmarks does not pay for it.
    static const std::vector<uint8_t> data = RandomBytes(kMd5Bytes, 1);
    return data;
}

void BM_Md5Ours(benchmark::State& state) {
    const auto& data = Md5Data();
    uint8_t d[16];
    for (auto _ : state) {
        Md5(data.data(), data.size(), d);
        // Keeps the compiler from dropping a digest whose result nobody reads.
        benchmark::DoNotOptimize(d);
    }
    state.SetBytesProcessed(int64_t(state.iterations() * data.size()));
}

void BM_Md5OpenSsl(benchmark::State& state) {
    const auto& data = Md5Data();
    uint8_t d[16];
    unsigned len;
    for (auto _ : state) {
        EVP_Digest(data.data(), data.size(), d, &len, EVP_md5(), nullptr);
        benchmark::DoNotOptimize(d);
    }
    state.SetBytesProcessed(int64_t(state.iterations() * data.size()));
}

// The digest of a file in the 2000-byte steps, progress and abort flag
// visited at each step (the file is in the page cache after the first run).
void BM_Md5FileSteps(benchmark::State& state) {
    const auto& data = Md5Data();
    // Must be a writable array, since mkstemp replaces the X characters in place with the name it
    // picks.
    char path[] = "/tmp/kxbench-md5-XXXXXX";
    int fd = mkstemp(path);
    if (fd < 0 || write(fd, data.data(), data.size()) != ssize_t(data.size())) state.SkipWithError("temp file");
    std::atomic<bool> abort{false};
    uint64_t last = 0;
    DigestProgress progress;
    progress.abort = &abort;
    // A real callback, so the cost of reporting progress is part of the measured time; the abort
    // flag is passed too but stays false.
    progress.report = [&](uint64_t done, uint64_t) { last = done; };
    uint8_t d[16];
    for (auto _ : state) {
        // All passes share one descriptor, so it is rewound before each digest.
        lseek(fd, 0, SEEK_SET);
        benchmark::DoNotOptimize(Md5File(fd, 0, DigestMode::kBinary, progress, d));
    }
    close(fd);
    unlink(path);
    state.SetBytesProcessed(int64_t(state.iterations() * data.size()));
}

// ---------------------------------------------------------------------------
// Modular exponentiation: 1024-bit modulus, base and exponent
// ---------------------------------------------------------------------------

struct ExpCase {
    // Little-endian word order: index 0 holds the lowest 32 bits and index 31 the highest, 1024
    // bits in all.
    uint32_t m[32], x[32], e[32];
    ExpCase() {
        // The fixed seed matters because each benchmark holds its own static ExpCase: all of them
        // still get the same three numbers, which the comparison with GMP relies on.
        std::mt19937 rng(7);
        for (int i = 0; i < 32; ++i) {
            m[i] = rng();
            x[i] = rng();
            e[i] = rng();
        }
        // The top bit makes the modulus a full 1024 bits long.
        m[31] |= 0x80000000u;
        // An odd modulus keeps this case off the path for even ones, which has its own benchmark.
        m[0] |= 1;
        // With its top bit clear the base is below 2^1023, and the modulus is at least 2^1023, so
        // the base is already reduced.
        x[31] &= 0x7FFFFFFF;
    }
};

// The -1 tells GMP that the least significant word comes first, matching ExpCase; each word is 4
// bytes in the machine's own byte order with no unused bits.
void ToMpz(mpz_t z, const uint32_t* w, int n) { mpz_import(z, n, -1, 4, 0, 0, w); }

void BM_ExpModOurs(benchmark::State& state) {
    static ExpCase c;
    uint32_t r[32];
    for (auto _ : state) {
        loongexpmod(32, c.m, c.x, 32, c.e, r);
        benchmark::DoNotOptimize(r);
    }
    state.SetItemsProcessed(state.iterations());
}

// An even modulus takes the square-and-multiply path of loongmulmod calls.
void BM_ExpModEvenOurs(benchmark::State& state) {
    static ExpCase c;
    uint32_t m[32], r[32];
    std::memcpy(m, c.m, sizeof m);
    // Clearing the lowest bit makes the copied modulus even while its top bit stays set, so size
    // and operands otherwise match BM_ExpModOurs.
    m[0] &= ~1u;
    for (auto _ : state) {
        loongexpmod(32, m, c.x, 32, c.e, r);
        benchmark::DoNotOptimize(r);
    }
    state.SetItemsProcessed(state.iterations());
}

void BM_ExpModGmp(benchmark::State& state) {
    static ExpCase c;
    mpz_t m, x, e, r;
    mpz_inits(m, x, e, r, nullptr);
    ToMpz(m, c.m, 32);
    ToMpz(x, c.x, 32);
    ToMpz(e, c.e, 32);
    for (auto _ : state) {
        mpz_powm(r, x, e, m);
        benchmark::DoNotOptimize(r);
    }
    // Same number as ours.
    uint32_t ours[32] = {};
    // Computed once outside the timed loop: the speed comparison means something only if both
    // sides give the same result. A difference marks the run as failed, which also keeps it out of
    // the ratio table.
    loongexpmod(32, c.m, c.x, 32, c.e, ours);
    mpz_t o;
    mpz_init(o);
    ToMpz(o, ours, 32);
    if (mpz_cmp(o, r) != 0) state.SkipWithError("results differ");
    mpz_clears(m, x, e, r, o, nullptr);
    state.SetItemsProcessed(state.iterations());
}

// ---------------------------------------------------------------------------
// Signing and recovery beside RSA-1024
// ---------------------------------------------------------------------------

// A key from the test helper's Python prime search.
const KeyRecord& BenchKey() {
    // The script runs once per process, at the first call, and later calls return the same record.
    static KeyRecord key = [] {
        KeyRecord k;
        std::string cmd = std::string("python3 ") + KX_SOURCE_DIR + "/tests/crypto/scheme_keys.py 42 1";
        FILE* p = popen(cmd.c_str(), "r");
        char buf[2048] = {};
        size_t got = p ? fread(buf, 1, sizeof buf - 1, p) : 0;
        if (p) pclose(p);
        buf[got] = 0;
        std::vector<std::string> parts;
        // Splits the output at spaces and newlines; the five tokens expected are p, q, c_p, c_q
        // and n, in that order.
        for (char* t = std::strtok(buf, " \n"); t; t = std::strtok(nullptr, " \n")) parts.push_back(t);
        auto put = [](const std::string& hex, uint32_t* out, int words) {
            for (int i = 0; i < words; ++i) out[i] = 0;
            int bit = 0;
            // Walks the hex digits from the last one, 4 bits each, into words with the lowest
            // first. For "1A2" the digits land at bits 0, 4 and 8, giving 0x1A2 in out[0]; digit 9
            // from the end starts out[1]. Digits beyond the given number of words are dropped.
            for (auto it = hex.rbegin(); it != hex.rend(); ++it, bit += 4)
                if (bit / 32 < words) out[bit / 32] |= uint32_t(std::stoul(std::string(1, *it), nullptr, 16)) << (bit % 32);
        };
        if (parts.size() == 5) {
            put(parts[0], k.p, 16);
            put(parts[1], k.q, 16);
            put(parts[2], k.c_p, 34);
            put(parts[3], k.c_q, 34);
            put(parts[4], k.n, 32);
        }
        k.t0 = 0;
        k.t1 = 0xFFFFFFFF;
        return k;
    }();
    return key;
}

EVP_PKEY* OpenSslKey() {
    // Generated once and kept for the whole process, so the signing and the public-key benchmarks
    // use the same key and key generation stays out of their loops.
    static EVP_PKEY* key = EVP_RSA_gen(1024);
    return key;
}

void BM_SignOurs(benchmark::State& state) {
    const KeyRecord& key = BenchKey();
    uint8_t msg[32] = {1, 2, 3};
    uint32_t s[32];
    for (auto _ : state) {
        // Changes the message on each pass so that no two neighbouring passes sign the same input;
        // the byte wraps from 255 to 0. The OpenSSL benchmark does the same.
        ++msg[0];
        if (SignMessage(key, msg, s) != 0) state.SkipWithError("sign failed");
        benchmark::DoNotOptimize(s);
    }
    state.SetItemsProcessed(state.iterations());
}

void BM_SignRsa1024OpenSsl(benchmark::State& state) {
    EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new(OpenSslKey(), nullptr);
    EVP_PKEY_sign_init(ctx);
    // No digest is set on the context, so the 32 bytes are padded and signed as they are and no
    // hashing is timed, as the message is also handed over directly in BM_SignOurs.
    EVP_PKEY_CTX_set_rsa_padding(ctx, RSA_PKCS1_PADDING);
    uint8_t msg[32] = {1, 2, 3}, sig[128];
    for (auto _ : state) {
        ++msg[0];
        // The length is read as the buffer's size and overwritten with the signature's, so it is
        // set again before each call.
        size_t len = sizeof sig;
        if (EVP_PKEY_sign(ctx, sig, &len, msg, sizeof msg) <= 0) state.SkipWithError("openssl sign failed");
        benchmark::DoNotOptimize(sig);
    }
    EVP_PKEY_CTX_free(ctx);
    state.SetItemsProcessed(state.iterations());
}

void BM_RecoverOurs(benchmark::State& state) {
    const KeyRecord& key = BenchKey();
    uint8_t msg[32] = {4, 5, 6}, back[kMaxRecoveredBytes];
    uint32_t s[32];
    // One signature is made before the loop, so only recovery is timed.
    SignMessage(key, msg, s);
    int bits;
    for (auto _ : state) {
        if (RecoverMessage(key.n, s, back, &bits) != 0) state.SkipWithError("recover failed");
        benchmark::DoNotOptimize(back);
    }
    state.SetItemsProcessed(state.iterations());
}

void BM_PublicRsa1024OpenSsl(benchmark::State& state) {
    EVP_PKEY_CTX* sctx = EVP_PKEY_CTX_new(OpenSslKey(), nullptr);
    EVP_PKEY_sign_init(sctx);
    EVP_PKEY_CTX_set_rsa_padding(sctx, RSA_PKCS1_PADDING);
    uint8_t msg[32] = {4, 5, 6}, sig[128], back[128];
    size_t slen = sizeof sig;
    // The signature is prepared once with its own context, which is freed before the timed public
    // operation gets a new one.
    EVP_PKEY_sign(sctx, sig, &slen, msg, sizeof msg);
    EVP_PKEY_CTX_free(sctx);
    EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new(OpenSslKey(), nullptr);
    EVP_PKEY_verify_recover_init(ctx);
    EVP_PKEY_CTX_set_rsa_padding(ctx, RSA_PKCS1_PADDING);
    for (auto _ : state) {
        size_t len = sizeof back;
        // Recovers the padded message with the public key instead of merely checking it, the
        // closest match to RecoverMessage.
        if (EVP_PKEY_verify_recover(ctx, back, &len, sig, slen) <= 0) state.SkipWithError("openssl recover failed");
        benchmark::DoNotOptimize(back);
    }
    EVP_PKEY_CTX_free(ctx);
    state.SetItemsProcessed(state.iterations());
}

// ---------------------------------------------------------------------------
// DES and Triple-DES on 1 MB
// ---------------------------------------------------------------------------

constexpr size_t kDesBytes = 1u << 20;

const std::vector<uint8_t>& DesData() {
    static const std::vector<uint8_t> data = RandomBytes(kDesBytes, 2);
    return data;
}

void BM_DesCbcOurs(benchmark::State& state) {
    const auto& data = DesData();
    std::vector<uint8_t> out(data.size());
    const uint8_t key[8] = {1, 35, 69, 103, 137, 171, 205, 239};
    DesKeySchedule ks;
    DesSetKey(key, ks);
    for (auto _ : state) {
        // Starts each pass from the same zero vector, whatever the previous encryption left in it.
        uint8_t iv[8] = {};
        // The length is given in 8-byte blocks: 1 MB is 131072 of them.
        DesCbcEncrypt(ks, iv, data.data(), out.data(), data.size() / 8);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations() * data.size()));
}

void BM_TripleDesOurs(benchmark::State& state) {
    const auto& data = DesData();
    std::vector<uint8_t> out(data.size());
    uint8_t key[24];
    // The same formula as in OpenSslCipher, so both Triple-DES runs use one key: 1, 38, 75 and so
    // on, cut to 8 bits (i = 7 gives 260, stored as 4).
    for (int i = 0; i < 24; ++i) key[i] = uint8_t(i * 37 + 1);
    TripleDesKeySchedule ks;
    TripleDesSetKey(key, ks);
    for (auto _ : state) {
        // Each block is encrypted on its own with no chaining, which is ECB mode, hence the
        // DES-EDE3-ECB counterpart.
        for (size_t i = 0; i < data.size(); i += 8) TripleDesEncryptBlock(ks, data.data() + i, out.data() + i);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations() * data.size()));
}

void OpenSslCipher(benchmark::State& state, const char* name, size_t key_size) {
    static OSSL_PROVIDER* legacy = OSSL_PROVIDER_load(nullptr, "legacy");
    // Loading a provider explicitly turns off OpenSSL's automatic loading of the default one, so
    // it must be loaded by hand beside "legacy". Single DES comes from legacy, Triple-DES from
    // default.
    static OSSL_PROVIDER* deflt = OSSL_PROVIDER_load(nullptr, "default");
    (void)legacy;
    (void)deflt;
    EVP_CIPHER* cipher = EVP_CIPHER_fetch(nullptr, name, nullptr);
    if (!cipher) {
        state.SkipWithError("cipher not available");
        return;
    }
    const auto& data = DesData();
    // One spare block and more, because an update call may write slightly more than its input
    // length.
    std::vector<uint8_t> out(data.size() + 16);
    uint8_t key[24], iv[8] = {};
    for (size_t i = 0; i < key_size; ++i) key[i] = uint8_t(i * 37 + 1);
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    for (auto _ : state) {
        // Starting anew inside the loop resets the chaining state, but it also puts the key setup
        // into the measured time; against 1 MB of data that is a small share.
        EVP_EncryptInit_ex(ctx, cipher, nullptr, key, iv);
        // The data is a whole number of 8-byte blocks, so no padding is needed.
        EVP_CIPHER_CTX_set_padding(ctx, 0);
        int len = 0;
        EVP_EncryptUpdate(ctx, out.data(), &len, data.data(), int(data.size()));
        benchmark::DoNotOptimize(out.data());
    }
    EVP_CIPHER_CTX_free(ctx);
    EVP_CIPHER_free(cipher);
    state.SetBytesProcessed(int64_t(state.iterations() * data.size()));
}

void BM_DesCbcOpenSsl(benchmark::State& state) { OpenSslCipher(state, "DES-CBC", 8); }
void BM_TripleDesOpenSsl(benchmark::State& state) { OpenSslCipher(state, "DES-EDE3-ECB", 24); }

// ---------------------------------------------------------------------------
// A 1 GB file: SignFile and ReadSignedFile beside md5sum
// ---------------------------------------------------------------------------

constexpr int64_t kBigFile = 1ll << 30;

std::string BigFile() {
    // Created once, on the first call; later callers get the path of the same file, with whatever
    // signing has since done to it. main deletes it at the end.
    static std::string path = [] {
        std::string p = "/tmp/kxbench-1g.bin";
        int fd = open(p.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        std::vector<uint8_t> block = RandomBytes(1 << 20, 3);
        // Writes the same random 1 MB block 1024 times, which avoids holding 1 GB in memory. A
        // failed open skips the loop and a short write ends it.
        for (int64_t done = 0; fd >= 0 && done < kBigFile; done += int64_t(block.size()))
            if (write(fd, block.data(), block.size()) != ssize_t(block.size())) break;
        if (fd >= 0) close(fd);
        return p;
    }();
    return path;
}

void BM_SignFile1G(benchmark::State& state) {
    std::string path = BigFile();
    for (auto _ : state) {
        state.PauseTiming();
        // Signing changes the file, so it is cut back to its unsigned 1 GB before each pass, with
        // the clock stopped. The last pass is not undone, which leaves a signed file for
        // BM_VerifyFile1G.
        if (truncate(path.c_str(), kBigFile) != 0) state.SkipWithError("truncate");
        state.ResumeTiming();
        if (SignFile(BenchKey(), path, "", "big.bin", 1, 1, 0) != 0) state.SkipWithError("sign failed");
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * kBigFile);
}

void BM_VerifyFile1G(benchmark::State& state) {
    std::string path = BigFile();
    SignatureInfo info;
    for (auto _ : state) {
        int rc = ReadSignedFile(path, "", "", info);
        if (rc != 0) state.SkipWithError("not a valid signed file (run BM_SignFile1G first)");
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * kBigFile);
}

void BM_Md5sum1G(benchmark::State& state) {
    // BigFile is called here, before the loop, so creating the file is not timed; starting the
    // shell and md5sum is.
    std::string cmd = "md5sum " + BigFile() + " >/dev/null";
    for (auto _ : state)
        if (std::system(cmd.c_str()) != 0) state.SkipWithError("md5sum failed");
    state.SetBytesProcessed(int64_t(state.iterations()) * kBigFile);
}

BENCHMARK(BM_Md5Ours)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Md5OpenSsl)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Md5FileSteps)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ExpModOurs)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ExpModEvenOurs)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ExpModGmp)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SignOurs)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SignRsa1024OpenSsl)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RecoverOurs)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PublicRsa1024OpenSsl)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_DesCbcOurs)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DesCbcOpenSsl)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TripleDesOurs)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TripleDesOpenSsl)->Unit(benchmark::kMillisecond);
// Benchmarks run in the order they are registered, so signing must stay above verifying, which
// needs the signed file. Three fixed passes replace the library's own search for a count, as one
// pass already handles 1 GB.
BENCHMARK(BM_SignFile1G)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_VerifyFile1G)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_Md5sum1G)->Unit(benchmark::kMillisecond)->Iterations(3);

// Prints ours / theirs in speed for each pair after the table.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        // The base class still prints the usual rows; this override only collects times on the
        // side.
        ConsoleReporter::ReportRuns(runs);
        for (const Run& r : runs)
            if (r.iterations > 0 && !r.error_occurred) {
                std::string name = r.benchmark_name();
                // Drops the suffix the library adds for settings, so "BM_SignFile1G/iterations:3"
                // is stored as "BM_SignFile1G" and the names in Finalize match.
                name = name.substr(0, name.find('/'));
                // Wall-clock seconds per pass, independent of the display unit, so rows shown in
                // microseconds and milliseconds can be kept in one map.
                seconds_[name] = r.real_accumulated_time / double(r.iterations);
            }
    }
    void Finalize() override {
        ConsoleReporter::Finalize();
        auto line = [&](const char* what, const char* ours, const char* theirs, const char* goal) {
            // A pair is left out when either side was filtered away or failed, which also avoids
            // operator[] adding a zero time.
            if (!seconds_.count(ours) || !seconds_.count(theirs)) return;
            // Speed is the inverse of time, so theirs is divided by ours: 2 ms for ours and 1 ms
            // for theirs prints 0.50x. The goal is only printed, not checked.
            std::printf("ratio %-34s %5.2fx  (%s)\n", what, seconds_[theirs] / seconds_[ours], goal);
        };
        line("md5 ours/openssl", "BM_Md5Ours", "BM_Md5OpenSsl", "at least 0.90");
        // Both sides are ours here: the ratio shows what reading the file in steps costs over
        // digesting memory.
        line("md5 file steps/md5 in memory", "BM_Md5FileSteps", "BM_Md5Ours", "at least 0.90");
        line("md5 file steps/openssl", "BM_Md5FileSteps", "BM_Md5OpenSsl", "");
        line("expmod 1024 ours/gmp mpz_powm", "BM_ExpModOurs", "BM_ExpModGmp", "at least 0.50");
        line("sign ours/rsa-1024 private", "BM_SignOurs", "BM_SignRsa1024OpenSsl", "at least 0.50, aim 1.00");
        line("recover ours/rsa-1024 public", "BM_RecoverOurs", "BM_PublicRsa1024OpenSsl", "at least 1.00");
        line("des-cbc ours/openssl legacy", "BM_DesCbcOurs", "BM_DesCbcOpenSsl", "at least 0.67");
        line("3des ours/openssl legacy", "BM_TripleDesOurs", "BM_TripleDesOpenSsl", "at least 0.67");
        line("sign 1 GB file/md5sum", "BM_SignFile1G", "BM_Md5sum1G", "at least 0.83");
        line("verify 1 GB file/md5sum", "BM_VerifyFile1G", "BM_Md5sum1G", "at least 0.83");
    }
private:
    std::map<std::string, double> seconds_;
};

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    // Passing the reporter replaces the default console output; its Finalize prints the ratios
    // once all runs are done.
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    // Done here and not in a benchmark, because three of them share the file. If none ran there is
    // nothing to remove, and the failure is ignored.
    unlink("/tmp/kxbench-1g.bin");
    return 0;
}
