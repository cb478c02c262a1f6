// Test helpers for word arrays: hexadecimal text to and from loong numbers.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace kx::test {

// Hexadecimal (most significant digit first) into n words, least significant first.
inline std::vector<uint32_t> WordsFromHex(const std::string& hex, int n) {
    std::vector<uint32_t> w(n);
    int bit = 0;
    for (auto it = hex.rbegin(); it != hex.rend(); ++it, bit += 4) {
        uint32_t d = std::stoul(std::string(1, *it), nullptr, 16);
        if (bit / 32 < n) w[bit / 32] |= d << (bit % 32);
    }
    return w;
}

inline std::string HexFromWords(const uint32_t* w, int n) {
    static const char digits[] = "0123456789abcdef";
    std::string s;
    for (int i = n - 1; i >= 0; --i)
        for (int k = 28; k >= 0; k -= 4) s += digits[(w[i] >> k) & 15];
    size_t first = s.find_first_not_of('0');
    return first == std::string::npos ? "0" : s.substr(first);
}

inline std::string HexFromWords(const std::vector<uint32_t>& w) { return HexFromWords(w.data(), int(w.size())); }

}  // namespace kx::test
