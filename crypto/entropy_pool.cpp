// Entropy pool arithmetic: ring words wrap modulo 2^32, cursors wrap at the
// pool and ring sizes. The ring cursor advances by 16 per stir although only
// 4 words are taken, so successive stirs sample the ring sparsely and cover
// all of it over 131 stirs.
#include "crypto/entropy_pool.h"

#include <cstdio>
#include <sys/random.h>

#include "crypto/byte_order.h"
#include "crypto/md5.h"
#include "crypto/wipe.h"

namespace kx::crypto {
const char EntropyPool::kDefaultSeed[] = "Kestrix entropy seed: 5c1e0b7a93d2f4866a1e2d9c0b7f3a5e4d6c8b0a17";

bool GetSystemRandom(uint8_t* out, size_t size) {
    // getrandom may deliver fewer bytes than asked, so the loop goes on from where it stopped; on
    // a negative result the buffer can be left partly filled.
    while (size > 0) {
        ssize_t got = getrandom(out, size, 0);
        if (got < 0) return false;
        out += got;
        size -= static_cast<size_t>(got);
    }
    return true;
}

EntropyPool::EntropyPool(SystemRandom system_random) : system_random_(std::move(system_random)) {}

void EntropyPool::Seed(std::string_view seed) {
    // Block k hashes up to 16k + 16 characters from position 16k. With a 64-character seed, k = 1
    // takes characters 16 to 47, k = 3 is cut to 48 to 63, and blocks 4 to 7 hash no characters.
    for (size_t k = 0; k < 8; ++k) {
        size_t start = 16 * k;
        std::string_view part = start < seed.size() ? seed.substr(start, 16 * k + 16) : std::string_view();
        Md5(part.data(), part.size(), pool_.data() + 16 * k);
    }
    MixSystemRandom();
    ready_ = true;
}

void EntropyPool::Feed(const uint32_t fields[kFieldsPerMessage]) {
    for (int i = 0; i < kFieldsPerMessage; ++i) {
        // Adding instead of storing lets a word keep the influence of earlier messages once the
        // cursor has come round.
        ring_[write_pos_] += fields[i];
        write_pos_ = (write_pos_ + 1) % kRingSize;
    }
    unconsumed_ = std::min(unconsumed_ + kFieldsPerMessage, kRingSize);
}

void EntropyPool::Stir() {
    SecretBytes<16 + 16> input;
    for (int i = 0; i < 16; ++i) input[i] = pool_[(pool_cursor_ + i) % kPoolSize];
    for (int j = 0; j < 4; ++j) PutLe32(input + 16 + 4 * j, ring_[(ring_cursor_ + j) % kRingSize]);
    SecretBytes<16> digest;
    Md5(input, input.bytes(), digest);
    for (int i = 0; i < 16; ++i) pool_[(pool_cursor_ + i) % kPoolSize] = digest[i];
    pool_cursor_ = (pool_cursor_ + 16) % kPoolSize;
    ring_cursor_ = (ring_cursor_ + 16) % kRingSize;
}

bool EntropyPool::IdleStir() {
    // One message adds 7 words: one stir leaves 3, too few for another. A second message makes 10,
    // enough for two more.
    if (unconsumed_ >= 4 && ready_) {
        Stir();
        unconsumed_ -= 4;
    }
    return ready_ && unconsumed_ >= 4;  // unready: stirring waits, so no busy idle loop
}

std::string EntropyPool::Save() {
    uint8_t ring_bytes[kRingSize * 4];
    for (int j = 0; j < kRingSize; ++j) PutLe32(ring_bytes + 4 * j, ring_[j]);
    // The digests overwrite the pool blocks, so saving also changes the running state, and the
    // text shows the pool as it is afterwards.
    for (size_t b = 0; b < 8; ++b) {
        Md5Context ctx;
        Md5Init(ctx);
        Md5Update(ctx, pool_.data() + 16 * b, 16);
        Md5Update(ctx, ring_bytes, sizeof ring_bytes);
        Md5Final(ctx, pool_.data() + 16 * b);
    }
    std::string text;
    char hex[3];
    for (uint8_t byte : pool_) {
        std::snprintf(hex, sizeof hex, "%02X", byte);
        text += hex;
    }
    return text;
}

void EntropyPool::MixSystemRandom() {
    SecretBytes<kPoolSize> fresh;
    if (system_random_ && system_random_(fresh, fresh.bytes()))
        for (size_t i = 0; i < kPoolSize; ++i) pool_[i] ^= fresh[i];
}

EntropyPool& ProgramPool() {
    static EntropyPool pool;
    return pool;
}

}  // namespace kx::crypto
