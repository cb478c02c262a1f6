// How a listed entry becomes a row, and the eight sort orders.
#include <gtest/gtest.h>

#include <numeric>

#include "app/listing/list_entries.h"
#include "app/checkout/setup_program.h"
#include "app/listing/list_sort.h"

using namespace kx::app;

TEST(ListEntries, SplitsNamePathAndExtension) {
    // The name starts after the last slash and the path keeps that slash, so path and name joined
    // give the full text back. The extension is looked for in the name alone: "dir.v2/file" gets
    // "." although its folder has a dot. A name without a dot gets ".", and of two dots the last
    // one counts.
    struct Case { const char* in; const char* name; const char* path; const char* ext; };
    const Case cases[] = {
        {"readme", "readme", "", "."},
        {"src/a.tar.gz", "a.tar.gz", "src/", ".gz"},
        {"docs/sub/", "", "docs/sub/", "."},
        {"dir.v2/file", "file", "dir.v2/", "."},
        {".hidden", ".hidden", "", ".hidden"},
    };
    EntryTable t;
    for (const Case& c : cases) {
        // Add takes name, size, packed size, month, day, year, hour and minute, and returns the
        // index of the new row.
        const ListEntry& e = t[t.Add(c.in, 0, 0, 1, 1, 1999, 0, 0)];
        EXPECT_EQ(e.name, c.name) << c.in;
        EXPECT_EQ(e.path, c.path) << c.in;
        EXPECT_EQ(e.extension, c.ext) << c.in;
        EXPECT_EQ(EntryFullName(e), c.in);
    }
}

TEST(ListEntries, YearsRatiosAndTotals) {
    EntryTable t;
    // This row is read before the next Add, so the checks do not depend on a reference outliving a
    // growing table.
    const ListEntry& a = t[t.Add("a", 0, 0, 12, 31, 2069, 23, 59)];
    EXPECT_EQ(FormatEntryDate(a), "2069-12-31 23:59");
    // A size of zero has no ratio to divide out; it shows as 0, padded to two digits.
    EXPECT_EQ(FormatRatio(a), " 0%");
    const ListEntry& b = t[t.Add("b", 1, 0, 1, 2, 1970, 3, 4)];
    EXPECT_EQ(FormatEntryDate(b), "1970-01-02 03:04");
    // The 1 added before the division shows here: (0*100+1)/1 = 1, and 100 - 1 = 99, so a file
    // packed to nothing stays within two digits.
    EXPECT_EQ(FormatRatio(b), "99%");
    EXPECT_EQ(CompressionRatio(1000, 250), 75);
    EXPECT_EQ(CompressionRatio(100, 100), 0);  // (10000+1)/100 = 100
    // (1500+1)/13 = 115 after truncation, and 100 - 115 = -15.
    EXPECT_EQ(CompressionRatio(13, 15), -15);  // grew when packed
    EXPECT_EQ(CompressionRatio(4000000000u, 1000000000u), 75);  // packed*100 beyond 32 bits
    t.Add("c", 4000000000u, 300000000u, 1, 1, 1980, 0, 0);
    // Rows a and b count as well: 0 + 1 + 4000000000.
    EXPECT_EQ(t.totalSize(), 4000000001u);
    EXPECT_EQ(t.totalPacked(), 300000000u);
    t.Clear();
    EXPECT_TRUE(t.empty());
    EXPECT_EQ(t.totalSize(), 0u);
}

TEST(ListEntries, InstallerDetectionKeepsTheShortestName) {
    EntryTable t;
    // The name is matched whatever its case and folder, and is reported exactly as it was stored.
    t.Add("Disk1/SETUP.EXE", 1, 1, 1, 1, 1999, 0, 0);
    EXPECT_TRUE(t.hasInstaller());
    EXPECT_EQ(t.installerEntryName(), "Disk1/SETUP.EXE");
    // Length is taken over the whole stored name, folder included: 11 characters replace 15.
    t.Add("install.exe", 1, 1, 1, 1, 1999, 0, 0);
    EXPECT_EQ(t.installerEntryName(), "install.exe");
    t.Add("a/setup.exe", 1, 1, 1, 1, 1999, 0, 0);  // not shorter: the first of equal length stays
    EXPECT_EQ(t.installerEntryName(), "install.exe");
    // Clear must forget the installer too, or the next archive would seem to have one.
    t.Clear();
    EXPECT_FALSE(t.hasInstaller());

}

