/*
 * Splits a time into calendar fields, in GMT or in the local time zone, and has strftime write
 * them. Text that does not fit the 128-byte buffer comes back as an empty string.
 */
#include "crypto/time_text.h"

#include <ctime>

namespace kx::crypto {
namespace {

std::string Format(const std::tm& tm, const char* format) {
    char buf[128];
    size_t n = std::strftime(buf, sizeof buf, format, &tm);
    return std::string(buf, n);
}

}  // namespace

std::string GmtText(uint32_t t, const char* format) {
    std::time_t tt = static_cast<std::time_t>(t);
    std::tm tm{};
    gmtime_r(&tt, &tm);
    return Format(tm, format);
}

std::string LocalText(uint32_t t, const char* format) {
    std::time_t tt = static_cast<std::time_t>(t);
    std::tm tm{};
    localtime_r(&tt, &tm);
    return Format(tm, format);
}

}  // namespace kx::crypto
