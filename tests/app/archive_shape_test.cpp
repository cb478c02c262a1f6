// What a file's own ZIP records say before it is listed, on archives made
// by Python's zipfile: the listing's progress total (also from the ZIP64
// end record) and the signs that tell a damaged archive from another file.
#include <gtest/gtest.h>

#include "app/listing/archive_shape.h"
#include "app/listing/listing_progress.h"
#include "support/testsupport.h"

using namespace kx::app;
using namespace kx::test;

TEST(ArchiveShape, StatedEntriesAndSignsOfAZip) {
    TempDir dir;
    // 70000 entries: more than the plain end record holds, so the count is in the ZIP64 record.
    auto r = RunPython(
        "import sys, zipfile\n"
        "with zipfile.ZipFile(sys.argv[1], 'w') as z:\n"
        "    for i in range(70000): z.writestr('e%d' % i, b'')\n"
        "with zipfile.ZipFile(sys.argv[2], 'w') as z:\n"
        "    z.writestr('a.txt', b'a' * 1000)\n",
        {(dir / "big.zip").string(), (dir / "small.zip").string()});
    ASSERT_EQ(r.exit_code, 0) << r.output;
    const std::string small = ReadFileBytes(dir / "small.zip");
    WriteFileBytes(dir / "sfx.exe", std::string(5000, '\x7f') + small);
    WriteFileBytes(dir / "head.zip", small.substr(0, small.size() - 30));
    WriteFileBytes(dir / "text.txt", "PK is not enough\n");
    struct Case {
        const char* name;
        bool startsAsZip, hasEndRecord;
        uint64_t stated;
    };
    const Case cases[] = {
        {"big.zip", true, true, 70000},  {"small.zip", true, true, 1}, {"sfx.exe", false, true, 1},
        {"head.zip", true, false, 0},    {"text.txt", false, false, 0}, {"missing", false, false, 0},
    };
    for (const Case& c : cases) {
        const ArchiveShape s = ReadArchiveShape((dir / c.name).string());
        EXPECT_EQ(s.startsAsZip, c.startsAsZip) << c.name;
        EXPECT_EQ(s.hasEndRecord, c.hasEndRecord) << c.name;
        EXPECT_EQ(s.statedEntries, c.stated) << c.name;
    }
}

TEST(ListingProgress, CountsAgainstTheStatedEntries) {
    EXPECT_EQ(ListingCountText(120, 30000), "Listed 120 of 30000");
    EXPECT_EQ(ListingCountText(120, 0), "Listed 120");
    struct Case {
        uint64_t listed, stated;
        const char* percent;
    };
    const Case cases[] = {
        {0, 30000, "0%"},      {15000, 30000, "50%"},
        {30000, 30000, "99%"},  // 100% only once the listing has ended
        {90000, 30000, "99%"},  // more entries than the end record says
        {5, 0, ""},
    };
    for (const Case& c : cases) EXPECT_EQ(ListingPercentText(c.listed, c.stated), c.percent) << c.listed;
}
