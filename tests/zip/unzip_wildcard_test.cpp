/*
 * Checks wildcard matching, and the test for whether a string is a pattern at all, by calling both
 * directly on strings with no archive involved. A table drives the matching cases, and single
 * checks cover the recognition. The two have to agree on quoting: a backslash makes the following
 * '*' plain in both.
 */
#include <gtest/gtest.h>

#include "zip/reader.h"

using kx::zip::IsWildPattern;
using kx::zip::WildcardMatch;

// The long run of 'a' holds no 'c', so it cannot match, and a matcher that retried each '*' at
// each position would take extremely long to say so.
TEST(UnzipWildcard, MatchesWholeNames) {
    struct Case {
        const char* name;
        const char* pattern;
        bool ignore_case;
        bool match;
    } cases[] = {
        {"a/b/c.txt", "*", false, true},
        {"a/b/c.txt", "*.txt", false, true},          // '*' runs across '/'
        {"a/b/c.txt", "a/*/c.txt", false, true},
        {"a/b/c.txt", "*.TXT", false, false},
        {"a/b/c.txt", "*.TXT", true, true},
        {"abc", "a?c", false, true},
        {"ac", "a?c", false, false},
        {"abc", "ab", false, false},                  // the whole name must match
        {"file7", "file[0-9]", false, true},
        {"fileA", "file[0-9]", false, false},
        {"fileA", "file[!0-9]", false, true},
        {"fileA", "file[^0-9]", false, true},
        {"file-", "file[a\\-z]", false, true},        // '\' quotes inside a set
        {"x]", "x[]]", false, true},
        {"a*b", "a\\*b", false, true},                // '\' quotes outside a set
        {"axb", "a\\*b", false, false},
        {"[x", "[x", false, true},                    // a set without ']' is a plain '['
        {"\xC9t\xC9", "\xE9T\xE9", true, true},       // Latin-1 capitals fold
        {"\xD7", "\xF7", true, false},                // but not the multiplication sign
        {"aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaab", "*a*a*a*a*a*a*a*a*a*a*c", false, false},
        {"", "*", false, true},
        {"", "?", false, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(WildcardMatch(c.name, c.pattern, c.ignore_case), c.match) << c.name << " ~ " << c.pattern;
}

TEST(UnzipWildcard, WildPatternsAreThoseWithUnquotedSpecials) {
    EXPECT_TRUE(IsWildPattern("*.zip"));
    // Brackets count as special even where they may be part of a real folder name.
    EXPECT_TRUE(IsWildPattern("dir[1]/a.zip"));
    EXPECT_TRUE(IsWildPattern("a?"));
    EXPECT_FALSE(IsWildPattern("plain.zip"));
    EXPECT_FALSE(IsWildPattern("a\\*b"));
}
