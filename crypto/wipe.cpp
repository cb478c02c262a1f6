#include "crypto/wipe.h"

#include <cstring>

namespace kx::crypto {

void SecureWipe(void* data, size_t size) {
    if (size == 0) return;
    std::memset(data, 0, size);
    // The barrier tells the compiler the zeroed memory is still read.
    __asm__ __volatile__("" : : "r"(data) : "memory");
}

__attribute__((noinline)) void BurnStack() {
    // Deeper than the deepest chain of the loong routines' frames under a
    // key's routines (an exponentiation modulo a prime: about 7 KiB).
    unsigned char area[8192];
    SecureWipe(area, sizeof area);
}

}  // namespace kx::crypto
