/*
 * Turns lists and the file dialog's filter into single strings for the settings store and back;
 * the text JoinItemList writes stays within the limit that ParseItemList reads.
 */
#include "app/shell/setting_lists.h"

namespace kx::app {

std::vector<std::string> ParseItemList(std::string_view text) {
    std::vector<std::string> items;
    bool cut = text.size() > kItemListLimit;
    std::string_view head = text.substr(0, kItemListLimit);
    size_t start = 0, nl;
    while ((nl = head.find('\n', start)) != std::string_view::npos) {
        items.emplace_back(head.substr(start, nl - start));
        start = nl + 1;
    }
    if (start == 0 && !cut && !head.empty()) items.emplace_back(head);
    return items;
}

std::string JoinItemList(const std::vector<std::string>& items) {
    std::string out;
    for (const std::string& item : items) {
        // A sum of 887 passes and the newline makes 888, which still parses whole; after a skipped
        // item, a shorter later one may fit.
        if (out.size() + item.size() >= kItemListLimit) continue;
        out += item;
        out += '\n';
    }
    return out;
}

CustomFilterBuffer::CustomFilterBuffer(std::string_view text) {
    bytes_.fill('\0');
    for (size_t i = 0; i < text.size() && i < kSize - 1; ++i) bytes_[i] = text[i] == '\n' ? '\0' : text[i];
}

std::string CustomFilterBuffer::Text() const {
    std::string out;
    for (size_t i = 0; i < kSize; ++i) {
        if (bytes_[i] != '\0') {
            out += bytes_[i];
            continue;
        }
        // The index test comes first, so at the last byte nothing past the buffer is read.
        if (i + 1 >= kSize || bytes_[i + 1] == '\0') break;
        out += '\n';
    }
    return out;
}

}  // namespace kx::app
