// The writer's texts (names, paths, extra fields, comments), kept for the
// whole run one after another in large blocks. With many thousand entries a
// string object and an allocation for every text of every entry would cost
// several times the texts' own bytes. A kept text never changes or moves:
// an entry given another value keeps a new text.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace kx::zip {

// A text kept in a TextArena, or the empty text: a pointer to its bytes,
// which are followed by a NUL and preceded by their length (four bytes).
class Text {
public:
    Text() = default;
    size_t size() const {
        uint32_t n;
        std::memcpy(&n, p_ - sizeof n, sizeof n);
        return n;
    }
    bool empty() const { return size() == 0; }
    const char* data() const { return p_; }
    const char* c_str() const { return p_; }
    char back() const { return p_[size() - 1]; }
    std::string_view view() const { return {p_, size()}; }
    operator std::string_view() const { return view(); }
    std::string str() const { return std::string(view()); }

private:
    friend class TextArena;
    explicit Text(const char* p) : p_(p) {}
    static constexpr char kEmpty[5] = {};
    const char* p_ = kEmpty + 4;
};

class TextArena {
public:
    TextArena() = default;
    TextArena(const TextArena&) = delete;
    TextArena& operator=(const TextArena&) = delete;

    // A copy of `bytes` that lasts as long as the arena.
    Text Keep(std::string_view bytes);

private:
    static constexpr size_t kBlockSize = 64 * 1024;
    std::vector<std::unique_ptr<char[]>> blocks_;
    char* free_ = nullptr;  // the unused end of the current block
    size_t left_ = 0;
};

}  // namespace kx::zip
