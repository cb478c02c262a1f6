// Signature times (32-bit seconds since 1970 GMT) as display text.
#pragma once
#include <cstdint>
#include <string>

namespace kx::crypto {

constexpr char kGmtDateFormat[] = "%b %d, %Y %H:%M:%S GMT";

std::string GmtText(uint32_t t, const char* format = kGmtDateFormat);
std::string LocalText(uint32_t t, const char* format);

}  // namespace kx::crypto
