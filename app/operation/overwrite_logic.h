// The two texts of the "Confirm File Overwrite" question: the file on disk
// and the archived entry that would replace it.
#pragma once
#include <cstdint>
#include <string>

namespace kx::app {

struct OverwriteTexts {
    std::string existing;  // under "Replace Existing File:"
    std::string archived;  // under "with Archived File:"
};

// `existingTime` in seconds since 1970, shown in local time; the entry's
// year is two-digit (70 or less is 20xx).
OverwriteTexts FormatOverwriteQuestion(const std::string& name, uint64_t existingSize, int64_t existingTime,
                                       uint64_t entrySize, int year, int month, int day, int hour, int minute);

}  // namespace kx::app
