/*
 * Converts between local calendar fields and the 32-bit seconds of a key's validity.
 * ParseLocalDateTime and ToValidityTime both use InDialogRange as their gate and leave the output
 * untouched when they return false. LocalFromTime goes the other way and feeds DefaultValidity.
 */
#include "crypto/validity_period.h"

#include <cstdio>
#include <string>

namespace kx::crypto {

bool InDialogRange(const LocalDateTime& t) {
    return t.year >= 1970 && t.year <= 2036 && t.month >= 1 && t.month <= 12 && t.day >= 1 && t.day <= 31 &&
           t.hour >= 0 && t.hour <= 23 && t.minute >= 0 && t.minute <= 59 && t.second >= 0 && t.second <= 59;
}

bool ToValidityTime(const LocalDateTime& t, uint32_t* seconds) {
    if (!InDialogRange(t)) return false;
    std::tm tm{};
    tm.tm_year = t.year - 1900;
    tm.tm_mon = t.month - 1;
    tm.tm_mday = t.day;
    tm.tm_hour = t.hour;
    tm.tm_min = t.minute;
    tm.tm_sec = t.second;
    // With -1 mktime works out daylight saving for the date itself; 0 would put summer times an
    // hour off.
    tm.tm_isdst = -1;
    std::time_t v = std::mktime(&tm);
    // Midnight on 1 January 1970 east of Greenwich lies before the epoch; mktime's error value -1
    // ends here too.
    if (v < 0 || v > static_cast<std::time_t>(UINT32_MAX)) return false;
    *seconds = static_cast<uint32_t>(v);
    return true;
}

LocalDateTime LocalFromTime(std::time_t t) {
    std::tm tm{};
    localtime_r(&t, &tm);
    return {tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec};
}

void DefaultValidity(std::time_t now, LocalDateTime* from, LocalDateTime* to) {
    *from = LocalFromTime(now);
    *to = *from;
    // Only the year moves: 2024-02-29 gives 2029-02-29, which mktime later turns into 1 March.
    to->year += 5;
}

bool ParseLocalDateTime(std::string_view text, LocalDateTime* t) {
    std::string s(text);
    LocalDateTime v;
    char sep = 0, end = 0;
    int n = std::sscanf(s.c_str(), "%4d-%2d-%2d%c%2d:%2d:%2d%c", &v.year, &v.month, &v.day, &sep, &v.hour,
                        &v.minute, &v.second, &end);
    // A bare date stops at 3 fields, HH:MM gives 6 and HH:MM:SS 7; a character after the seconds
    // makes 8 and is refused.
    bool ok = n == 3 || ((n == 6 || n == 7) && (sep == ' ' || sep == 'T'));
    if (!ok || !InDialogRange(v)) return false;
    *t = v;
    return true;
}

}  // namespace kx::crypto
