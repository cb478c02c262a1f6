// Key generation: ours (two 512-bit primes by random walk, trial division
// and Miller-Rabin, then the CRT coefficients) beside OpenSSL's RSA-1024
// key generation in the same run. Each runs 20 keys; Google Benchmark
// reports the median and the spread (standard deviation) of them.
#include <benchmark/benchmark.h>
#include <openssl/evp.h>
#include <openssl/rsa.h>

#include <cstring>

#include "crypto/keygen.h"

namespace {

void BM_KestrixKeyGen(benchmark::State& state) {
    kx::crypto::EntropyPool pool;
    pool.Seed(kx::crypto::EntropyPool::kDefaultSeed);
    for (auto _ : state) {
        kx::crypto::KeyGenSeed seed;
        kx::crypto::DrawKeyGenSeed(pool, &seed);
        kx::crypto::KeyRecord key;
        std::memcpy(key.p, seed.p_start, sizeof key.p);
        std::memcpy(key.q, seed.q_start, sizeof key.q);
        kx::crypto::KeyGenRandom random(seed.random_key);
        std::atomic<int> flag{kx::crypto::kGenRunning};
        if (kx::crypto::GenerateKey(&key, random, flag, nullptr, 1) != 0) state.SkipWithError("generation failed");
        benchmark::DoNotOptimize(key.n);
    }
}

void BM_OpenSslRsa1024KeyGen(benchmark::State& state) {
    for (auto _ : state) {
        EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new_id(EVP_PKEY_RSA, nullptr);
        EVP_PKEY* key = nullptr;
        if (!ctx || EVP_PKEY_keygen_init(ctx) <= 0 || EVP_PKEY_CTX_set_rsa_keygen_bits(ctx, 1024) <= 0 ||
            EVP_PKEY_keygen(ctx, &key) <= 0)
            state.SkipWithError("openssl keygen failed");
        EVP_PKEY_free(key);
        EVP_PKEY_CTX_free(ctx);
    }
}

void KeyGenArgs(benchmark::internal::Benchmark* b) {
    b->Iterations(1)->Repetitions(20)->ReportAggregatesOnly(true)->Unit(benchmark::kMillisecond);
}

}  // namespace

BENCHMARK(BM_KestrixKeyGen)->Apply(KeyGenArgs);
BENCHMARK(BM_OpenSslRsa1024KeyGen)->Apply(KeyGenArgs);
BENCHMARK_MAIN();
