// The file dialogs' filters match names in either case: each letter of a
// pattern becomes a bracket class, which the toolkit's matcher reads as
// fnmatch does.
#include <gtest/gtest.h>

#include <fnmatch.h>

#include <sstream>
#include <vector>

#include "app/window/file_filters.h"

using namespace kx::app;

namespace {

// The patterns of the filter titled `title`.
std::vector<std::string> PatternsOf(const std::string& filters, const std::string& title) {
    // The filter string alternates titles and pattern lists, separated by "|", so even fields are
    // titles and the field after each holds its patterns.
    std::vector<std::string> fields;
    std::stringstream in(filters);
    for (std::string f; std::getline(in, f, '|');) fields.push_back(f);
    for (size_t i = 0; i + 1 < fields.size(); i += 2) {
        if (fields[i] != title) continue;
        std::vector<std::string> out;
        std::stringstream p(fields[i + 1]);
        for (std::string one; std::getline(p, one, ';');) out.push_back(one);
        return out;
    }
    // An unknown title gives an empty list, which matches no name; a renamed title therefore makes
    // the positive checks below fail.
    return {};
}

// One matching pattern is enough. The flags are 0, so fnmatch compares case exactly and a match in
// the other case can come only from the bracket classes.
bool Shown(const std::vector<std::string>& patterns, const char* name) {
    for (const std::string& p : patterns)
        if (fnmatch(p.c_str(), name, 0) == 0) return true;
    return false;
}

}  // namespace

TEST(FileFilters, OpenDialogShowsNamesInEitherCaseAndKeepsItsTitles) {
    const std::string f = OpenDialogFilters();
    const auto zip = PatternsOf(f, "ZIP Archives (*.zip)");
    EXPECT_TRUE(Shown(zip, "UPPER.ZIP"));
    EXPECT_TRUE(Shown(zip, "mixed.Zip"));
    EXPECT_TRUE(Shown(zip, "lower.zip"));
    // A pattern has to cover the whole name, so ".zip" in the middle does not count, and "zip"
    // lacks the dot.
    EXPECT_FALSE(Shown(zip, "archive.zip.txt"));
    EXPECT_FALSE(Shown(zip, "zip"));
    EXPECT_TRUE(Shown(PatternsOf(f, "Executables (*.exe)"), "SFX.EXE"));
    const auto text = PatternsOf(f, "Text Files (*.txt;*.html;*.htm)");
    EXPECT_TRUE(Shown(text, "INDEX.HTM"));
    EXPECT_TRUE(Shown(text, "notes.Txt"));
    // "README" has no dot, so the pattern behind this title must be wider than the "*.*" it
    // displays.
    EXPECT_TRUE(Shown(PatternsOf(f, "All Files (*.*)"), "README"));
    EXPECT_TRUE(Shown(PatternsOf(f, "Kestrix Encrypted Files (*.kxe)"), "SECRET.KXE"));
    // Just the pattern half is rewritten; the title keeps its letters, and the digit, having no
    // case, gets no brackets.
    EXPECT_EQ(CaseInsensitiveFilters("A (*.a1)|*.a1"), "A (*.a1)|*.[aA]1");
}
