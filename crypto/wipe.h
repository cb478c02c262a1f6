// Overwrites secrets (pass phrases, DES keys, session keys, private key
// words) once they are used, in a way the compiler may not drop.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

namespace kx::crypto {

void SecureWipe(void* data, size_t size);
inline void SecureWipe(std::string* s) {
    SecureWipe(s->data(), s->size());
    s->clear();
}

// Overwrites the stack below the caller's frame, where the routines it has
// called left their temporaries (the loong routines' scratch numbers):
// called by whoever held a key once it has done with it.
void BurnStack();
// Burns the stack on every way out of the scope it stands in.
struct StackBurnGuard {
    StackBurnGuard() = default;
    StackBurnGuard(const StackBurnGuard&) = delete;
    StackBurnGuard& operator=(const StackBurnGuard&) = delete;
    ~StackBurnGuard() { BurnStack(); }
};

// A stack array for key material in temporaries: zeroed when made, wiped
// when it goes out of scope, so that no path out of a function leaves it
// behind. It stands wherever its element pointer does.
template <typename T, size_t N>
class SecretArray {
public:
    SecretArray() = default;
    ~SecretArray() { SecureWipe(items_, sizeof items_); }
    SecretArray(const SecretArray&) = delete;
    SecretArray& operator=(const SecretArray&) = delete;

    operator T*() { return items_; }
    operator const T*() const { return items_; }
    T* data() { return items_; }
    static constexpr size_t size() { return N; }
    static constexpr size_t bytes() { return sizeof(T) * N; }

private:
    T items_[N] = {};
};

template <size_t N>
using SecretWords = SecretArray<uint32_t, N>;
template <size_t N>
using SecretBytes = SecretArray<uint8_t, N>;

}  // namespace kx::crypto
