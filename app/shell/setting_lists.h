// The text forms settings store lists in: "\n"-terminated item lists with
// their 888-character limit, and the custom filter held as a NUL-separated
// buffer for the file dialog. (";"-separated lists: app/shell/list_syntax.h.)
#pragma once

#include <array>
#include <string>
#include <string_view>
#include <vector>

namespace kx::app {

inline constexpr size_t kItemListLimit = 888;

// Items of a "\n"-separated list, read from at most the first 888
// characters: every item that a "\n" ends is taken, an empty one included;
// text after the last "\n" is not. A value with no "\n" at all that fits
// the limit is one item (how a single viewer path is stored).
std::vector<std::string> ParseItemList(std::string_view text);
// Each item followed by "\n"; an item is left out when the text joined so
// far plus the item would reach 888 characters.
std::string JoinItemList(const std::vector<std::string>& items);

// A description and pattern pair ("All files (*)\n*") in a fixed 501-byte
// buffer with each "\n" replaced by NUL, as the file dialog takes filters;
// a text longer than 500 characters is cut.
class CustomFilterBuffer {
public:
    static constexpr size_t kSize = 501;
    CustomFilterBuffer() { bytes_.fill('\0'); }
    explicit CustomFilterBuffer(std::string_view text);
    // Every NUL before the first pair of NULs becomes "\n" again.
    std::string Text() const;
    const std::array<char, kSize>& bytes() const { return bytes_; }

private:
    std::array<char, kSize> bytes_;
};

}  // namespace kx::app
