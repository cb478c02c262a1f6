// The writer's first stage: the caller's options record becomes the run's
// settings, archive name and list of names.
#include <algorithm>
#include <cctype>
#include <cstring>

#include "zip/records.h"
#include "zip/writer_state.h"

namespace kx::zip {
namespace {

// The before-date: MMDDYY as a DOS date-time at midnight.
bool ParseDate(const std::string& text, uint32_t& dos) {
    // Digits past the sixth character are ignored; the check below also means std::stoi cannot
    // throw.
    if (text.size() < 6) return false;
    for (int i = 0; i < 6; ++i)
        if (!std::isdigit(static_cast<unsigned char>(text[static_cast<size_t>(i)]))) return false;
    int month = std::stoi(text.substr(0, 2)), day = std::stoi(text.substr(2, 2)), year = std::stoi(text.substr(4, 2));
    if (month < 1 || month > 12 || day < 1 || day > 31) return false;
    // Two-digit years 80 to 99 fall in 1980-1999, and 00 to 79 in 2000-2079.
    year += year > 79 ? 1900 : 2000;
    if (year < 1980) {
        year = 1980;
        month = 1;
        day = 1;
    }
    // The date fills the high half and the zero low half is midnight: "031524" gives (44 << 9) |
    // (3 << 5) | 15 = 0x586F, so 0x586F0000.
    dos = static_cast<uint32_t>(((year - 1980) << 9) | (month << 5) | day) << 16;
    return true;
}

}  // namespace

ZipOptions ZipDefaultOptions() { return ZipOptions{}; }

// Checks run in order and the first failure ends the stage through run.Error, leaving the later
// settings unfilled; RunStages then goes no further.
int ParseOptions(WriterRun& run) {
    const ZipOptions& o = run.options;
    WriterSettings& s = run.settings;
    // A level character outside '0' to '9' is no error but falls back to 6.
    s.level = o.level >= '0' && o.level <= '9' ? o.level - '0' : 6;
    switch (o.method) {
        case ZipMethod::kDeflate: s.method = kMethodDeflated; break;
        case ZipMethod::kBzip2: s.method = kMethodBzip2; break;
        case ZipMethod::kLzma: s.method = kMethodLzma; break;
        case ZipMethod::kZstd: s.method = kMethodZstd; break;
    }
    // Each flag counts as 0 or 1 whatever its nonzero value, so update = 5 alone passes, while
    // update with freshen sums to 2 and is refused. With none set the action is add.
    if ((o.delete_entries != 0) + (o.freshen != 0) + (o.update != 0) > 1)
        return run.Error(kZipBadArguments, "specify just one action");
    s.action = o.delete_entries ? WriterAction::kDelete
               : o.freshen      ? WriterAction::kFreshen
               : o.update       ? WriterAction::kUpdate
                                : WriterAction::kAdd;
    s.folder_entries = !o.no_folder_entries;
    s.grow = o.grow;
    s.junk_paths = o.junk_paths;
    s.junk_prefix = o.junk_prefix;
    s.dos_names = o.dos_names;
    s.line_ends = o.line_ends;
    s.move = o.move;
    s.latest_time = o.latest_time;
    s.noisy = !o.quiet;
    s.recurse = o.recurse;
    s.system_hidden = o.system_hidden;
    s.verbose = o.verbose ? 1 : 0;
    // No volume labels on this platform, and the writer stores no extra
    // fields of its own: volume_label and no_extra_fields change nothing.
    if (o.before_date) {
        // The length is bounded by the array because a caller may fill all eight characters and
        // leave no NUL.
        if (!ParseDate(std::string(o.date, strnlen(o.date, sizeof o.date)), s.before_date))
            return run.Error(kZipBadArguments, "invalid date entered for -t option");
        s.before_date_set = true;
    }
    s.encryption = o.encryption;
    // The strength stays 0 for the traditional cipher as well as for no encryption, so
    // s.encryption must tell those two apart.
    s.aes_strength = static_cast<uint8_t>(o.encryption == ZipEncryption::kAes128   ? 1
                     : o.encryption == ZipEncryption::kAes192 ? 2
                     : o.encryption == ZipEncryption::kAes256 ? 3
                                                               : 0);
    s.aes_crc = o.aes_crc != 0;
    if (s.encryption != ZipEncryption::kNone) {
        // An empty password is refused just like a null one.
        if (!o.password || !*o.password) return run.Error(kZipBadArguments, "encryption needs a password");
        s.password = o.password;
    }
    if (!o.archive_path) return run.Error(kZipBadArguments, "no zip file name given");
    run.archive = o.archive_path;
    // Only the archive's path has its backslashes turned; the names below are passed on as given.
    std::replace(run.archive.begin(), run.archive.end(), '\\', '/');
    // The list ends at name_count or at the first null pointer, whichever comes first; a null
    // `names` gives an empty list, not an error.
    for (int i = 0; i < o.name_count && o.names && o.names[i]; ++i) run.names.emplace_back(o.names[i]);
    return 0;
}

}  // namespace kx::zip
