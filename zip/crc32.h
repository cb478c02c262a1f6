// CRC-32 of ISO 3309 / IEEE 802.3 (the ZIP checksum), with running values:
// Crc32(0, data, n) is the checksum of data, and Crc32(Crc32(0, a), b) that
// of a followed by b.
#pragma once
#include <cstddef>
#include <cstdint>

namespace kx::zip {

uint32_t Crc32(uint32_t crc, const void* data, size_t length);

}  // namespace kx::zip
