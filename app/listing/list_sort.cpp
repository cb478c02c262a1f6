/*
 * Orders a list of entry indices by one chosen column, leaving the table untouched. SortState
 * remembers the column and the directions; the caller passes them to SortOrder, which multiplies
 * the comparison by the direction.
 */
#include "app/listing/list_sort.h"

#include <algorithm>
#include <strings.h>

namespace kx::app {

static int Sign(int64_t v) { return v < 0 ? -1 : v > 0 ? 1 : 0; }

// The factors 13 and 32 exceed the highest month and day, so a later field cannot outweigh an
// earlier one.
static int DateValue(const ListEntry& e) {
    // year, then month, day, hour, minute: one comparable number
    return (((e.year * 13 + e.month) * 32 + e.day) * 24 + e.hour) * 60 + e.minute;
}

int CompareEntries(const EntryTable& t, uint32_t a, uint32_t b, int key) {
    const ListEntry& x = t[a];
    const ListEntry& y = t[b];
    switch (key) {
    case kSortName: return Sign(strcasecmp(x.name.c_str(), y.name.c_str()));
    // The operands are swapped to put the newest first, as with the other numeric columns.
    case kSortDate: return Sign(int64_t(DateValue(y)) - DateValue(x));
    case kSortSize: return y.size > x.size ? 1 : y.size < x.size ? -1 : 0;
    case kSortRatio: return Sign(int64_t(CompressionRatio(y.size, y.packed)) - CompressionRatio(x.size, x.packed));
    case kSortPacked: return y.packed > x.packed ? 1 : y.packed < x.packed ? -1 : 0;
    case kSortPath: return Sign(strcasecmp(x.path.c_str(), y.path.c_str()));
    case kSortType: return Sign(strcasecmp(x.extension.c_str(), y.extension.c_str()));
    // Widened first, because unsigned subtraction would wrap: entries 0 and 1 must give -1.
    default: return Sign(int64_t(a) - b);
    }
}

void SortOrder(std::vector<uint32_t>& order, const EntryTable& table, int key, int direction) {
    std::stable_sort(order.begin(), order.end(), [&](uint32_t a, uint32_t b) {
        return CompareEntries(table, a, b, key) * direction < 0;
    });
}

bool IsSortKey(int key) { return key >= 0 && key < kSortKeyCount; }

SortState::SortState(int sortType) : type_(IsSortKey(sortType) ? sortType : kSortOriginal) {
    directions_.fill(1);
}

void SortState::Choose(int key) {
    if (!IsSortKey(key)) return;
    // Each key keeps its own direction, so returning to a column restores the one it last had.
    if (key == type_) directions_[key] = -directions_[key];
    type_ = key;
}

}  // namespace kx::app
