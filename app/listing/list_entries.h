// The archive list's entry table: one element per listed entry in archive
// order, filled by the engine's listing through AddListEntry. An element's
// index never changes while the table lives; sorting reorders a separate
// row order (list_sort.h), not the elements.
#pragma once
#include <cstdint>
#include <deque>
#include <string>
#include <string_view>
#include <vector>

namespace kx::app {

struct ListEntry {
    std::string name;       // last path component
    std::string path;       // up to and including the last "/"; empty at top level
    std::string extension;  // from the last "." of the name, "." when there is none
    uint64_t size = 0;      // uncompressed
    uint64_t packed = 0;    // compressed
    uint16_t month = 0, day = 0, year = 0, hour = 0, minute = 0;  // year has four digits
    int icon = 0;           // index into the view's small-icon list
    bool encrypted = false; // shown with a '+' after its name, as other archivers show it
};

// Whole percent: 0 for an empty entry, else 100 - (packed*100 + 1) / size.
// Worked in 64 bits, so entries above 42 MB do not overflow and an entry
// that grew when packed gets a negative ratio and sorts last.
int32_t CompressionRatio(uint64_t size, uint64_t packed);

// The list's column texts of an entry.
std::string FormatEntryDate(const ListEntry& e);   // "%4d-%02d-%02d %02d:%02d"
std::string FormatRatio(const ListEntry& e);       // "%2d%"
std::string EntryFullName(const ListEntry& e);     // path + name, the engine's form
// The name column's text: the name, or for a folder entry ("docs/sub/") its
// folder's own name ("sub").
std::string EntryShownName(const ListEntry& e);

class EntryTable;

// The selected entries and, for each selected folder entry, every entry
// whose name lies below it: each entry once, the selection's order first,
// then the added entries in archive order. What Extract and Delete act on.
std::vector<uint32_t> WithEntriesBelowFolders(const EntryTable& table, const std::vector<uint32_t>& selected);

class EntryTable {
public:
    // Splits and stores one entry; returns its index. `year` is the full year.
    size_t Add(std::string_view name, uint64_t size, uint64_t packed, uint16_t month, uint16_t day,
               uint16_t year, uint16_t hour, uint16_t minute);
    void Clear();

    size_t size() const { return entries_.size(); }
    bool empty() const { return entries_.empty(); }
    const ListEntry& operator[](size_t i) const { return entries_[i]; }
    ListEntry& operator[](size_t i) { return entries_[i]; }

    uint64_t totalPacked() const { return totalPacked_; }
    uint64_t totalSize() const { return totalSize_; }
    bool hasInstaller() const { return hasInstaller_; }
    const std::string& installerEntryName() const { return installerEntryName_; }

private:
    // A deque: it grows without moving what it holds, so a large listing
    // never has its old and its new copy at once (a vector of 200,000 rows
    // peaked at 50 MB while growing, for 26 MB of rows).
    std::deque<ListEntry> entries_;
    uint64_t totalPacked_ = 0, totalSize_ = 0;
    bool hasInstaller_ = false;
    std::string installerEntryName_;
    size_t bestInstallerLength_ = 20000;
};

}  // namespace kx::app
