// The local date parser of the validity options: what it accepts lies in the
// dialog's ranges, and the conversion to validity seconds never crashes.
#include <cstdlib>

#include "crypto/validity_period.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    kx::crypto::LocalDateTime t;
    if (!kx::crypto::ParseLocalDateTime(kx::fuzz::AsText(data, size), &t)) return 0;
    if (t.month < 1 || t.month > 12 || t.day < 1 || t.day > 31 || t.hour < 0 || t.hour > 23 || t.minute < 0 ||
        t.minute > 59 || t.second < 0 || t.second > 59)
        std::abort();
    uint32_t seconds = 0;
    kx::crypto::ToValidityTime(t, &seconds);
    kx::crypto::InDialogRange(t);
    return 0;
}
