// Signing keys for tests, from primes that scheme_keys.py finds with
// Python's integers (until keys come from key generation).
#pragma once
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "crypto/key_record.h"
#include "loong_testutil.h"
#include "support/testsupport.h"

namespace kx::test {

// Runs a Python script for the requested number of keys and turns its output into key records.
// Each key arrives as five hexadecimal numbers, the primes, their coefficients and the modulus,
// while the dates come from the caller and are the same for all keys of a call.
inline std::vector<crypto::KeyRecord> TestKeys(int seed, int count, uint32_t t0, uint32_t t1) {
    auto script = SourceDir() / "tests/crypto/scheme_keys.py";
    auto result = RunCommand({"python3", script.string(), std::to_string(seed), std::to_string(count)});
    EXPECT_EQ(result.exit_code, 0) << result.output;
    std::vector<crypto::KeyRecord> keys;
    std::istringstream in(result.output);
    std::string p, q, cp, cq, n;
    // An incomplete last group ends the loop without adding a key, and the count check below then
    // reports it.
    while (in >> p >> q >> cp >> cq >> n) {
        crypto::KeyRecord k;
        auto put = [](const std::string& hex, uint32_t* out, int words) {
            // WordsFromHex pads short numbers with zero words, so the copy fills the whole field.
            auto w = WordsFromHex(hex, words);
            std::copy(w.begin(), w.end(), out);
        };
        put(p, k.p, crypto::kPrimeWords);
        put(q, k.q, crypto::kPrimeWords);
        put(cp, k.c_p, crypto::kCoefficientWords);
        put(cq, k.c_q, crypto::kCoefficientWords);
        put(n, k.n, crypto::kModulusWords);
        k.t0 = t0;
        k.t1 = t1;
        keys.push_back(k);
    }
    EXPECT_EQ(int(keys.size()), count);
    return keys;
}

// A key valid from 2001 to 2099.
inline crypto::KeyRecord CurrentTestKey(int seed = 1) { return TestKeys(seed, 1, 978307200u, 4102444800u)[0]; }

}  // namespace kx::test
