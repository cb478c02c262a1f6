/*
 * Builds the table behind the archive list, formats its columns and widens a selection to what
 * lies below its folders. Adding an entry splits its name into path, name and extension and
 * updates the running totals and the installer candidate in the same step. A folder entry is one
 * whose name ends in "/", so it is stored with an empty name and a path; the shown name and the
 * widening of a selection both rely on that form.
 */
#include "app/listing/list_entries.h"

#include "app/checkout/setup_program.h"

#include <cstdio>
#include <string_view>
#include <unordered_set>
#include <strings.h>

namespace kx::app {

int32_t CompressionRatio(uint64_t size, uint64_t packed) {
    if (size == 0) return 0;
    // For example, size 200 and packed 50 give 5001 / 200 = 25, so 75. Size 10 and packed 12 give
    // 1201 / 10 = 120, so -20; the signed cast is what allows that.
    return int32_t(100 - static_cast<int64_t>((packed * 100 + 1) / size));
}

std::string FormatEntryDate(const ListEntry& e) {
    char buf[48];
    std::snprintf(buf, sizeof buf, "%4d-%02d-%02d %02d:%02d", e.year, e.month, e.day, e.hour, e.minute);
    return buf;
}

std::string FormatRatio(const ListEntry& e) {
    char buf[24];
    std::snprintf(buf, sizeof buf, "%2d%%", int(CompressionRatio(e.size, e.packed)));
    return buf;
}

std::string EntryFullName(const ListEntry& e) { return e.path + e.name; }

std::string EntryShownName(const ListEntry& e) {
    if (!e.name.empty() || e.path.empty()) return e.name;
    // "docs/sub/" loses its last slash and is cut after the remaining one, giving "sub". For
    // "docs/" no slash remains, and npos + 1 wraps to 0, which keeps all of "docs".
    const std::string folder = e.path.substr(0, e.path.size() - 1);
    return folder.substr(folder.rfind('/') + 1);
}

static std::string_view Trim(std::string_view s) {
    const char* ws = " \t\r\n";
    size_t b = s.find_first_not_of(ws);
    if (b == std::string_view::npos) return {};
    return s.substr(b, s.find_last_not_of(ws) - b + 1);
}

size_t EntryTable::Add(std::string_view name, uint64_t size, uint64_t packed, uint16_t month, uint16_t day,
                       uint16_t year, uint16_t hour, uint16_t minute) {
    std::string_view trimmed = Trim(name);
    if (IsSetupProgramName(trimmed)) {
        hasInstaller_ = true;
        // The shortest matching name wins, and the first one among equal lengths. Trimming serves
        // this test only; the entry below keeps its name untrimmed.
        if (trimmed.size() < bestInstallerLength_) {
            installerEntryName_ = std::string(trimmed);
            bestInstallerLength_ = trimmed.size();
        }
    }

    ListEntry e;
    // "docs/a.tar.gz" splits into "docs/", "a.tar.gz" and ".gz". Path and name joined always give
    // back the original name.
    size_t slash = name.rfind('/');
    size_t nameStart = slash == std::string_view::npos ? 0 : slash + 1;
    e.name = std::string(name.substr(nameStart));
    e.path = std::string(name.substr(0, nameStart));
    size_t dot = e.name.rfind('.');
    e.extension = dot == std::string::npos ? "." : e.name.substr(dot);
    e.size = size;
    e.packed = packed;
    e.month = month;
    e.day = day;
    e.year = year;
    e.hour = hour;
    e.minute = minute;
    entries_.push_back(std::move(e));
    totalPacked_ += packed;
    totalSize_ += size;
    return entries_.size() - 1;
}

void EntryTable::Clear() {
    entries_.clear();
    entries_.shrink_to_fit();
    totalPacked_ = totalSize_ = 0;
    hasInstaller_ = false;
    installerEntryName_.clear();
    // Must equal the member's initial value, or a reused table would judge installer names
    // differently from a new one.
    bestInstallerLength_ = 20000;
}

std::vector<uint32_t> WithEntriesBelowFolders(const EntryTable& table, const std::vector<uint32_t>& selected) {
    std::unordered_set<std::string> folders;  // full names, ending in "/"
    std::vector<bool> taken(table.size(), false);
    for (uint32_t e : selected) {
        // Indices in `selected` must be below the table's size; nothing here checks them.
        taken[e] = true;
        if (table[e].name.empty() && !table[e].path.empty()) folders.insert(table[e].path);
    }
    std::vector<uint32_t> out = selected;
    if (folders.empty()) return out;
    for (uint32_t e = 0; e < table.size(); ++e) {
        if (taken[e]) continue;
        // Each folder above the entry, the nearest last: "a/", "a/b/", ...
        const std::string& path = table[e].path;
        for (size_t slash = path.find('/'); slash != std::string::npos; slash = path.find('/', slash + 1)) {
            // Keys keep their trailing slash, so selecting "a/" takes "a/b/c.txt" but not
            // "ab/c.txt".
            if (folders.count(path.substr(0, slash + 1))) {
                out.push_back(e);
                break;
            }
        }
    }
    return out;
}

}  // namespace kx::app
