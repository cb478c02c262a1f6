// Prime search and key assembly. Each candidate is the previous one plus a
// fresh 15-bit draw in every word (no carry between words), with the top
// two bits and the low bit forced; it must have the wanted residue mod 8,
// survive trial division by the primes below 2000 and then five
// Miller-Rabin rounds. Trial division comes first because it rejects most
// candidates for a fraction of one modular exponentiation.
#include "crypto/keygen.h"

#include <cstring>

#include "crypto/byte_order.h"
#include "crypto/loong.h"
#include "crypto/md5.h"
#include "crypto/wipe.h"

namespace kx::crypto {
namespace {

constexpr int kRounds = 5;

// The 303 primes below 2000, grouped so that each group's product fits in
// 32 bits: one remainder of the candidate by the product, then the primes'
// remainders of that word, costs a third of the multi-word divisions.
struct SmallPrimes {
    uint32_t p[303];
    int count = 0;
    struct Group { uint32_t product; int first, size; };
    Group groups[303];
    int group_count = 0;
    SmallPrimes() {
        for (uint32_t v = 2; v < 2000; ++v) {
            bool prime = true;
            for (int i = 0; i < count && p[i] * p[i] <= v; ++i)
                if (v % p[i] == 0) { prime = false; break; }
            if (prime) p[count++] = v;
        }
        for (int i = 0; i < count;) {
            Group g{1, i, 0};
            while (i < count && uint64_t(g.product) * p[i] <= UINT32_MAX) {
                g.product *= p[i++];
                ++g.size;
            }
            groups[group_count++] = g;
        }
    }
};
const SmallPrimes kSmallPrimes;

bool Aborted(std::atomic<int>& flag) {
    if (flag.load() == kGenRunning) return false;
    flag.store(kGenAborted);
    return true;
}

bool PassesTrialDivision(const uint32_t* c) {
    for (int g = 0; g < kSmallPrimes.group_count; ++g) {
        const SmallPrimes::Group& group = kSmallPrimes.groups[g];
        uint32_t r = loongmodword(kPrimeWords, c, group.product);
        for (int i = group.first; i < group.first + group.size; ++i)
            if (r % kSmallPrimes.p[i] == 0) return false;
    }
    return true;
}

// One Miller-Rabin round with a random base below the candidate.
bool MillerRabinRound(const uint32_t* c, const uint32_t* c_minus_1, const uint32_t* d, int s, KeyGenRandom& random) {
    uint32_t base[kPrimeWords], x[kPrimeWords], product[2 * kPrimeWords];
    for (uint32_t& w : base) w = random.Word();
    base[kPrimeWords - 1] &= 0x7FFFFFFF;  // the candidate's top bit is set, so base < candidate
    loongexpmod(kPrimeWords, c, base, kPrimeWords, d, x);
    if (loongeqone(kPrimeWords, x) || loongcmp(kPrimeWords, x, kPrimeWords, c_minus_1) == 0) return true;
    for (int i = 1; i < s; ++i) {
        loongmulmod(kPrimeWords, c, x, x, x, product);
        if (loongcmp(kPrimeWords, x, kPrimeWords, c_minus_1) == 0) return true;
        if (loongeqone(kPrimeWords, x)) return false;
    }
    return false;
}

// Walks `c` to the next probable prime = r (mod 8); 0 or kKeyGenAborted.
int SearchPrime(uint32_t* c, uint32_t r, KeyGenRandom& random, std::atomic<int>& flag,
                const std::function<void()>& step) {
    for (uint32_t candidates = 1;; ++candidates) {
        if (Aborted(flag)) return kKeyGenAborted;
        if (candidates % 31 == 0 && step) step();
        for (int w = 0; w < kPrimeWords; ++w) c[w] += random.Draw15();
        c[kPrimeWords - 1] |= 0xC0000000;
        c[0] |= 1;
        if ((c[0] & 7) != r) continue;
        if (!PassesTrialDivision(c)) continue;

        uint32_t c_minus_1[kPrimeWords], d[kPrimeWords];
        loongcopy(kPrimeWords, c, c_minus_1);
        c_minus_1[0] -= 1;  // the low bit is set: no borrow
        loongcopy(kPrimeWords, c_minus_1, d);
        int s = loongstriptwos(kPrimeWords, d);
        bool prime = true;
        for (int round = 0; round < kRounds && prime; ++round) {
            prime = MillerRabinRound(c, c_minus_1, d, s, random);
            if (!prime) break;
            if (Aborted(flag)) return kKeyGenAborted;
            if (step) step();
        }
        if (prime) return 0;
    }
}

}  // namespace

KeyGenRandom::KeyGenRandom(const uint8_t key[EntropyPool::kPoolSize]) {
    Md5Init(keyed_);
    Md5Update(keyed_, key, EntropyPool::kPoolSize);
}

KeyGenRandom::~KeyGenRandom() {
    SecureWipe(&keyed_, sizeof keyed_);
    SecureWipe(block_, sizeof block_);
}

uint32_t KeyGenRandom::Word() {
    if (used_ == 16) {
        uint8_t count[8];
        PutLe32(count, static_cast<uint32_t>(counter_));
        PutLe32(count + 4, static_cast<uint32_t>(counter_ >> 32));
        ++counter_;
        Md5Context ctx = keyed_;
        Md5Update(ctx, count, sizeof count);
        Md5Final(ctx, block_);
        used_ = 0;
    }
    uint32_t w = GetLe32(block_ + used_);
    used_ += 4;
    return w;
}

KeyGenSeed::~KeyGenSeed() { SecureWipe(this, sizeof *this); }

void DrawKeyGenSeed(EntropyPool& pool, KeyGenSeed* seed) {
    pool.set_ready(false);
    pool.MixSystemRandom();
    const uint8_t* b = pool.bytes();
    for (int i = 0; i < 16; ++i) {
        seed->p_start[i] = GetLe32(b + 4 * i);
        seed->q_start[i] = GetLe32(b + 64 + 4 * i);
    }
    // The generator's key is the pool after one full round of stirring, so
    // it is not the start values themselves; the stirring also moves the
    // pool on for the next consumer.
    for (int i = 0; i < 8; ++i) pool.Stir();
    std::memcpy(seed->random_key, pool.bytes(), sizeof seed->random_key);
    for (int i = 0; i < 8; ++i) pool.Stir();
    pool.set_ready(true);
}

int GenerateKey(KeyRecord* key, KeyGenRandom& random, std::atomic<int>& abort_flag,
                const std::function<void()>& progress_step, uint32_t now) {
    const StackBurnGuard burn;  // the primes' tests leave their numbers behind
    int r = SearchPrime(key->p, 3, random, abort_flag, progress_step);
    if (r != 0) return r;
    for (;;) {
        do {
            r = SearchPrime(key->q, 7, random, abort_flag, progress_step);
            if (r != 0) return r;
        } while ((key->p[15] >> 16) == (key->q[15] >> 16));

        // p and q with one spare word each, as loongxgcd wants.
        SecretWords<17> p, q, g, u, v;
        loongcopy(kPrimeWords, key->p, p);
        loongcopy(kPrimeWords, key->q, q);
        loongxgcd(17, p, q, g, u, v);
        bool coprime = loongeqone(17, g);
        if (coprime) {
            loongmul(kPrimeWords, key->p, key->q, key->n);
            // c_p = q * (q^-1 mod p) and c_q = p * (p^-1 mod q): both below n already.
            SecretWords<32> product;
            loongzero(34, key->c_p);
            loongzero(34, key->c_q);
            loongmul(kPrimeWords, key->q, v, product);
            loongcopy(32, product, key->c_p);
            loongmul(kPrimeWords, key->p, u, product);
            loongcopy(32, product, key->c_q);
        }
        if (coprime) break;
        r = SearchPrime(key->p, 3, random, abort_flag, progress_step);
        if (r != 0) return r;
    }
    key->creation_time = now;
    key->reserved = 0;
    return 0;
}

KeyGenWorker::KeyGenWorker(const KeyRecord& key, const KeyGenSeed& seed, Events events, uint32_t now)
    : key_(key), random_(seed.random_key), events_(std::move(events)), thread_([this, now] { Run(now); }) {}

KeyGenWorker::~KeyGenWorker() {
    RequestAbort();
    Wait();
}

void KeyGenWorker::Run(uint32_t now) {
    if (events_.range) events_.range(0, 100);
    result_ = GenerateKey(&key_, random_, abort_flag_, events_.step, now);
    if (result_ == 0 && events_.finished) events_.finished();
    abort_flag_.store(kGenFinished);
    if (events_.position) events_.position(99);
}

void KeyGenWorker::RequestAbort() {
    int expected = kGenRunning;
    abort_flag_.compare_exchange_strong(expected, kGenAbortRequested);
}

void KeyGenWorker::Wait() {
    if (thread_.joinable()) thread_.join();
}

}  // namespace kx::crypto
