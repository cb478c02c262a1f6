// Keys from our own generator for the tests of key files, records,
// certificates and containers, and a throw-away registry per test.
#pragma once
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "crypto/certificate.h"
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

// The names a test certificate carries.
struct CertificateNames {
    std::string subject = "Erin Example";
    std::string statement = "Erin's key.";
    std::string issuer = "Notary";
};

// The text of a certificate that `notary` issues for `subject`'s key: serial
// 9, issued at 2000, valid from 1000 to 4000000000.
inline std::string CertificateFor(const crypto::KeyRecord& subject, const crypto::KeyRecord& notary,
                                  const CertificateNames& names = {}) {
    crypto::CertificateRequest req;
    req.issuer_name = names.issuer;
    req.subject_name = names.subject;
    req.statement = names.statement;
    std::copy(subject.n, subject.n + 32, req.certified_n.begin());
    req.certified_t0 = subject.t0;
    req.certified_t1 = subject.t1;
    req.valid_from = 1000;
    req.valid_to = 4000000000u;
    req.serial = 9;
    req.issue_date = 2000;
    std::string text;
    EXPECT_TRUE(crypto::IssueCertificate(req, notary, &text));
    return text;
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
