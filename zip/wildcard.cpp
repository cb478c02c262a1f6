// WildcardMatch: '*', '?', bracket sets and backslash quoting. One
// backtracking point (the last '*') is enough because '*' matches any run,
// '/' included, so matching takes time linear in name times pattern.
#include "zip/reader.h"

namespace kx::zip {
namespace {

// Works on single bytes: ASCII A to Z and the Latin-1 capitals move up by 32, so 0xC9 becomes
// 0xE9. 0xD7 and 0xDF have no case partner at that distance and stay as they are.
unsigned char Fold(unsigned char c, bool ignore_case) {
    if (!ignore_case) return c;
    if (c >= 'A' && c <= 'Z') return static_cast<unsigned char>(c + 32);
    if ((c >= 0xC0 && c <= 0xD6) || (c >= 0xD8 && c <= 0xDE)) return static_cast<unsigned char>(c + 32);
    return c;
}

// Matches one character against the set starting after '['; sets `end` past
// the closing ']'. A set without ']' matches '[' literally.
bool MatchSet(const char* p, unsigned char c, bool ignore_case, const char** end, bool* ok) {
    bool negate = *p == '!' || *p == '^';
    if (negate) ++p;
    bool hit = false;
    bool first = true;
    // A ']' in first place is a member and not the end, so "[]a]" accepts ']' and 'a'.
    while (*p && (*p != ']' || first)) {
        first = false;
        unsigned char lo = static_cast<unsigned char>(*p);
        if (lo == '\\' && p[1]) lo = static_cast<unsigned char>(*++p);
        ++p;
        unsigned char hi = lo;
        // A '-' just before the closing ']' is an ordinary member: "[a-]" accepts 'a' and '-'.
        if (*p == '-' && p[1] && p[1] != ']') {
            ++p;
            hi = static_cast<unsigned char>(*p);
            if (hi == '\\' && p[1]) hi = static_cast<unsigned char>(*++p);
            ++p;
        }
        unsigned char fc = Fold(c, ignore_case);
        // Both the raw and the folded range are tried, because folding can turn a range upside
        // down: "[Z-a]" folds to 'z'..'a', which is empty, yet '_' lies inside the raw range.
        if ((c >= lo && c <= hi) || (fc >= Fold(lo, ignore_case) && fc <= Fold(hi, ignore_case))) hit = true;
    }
    if (*p != ']') {
        *ok = false;
        return false;
    }
    *ok = true;
    *end = p + 1;
    return hit != negate;
}

}  // namespace

bool WildcardMatch(const char* string, const char* pattern, bool ignore_case) {
    const char* s = string;
    const char* p = pattern;
    const char* star_p = nullptr;  // pattern after the last '*'
    const char* star_s = nullptr;  // where that '*' started matching
    while (true) {
        if (*p == '*') {
            while (*p == '*') ++p;
            if (!*p) return true;
            star_p = p;
            star_s = s;
            continue;
        }
        if (*s) {
            unsigned char c = static_cast<unsigned char>(*s);
            bool matched = false;
            const char* next = p + 1;
            if (*p == '?') {
                matched = true;
            } else if (*p == '[') {
                bool well_formed;
                const char* end;
                bool hit = MatchSet(p + 1, c, ignore_case, &end, &well_formed);
                if (well_formed) {
                    matched = hit;
                    next = end;
                } else {
                    matched = c == '[';
                }
            } else if (*p) {
                unsigned char want = static_cast<unsigned char>(*p);
                if (want == '\\' && p[1]) {
                    want = static_cast<unsigned char>(p[1]);
                    next = p + 2;
                }
                matched = Fold(c, ignore_case) == Fold(want, ignore_case);
            }
            if (matched) {
                ++s;
                p = next;
                continue;
            }
        } else if (!*p) {
            return true;
        }
        // Failure is final when there was no '*', or when the last one has already taken the rest
        // of the string.
        if (!star_p || !*star_s) return false;
        p = star_p;
        // Gives the '*' one more character and retries the pattern behind it. "*ab" against "aab"
        // fails at the second 'a' while the run is empty, then succeeds once the run is "a".
        s = ++star_s;
    }
}

bool IsWildPattern(const char* pattern) {
    for (const char* p = pattern; *p; ++p) {
        // A quoted character does not count as a wildcard, so "a\*" is plain.
        if (*p == '\\' && p[1]) {
            ++p;
            continue;
        }
        if (*p == '*' || *p == '?' || *p == '[') return true;
    }
    return false;
}

}  // namespace kx::zip
