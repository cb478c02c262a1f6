// The entropy pool against an independent Python model of its arithmetic
// (seeding, the event ring, stirring, saving), its idle accounting, and the
// system randomness mixed in at seeding.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <sstream>

#include "crypto/entropy_pool.h"
#include "support/testsupport.h"

namespace kx::crypto {
namespace {

// A source that contributes nothing, so the pool follows the stored seed alone.
bool NoSystemRandom(uint8_t* out, size_t size) {
    std::memset(out, 0, size);
    return true;
}

std::string Hex(const uint8_t* p, size_t n) {
    std::string s;
    char b[3];
    for (size_t i = 0; i < n; ++i) {
        std::snprintf(b, sizeof b, "%02X", p[i]);
        s += b;
    }
    return s;
}

// The pool as a Python model: argv = seed, then "F a b c d e f g" (feed) and "S" (stir) steps.
const char kPoolModel[] = R"(
import hashlib, struct, sys
seed = sys.argv[1]
pool = bytearray()
for k in range(8):
    pool += hashlib.md5(seed[16*k:16*k + 16*k + 16].encode('latin-1')).digest()
ring = [0]*131; wp = 0; pc = 0; rc = 0
for step in sys.argv[2:]:
    f = step.split()
    if f[0] == 'F':
        for v in f[1:]:
            ring[wp] = (ring[wp] + int(v)) % 2**32; wp = (wp + 1) % 131
    else:
        data = bytes(pool[(pc+i) % 128] for i in range(16)) + b''.join(struct.pack('<I', ring[(rc+j) % 131]) for j in range(4))
        d = hashlib.md5(data).digest()
        for i in range(16): pool[(pc+i) % 128] = d[i]
        pc = (pc + 16) % 128; rc = (rc + 16) % 131
print(pool.hex().upper())
rb = b''.join(struct.pack('<I', w) for w in ring)
for b in range(8):
    pool[16*b:16*b+16] = hashlib.md5(bytes(pool[16*b:16*b+16]) + rb).digest()
print(pool.hex().upper())
)";

TEST(EntropyPoolPeer, SeedFeedStirAndSaveMatchAPythonModel) {
    std::mt19937 rng(8);
    std::string seed;
    for (int i = 0; i < 256; ++i) seed += "0123456789ABCDEF"[rng() % 16];
    const std::string seeds[] = {seed, "short seed", "", EntropyPool::kDefaultSeed};
    for (const std::string& s : seeds) {
        EntropyPool pool(NoSystemRandom);
        pool.Seed(s);
        std::vector<std::string> args = {s};
        // Enough messages and stirs that both cursors wrap.
        for (int m = 0; m < 40; ++m) {
            uint32_t fields[7];
            std::string step = "F";
            for (uint32_t& f : fields) {
                f = static_cast<uint32_t>(rng());
                step += " " + std::to_string(f);
            }
            pool.Feed(fields);
            args.push_back(step);
            if (m % 3 == 0) {
                pool.Stir();
                args.push_back("S");
            }
        }
        std::string stirred = Hex(pool.bytes(), 128);
        std::string saved = pool.Save();
        test::CommandResult py = test::RunPython(kPoolModel, args);
        ASSERT_EQ(py.exit_code, 0) << py.output;
        EXPECT_EQ(py.output, stirred + "\n" + saved + "\n") << "seed '" << s << "'";
        EXPECT_EQ(saved.size(), 256u);
    }
}

TEST(EntropyPool, IdlePassStirsOnlyWhileFourRingWordsAreUnconsumed) {
    EntropyPool pool(NoSystemRandom);
    const uint32_t fields[7] = {1, 2, 3, 4, 5, 6, 7};
    pool.Feed(fields);
    EXPECT_FALSE(pool.IdleStir());  // not ready yet: nothing stirred
    EXPECT_EQ(pool.unconsumed(), 7);
    pool.Seed("");
    std::string before = Hex(pool.bytes(), 128);
    EXPECT_FALSE(pool.IdleStir());  // stirs once, 3 left: no more idle time wanted
    EXPECT_EQ(pool.unconsumed(), 3);
    EXPECT_NE(Hex(pool.bytes(), 128), before);
    for (int i = 0; i < 30; ++i) pool.Feed(fields);
    EXPECT_EQ(pool.unconsumed(), 131);
    EXPECT_TRUE(pool.IdleStir());
    pool.set_ready(false);  // a consumer is rewriting the pool
    EXPECT_EQ(pool.unconsumed(), 127);
    pool.IdleStir();
    EXPECT_EQ(pool.unconsumed(), 127);
}

TEST(EntropyPool, SeedingMixesInSystemRandomness) {
    EntropyPool a, b, fixed1(NoSystemRandom), fixed2(NoSystemRandom);
    a.Seed(EntropyPool::kDefaultSeed);
    b.Seed(EntropyPool::kDefaultSeed);
    fixed1.Seed(EntropyPool::kDefaultSeed);
    fixed2.Seed(EntropyPool::kDefaultSeed);
    EXPECT_NE(Hex(a.bytes(), 128), Hex(b.bytes(), 128));
    EXPECT_EQ(Hex(fixed1.bytes(), 128), Hex(fixed2.bytes(), 128));
    EXPECT_EQ(std::strlen(EntropyPool::kDefaultSeed), 64u);
}

}  // namespace
}  // namespace kx::crypto
