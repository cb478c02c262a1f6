// Keys from our own generator for the tests of key files, records,
// certificates and containers, and a throw-away registry per test.
#pragma once
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

#include "crypto/keygen.h"
#include "platform/registry.h"
#include "support/testsupport.h"

namespace kx::test {

// A freshly generated key (about a tenth of a second each).
inline crypto::KeyRecord NewKey(uint32_t t0, uint32_t t1, crypto::EntropyPool* pool = nullptr) {
    crypto::EntropyPool own;
    if (!pool) {
        own.Seed(crypto::EntropyPool::kDefaultSeed);
        pool = &own;
    }
    crypto::KeyGenSeed seed;
    crypto::DrawKeyGenSeed(*pool, &seed);
    crypto::KeyRecord key;
    std::memcpy(key.p, seed.p_start, sizeof key.p);
    std::memcpy(key.q, seed.q_start, sizeof key.q);
    key.t0 = t0;
    key.t1 = t1;
    crypto::KeyGenRandom random(seed.random_key);
    std::atomic<int> flag{crypto::kGenRunning};
    EXPECT_EQ(crypto::GenerateKey(&key, random, flag, nullptr, 1700000000), 0);
    return key;
}

// A test whose registry lives in a temporary folder.
class TempRegistryTest : public ::testing::Test {
protected:
    void SetUp() override {
        setenv("KESTRIX_REGISTRY_DIR", (dir_ / "registry").c_str(), 1);
        platform::ResetRegistryCache();
    }
    void TearDown() override { platform::ResetRegistryCache(); }
    TempDir dir_;
};

}  // namespace kx::test
