// The list view's eight sort orders. The entry table keeps archive order;
// a sort produces the display order as a permutation of element indices.
#pragma once
#include <array>
#include <cstdint>
#include <vector>

#include "app/listing/list_entries.h"

namespace kx::app {

enum SortKey : int {
    kSortName = 0,      // A to Z, case ignored
    kSortDate = 1,      // newest first
    kSortSize = 2,      // largest first
    kSortRatio = 3,     // highest ratio first
    kSortPacked = 4,    // largest first
    kSortPath = 5,      // A to Z, case ignored
    kSortType = 6,      // extension A to Z, case ignored
    kSortOriginal = 7,  // archive order
};
constexpr int kSortKeyCount = 8;

// Negative, zero or positive: whether element a comes before b with
// direction +1. Equal keys compare equal; there is no secondary key.
int CompareEntries(const EntryTable& table, uint32_t a, uint32_t b, int key);

// Reorders `order` (element indices) by `key`; direction -1 reverses the
// order of unequal elements. Stable, so equal keys keep their last order.
void SortOrder(std::vector<uint32_t>& order, const EntryTable& table, int key, int direction);

// The current key (the "SortType" setting) and one direction per key.
class SortState {
public:
    explicit SortState(int sortType = kSortOriginal);
    // Choosing the current key again flips its direction; any key becomes current.
    void Choose(int key);
    int type() const { return type_; }
    int direction(int key) const { return directions_[key]; }
private:
    int type_;
    std::array<int, kSortKeyCount> directions_;
};

// True when `key` is one of the eight sort keys (a stored "SortType" may not be).
bool IsSortKey(int key);

}  // namespace kx::app
