#include "crypto/wipe.h"

#include <cstring>

namespace kx::crypto {

void SecureWipe(void* data, size_t size) {
    if (size == 0) return;
    std::memset(data, 0, size);
    // The barrier tells the compiler the zeroed memory is still read.
    __asm__ __volatile__("" : : "r"(data) : "memory");
}

}  // namespace kx::crypto
