// The validity period of a new key: From and To as local date and time
// fields (the validity dialog, `kestrix keygen --from/--to`), converted to
// T0 and T1 in seconds since 1970 GMT.
#pragma once
#include <cstdint>
#include <ctime>
#include <string_view>

namespace kx::crypto {

struct LocalDateTime {
    int year = 1970, month = 1, day = 1, hour = 0, minute = 0, second = 0;
};

// The dialog's ranges: year 1970-2036, month 1-12, day 1-31, hour 0-23, minute and second 0-59.
bool InDialogRange(const LocalDateTime& t);
// Local time to seconds since 1970 GMT; false outside the ranges or before 1970.
bool ToValidityTime(const LocalDateTime& t, uint32_t* seconds);
LocalDateTime LocalFromTime(std::time_t t);
// From: now; To: the same moment five years later.
void DefaultValidity(std::time_t now, LocalDateTime* from, LocalDateTime* to);
// "YYYY-MM-DD", "YYYY-MM-DD HH:MM" or "YYYY-MM-DD HH:MM:SS" (also with "T").
bool ParseLocalDateTime(std::string_view text, LocalDateTime* t);

}  // namespace kx::crypto
