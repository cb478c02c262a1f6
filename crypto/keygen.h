// Key generation: two 512-bit primes p = 3 (mod 8) and q = 7 (mod 8) found
// by a random walk from start values, trial division and Miller-Rabin, and
// assembled into a key record with its CRT coefficients. The walk's steps
// and the Miller-Rabin bases come from a generator keyed by the entropy
// pool right after fresh system randomness was mixed into it.
//
// `KeyGenWorker` runs the search on its own thread and shares with the
// window (or the terminal) only the four-state abort flag and progress
// events, as the generation dialog needs.
#pragma once
#include <atomic>
#include <cstdint>
#include <functional>
#include <thread>

#include "crypto/entropy_pool.h"
#include "crypto/key_record.h"
#include "crypto/md5.h"

namespace kx::crypto {

// The abort flag's states.
enum KeyGenState : int { kGenRunning = 0, kGenAbortRequested = 1, kGenAborted = 2, kGenFinished = 3 };
constexpr int kKeyGenAborted = 600;  // GenerateKey's result when aborted

// Random words for the prime search: MD5 in counter mode over a 128-byte key.
// The MD5 state after the key is kept, so each 16 output bytes cost one
// compression of the counter block.
class KeyGenRandom {
public:
    explicit KeyGenRandom(const uint8_t key[EntropyPool::kPoolSize]);
    ~KeyGenRandom();
    uint32_t Word();
    uint32_t Draw15() { return Word() & 0x7FFF; }

private:
    Md5Context keyed_;
    uint64_t counter_ = 0;
    uint8_t block_[16];
    int used_ = 16;
};

// Draws from the pool what one generation needs: fresh system randomness is
// mixed in, p's start value is pool words 0-15 and q's 16-31, and the
// generator is keyed from the mixed pool, which is then stirred on.
struct KeyGenSeed {
    uint32_t p_start[16];
    uint32_t q_start[16];
    uint8_t random_key[EntropyPool::kPoolSize];
    ~KeyGenSeed();
};
void DrawKeyGenSeed(EntropyPool& pool, KeyGenSeed* seed);

// Fills p, q, c_p, c_q, n and the creation time (`now`) of `key` from the
// start values in key->p and key->q; key->t0/t1 are left as given. Returns
// 0, or kKeyGenAborted (flag set to 2) when the flag became non-zero.
// `progress_step` is called every 31st candidate and after each passed
// Miller-Rabin round.
int GenerateKey(KeyRecord* key, KeyGenRandom& random, std::atomic<int>& abort_flag,
                const std::function<void()>& progress_step, uint32_t now);

class KeyGenWorker {
public:
    struct Events {
        std::function<void(int low, int high)> range;  // progress range, set first
        std::function<void()> step;
        std::function<void(int)> position;
        std::function<void()> finished;  // posted unless aborted
    };
    // Starts the worker on `key` (start values, T0, T1 filled in).
    KeyGenWorker(const KeyRecord& key, const KeyGenSeed& seed, Events events, uint32_t now);
    ~KeyGenWorker();  // requests an abort if still running and joins
    KeyGenWorker(const KeyGenWorker&) = delete;
    KeyGenWorker& operator=(const KeyGenWorker&) = delete;

    // Sets the flag to 1 if it is still 0 (the dialog's Cancel answered Yes).
    void RequestAbort();
    // Waits until the worker has set the flag to 3.
    void Wait();
    int state() const { return abort_flag_.load(); }
    bool succeeded() const { return result_ == 0 && state() == kGenFinished; }
    // The generated key; valid once `succeeded()`.
    const KeyRecord& key() const { return key_; }
    KeyRecord& key() { return key_; }

private:
    void Run(uint32_t now);
    KeyRecord key_;
    KeyGenRandom random_;
    Events events_;
    std::atomic<int> abort_flag_{kGenRunning};
    int result_ = -1;
    std::thread thread_;
};

}  // namespace kx::crypto
