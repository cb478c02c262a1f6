// Overwrites secrets (pass phrases, DES keys, session keys, private key
// words) once they are used, in a way the compiler may not drop.
#pragma once
#include <cstddef>
#include <string>

namespace kx::crypto {

void SecureWipe(void* data, size_t size);
inline void SecureWipe(std::string* s) {
    SecureWipe(s->data(), s->size());
    s->clear();
}

}  // namespace kx::crypto
