/*
 * Keeps each text as four length bytes, the bytes themselves and a NUL, and hands out a Text
 * pointing just past the length, where size() looks back for it.
 */
#include "zip/text_arena.h"

namespace kx::zip {

Text TextArena::Keep(std::string_view bytes) {
    if (bytes.empty()) return Text();
    const uint32_t n = static_cast<uint32_t>(bytes.size());
    const size_t need = sizeof n + bytes.size() + 1;
    char* at;
    if (need > kBlockSize / 4) {
        // A long text has a block of its own; the current block goes on.
        blocks_.push_back(std::make_unique_for_overwrite<char[]>(need));
        at = blocks_.back().get();
    } else {
        // The tail given up here is under 16 KiB, since longer needs went above.
        if (need > left_) {
            blocks_.push_back(std::make_unique_for_overwrite<char[]>(kBlockSize));
            free_ = blocks_.back().get();
            left_ = kBlockSize;
        }
        at = free_;
        free_ += need;
        left_ -= need;
    }
    std::memcpy(at, &n, sizeof n);
    std::memcpy(at + sizeof n, bytes.data(), bytes.size());
    at[sizeof n + bytes.size()] = '\0';
    return Text(at + sizeof n);
}

}  // namespace kx::zip
