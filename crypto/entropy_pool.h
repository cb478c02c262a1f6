// The entropy pool: 128 random bytes kept for the whole run. It is seeded
// from the saved text "bigrandstr", fed with the fields of every window
// message through a 131-word event ring, stirred with MD5 when the program
// is idle, and saved back at exit. Key generation and session keys read it.
//
// Besides what the program feeds it, the pool takes 128 bytes from the
// operating system's random source when it is seeded and right before every
// consumer draws from it (`MixSystemRandom`), so a key made soon after a
// fresh install or from the command line does not come from a state anyone
// could recompute from the saved seed and the clock.
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace kx::crypto {

// Fills the buffer from the system's random source; false when it fails.
using SystemRandom = std::function<bool(uint8_t* out, size_t size)>;
bool GetSystemRandom(uint8_t* out, size_t size);  // getrandom(2)

class EntropyPool {
public:
    static constexpr size_t kPoolSize = 128;
    static constexpr int kRingSize = 131;
    static constexpr int kFieldsPerMessage = 7;
    static const char kDefaultSeed[];  // 64 characters, for a missing "bigrandstr"

    explicit EntropyPool(SystemRandom system_random = GetSystemRandom);

    // Pool block k := MD5 of seed characters 16k .. 32k-1 (cut at the end),
    // then the system random source is mixed in; sets the ready flag.
    void Seed(std::string_view seed);
    // Adds the seven message fields (window, message, first and second
    // parameter, time, cursor x, cursor y) to the event ring.
    void Feed(const uint32_t fields[kFieldsPerMessage]);
    // One stirring step: 16 pool bytes and 4 ring words through MD5.
    void Stir();
    // The idle pass: stirs once when at least 4 ring words are unconsumed
    // and the pool is ready; true when it is ready and 4 or more are still left.
    bool IdleStir();
    // Hashes every block with the whole ring and returns the 256-digit text.
    std::string Save();
    // XORs 128 bytes of the system random source into the pool (nothing
    // when the source fails). Consumers call it right before they draw.
    void MixSystemRandom();

    // Consumers read and rewrite the bytes directly, clearing the ready flag
    // meanwhile so that idle stirring waits.
    uint8_t* bytes() { return pool_.data(); }
    const uint8_t* bytes() const { return pool_.data(); }
    bool ready() const { return ready_; }
    void set_ready(bool ready) { ready_ = ready; }
    int unconsumed() const { return unconsumed_; }

private:
    SystemRandom system_random_;
    std::array<uint8_t, kPoolSize> pool_{};
    std::array<uint32_t, kRingSize> ring_{};
    bool ready_ = false;
    int write_pos_ = 0;
    int unconsumed_ = 0;
    int pool_cursor_ = 0;
    int ring_cursor_ = 0;
};

// The program's one pool.
EntropyPool& ProgramPool();

}  // namespace kx::crypto