TEST(SetupProgram, NamesOfWindowsAndLinuxArchives) {
    struct Case { const char* name; SetupKind kind; };
    // Only the part after the last slash counts, and it must match as a whole: a prefix, a longer
    // word or a further extension gives None. A name ending in a slash is a folder with nothing
    // left to match.
    const Case cases[] = {
        {"a/b/Install.Exe", SetupKind::Windows}, {"setup.exe", SetupKind::Windows},
        {"setup.sh", SetupKind::ShellScript},    {"pkg/INSTALL.sh", SetupKind::ShellScript},
        {"setup", SetupKind::Program},           {"tool/install", SetupKind::Program},
        {"setup.exe.bak", SetupKind::None},      {"mysetup.exe", SetupKind::None},
        {"setup/", SetupKind::None},             {"installer", SetupKind::None},
    };
    for (const Case& c : cases) EXPECT_EQ(SetupKindOf(c.name), c.kind) << c.name;
    EntryTable t;
    t.Add("pkg/setup.sh", 1, 1, 1, 1, 1999, 0, 0);
    EXPECT_TRUE(t.hasInstaller());
    EXPECT_EQ(t.installerEntryName(), "pkg/setup.sh");
}

namespace {

// Rows chosen so that every key orders them differently.
EntryTable SortFixture() {
    EntryTable t;
    t.Add("b/zeta.txt", 100, 90, 5, 1, 1998, 10, 0);    // 0: ratio 10
    t.Add("Alpha.c", 300, 30, 1, 1, 2002, 9, 0);         // 1: 2002, ratio 90
    t.Add("a/Mid.h", 200, 100, 5, 1, 1998, 9, 30);      // 2: ratio 50
    t.Add("c/beta", 50, 5, 7, 4, 1999, 0, 0);           // 3: ratio 90, no extension
    return t;
}

std::vector<uint32_t> Sorted(const EntryTable& t, int key, int dir) {
    // What gets sorted is a list of row indices; the table is const and keeps archive order.
    // Starting from 0, 1, 2... is what makes "archive order kept" the expected result for equal
    // rows.
    std::vector<uint32_t> order(t.size());
    std::iota(order.begin(), order.end(), 0);
    SortOrder(order, t, key, dir);
    return order;
}

}  // namespace

TEST(ListSort, EachKeyInBothDirections) {
    EntryTable t = SortFixture();
    struct Case { int key; std::vector<uint32_t> ascending; };
    const Case cases[] = {
        {kSortName, {1, 3, 2, 0}},      // Alpha.c, beta, Mid.h, zeta.txt (case ignored)
        {kSortDate, {1, 3, 0, 2}},      // newest first: 2002, 1999, 1998 10:00, 1998 09:30
        {kSortSize, {1, 2, 0, 3}},      // largest first
        {kSortRatio, {1, 3, 2, 0}},     // 90, 90 (equal, archive order kept), 50, 10
        {kSortPacked, {2, 0, 1, 3}},
        {kSortPath, {1, 2, 0, 3}},      // "", a/, b/, c/
        {kSortType, {3, 1, 2, 0}},      // ".", ".c", ".h", ".txt"
        {kSortOriginal, {0, 1, 2, 3}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Sorted(t, c.key, 1), c.ascending) << "key " << c.key;
        std::vector<uint32_t> down = Sorted(t, c.key, -1);
        std::vector<uint32_t> reversed(c.ascending.rbegin(), c.ascending.rend());
        // Ratio is left out because rows 1 and 3 tie at 90. Plain reversal would give 0, 2, 3, 1,
        // while a sort that keeps ties in place gives 0, 2, 1, 3.
        if (c.key != kSortRatio) { EXPECT_EQ(down, reversed) << "key " << c.key; }
    }
    EXPECT_EQ(Sorted(t, kSortRatio, -1), (std::vector<uint32_t>{0, 2, 1, 3}));  // equal pair keeps its order
}

TEST(ListSort, ChoosingAKeyAgainFlipsOnlyThatKey) {
    SortState s;  // "SortType" default 7
    EXPECT_EQ(s.type(), kSortOriginal);
    s.Choose(kSortDate);
    EXPECT_EQ(s.direction(kSortDate), 1);  // newest first
    s.Choose(kSortDate);
    EXPECT_EQ(s.direction(kSortDate), -1);  // oldest first
    s.Choose(kSortName);
    EXPECT_EQ(s.direction(kSortName), 1);
    // Coming back from another key only selects the date again; a flip needs the key to be the
    // current one already, as in the next choice.
    s.Choose(kSortDate);
    EXPECT_EQ(s.direction(kSortDate), -1) << "the date direction is kept across another key";
    s.Choose(kSortDate);
    EXPECT_EQ(s.direction(kSortDate), 1);

    SortState stored(kSortSize);  // a stored key flips on its first choice
    stored.Choose(kSortSize);
    EXPECT_EQ(stored.direction(kSortSize), -1);
    // A stored number that is no sort key falls back to archive order.
    EXPECT_EQ(SortState(42).type(), kSortOriginal);
}
