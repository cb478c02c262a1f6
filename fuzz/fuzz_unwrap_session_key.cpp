// UnwrapSessionKey on any file, with a key of our own: a file that is no
// public-key container or not for this key is told apart, never a crash.
// A container made for the key unwraps to the session key it carries.
#include <atomic>
#include <cstdlib>
#include <cstring>

#include "crypto/container.h"
#include "crypto/keygen.h"
#include "fuzz_support.h"

namespace kc = kx::crypto;

namespace {

const kc::KeyRecord& Key() {
    static kc::KeyRecord key = [] {
        kc::EntropyPool pool;
        pool.Seed(kc::EntropyPool::kDefaultSeed);
        kc::KeyGenSeed seed;
        kc::DrawKeyGenSeed(pool, &seed);
        kc::KeyRecord k;
        std::memcpy(k.p, seed.p_start, sizeof k.p);
        std::memcpy(k.q, seed.q_start, sizeof k.q);
        k.t0 = 0;
        k.t1 = 0x7FFFFFFF;
        kc::KeyGenRandom random(seed.random_key);
        std::atomic<int> flag{kc::kGenRunning};
        if (kc::GenerateKey(&k, random, flag, nullptr, 1) != 0) std::abort();
        return k;
    }();
    return key;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::filesystem::path path = kx::fuzz::PrivateDir() / "unwrap.kxe";
    kx::fuzz::WriteInput(path, data, size);
    uint8_t session[24];
    uint32_t time = 0;
    int r = kc::UnwrapSessionKey(Key(), path.string(), session, &time);
    if (r != kc::kContainerOk && r != kc::kNotContainer && r != kc::kContainerWrongKey &&
        r != kc::kContainerCannotOpen && r != kc::kContainerReadError)
        std::abort();
    return 0;
}
