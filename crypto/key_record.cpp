#include "crypto/key_record.h"

#include <cstddef>

namespace kx::crypto {

void WipeKeyRecord(KeyRecord& key) {
    volatile uint8_t* p = reinterpret_cast<volatile uint8_t*>(&key);
    for (std::size_t i = 0; i < sizeof key; ++i) p[i] = 0;
}

}  // namespace kx::crypto
