/*
 * Builds the two descriptions of the overwrite question, both with the same name, then a size and
 * a time to the minute.
 */
#include "app/operation/overwrite_logic.h"

#include <cstdio>
#include <ctime>
#include "platform/visible_text.h"

namespace kx::app {

OverwriteTexts FormatOverwriteQuestion(const std::string& name, uint64_t existingSize, int64_t existingTime,
                                       uint64_t entrySize, int year, int month, int day, int hour, int minute) {
    char when[64];
    std::time_t t = static_cast<std::time_t>(existingTime);
    std::tm tm{};
    localtime_r(&t, &tm);
    std::strftime(when, sizeof when, "%Y-%m-%d %H:%M", &tm);

    char entryWhen[64];
    // 71 gives 1971, 70 gives 2070 and 7 gives 2007; a count such as 107 also comes out as 2007.
    const int fullYear = year <= 70 ? 2000 + year : 1900 + year;
    // The entry's time is printed as given, with no zone conversion, unlike the disk file's.
    std::snprintf(entryWhen, sizeof entryWhen, "%04d-%02d-%02d %02d:%02d\n", fullYear, month, day, hour, minute);

    OverwriteTexts out;
    const std::string shown = platform::VisibleText(name);  // the entry's name, from the archive
    out.existing = shown + "\n" + std::to_string(existingSize) + " bytes  " + when;
    out.archived = shown + "\n" + std::to_string(entrySize) + " bytes  " + entryWhen;
    return out;
}

}  // namespace kx::app
