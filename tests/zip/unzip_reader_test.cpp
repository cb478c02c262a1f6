// The archive directory reader and RunUnzip's archive handling, on
// archives made by Python's zipfile and then damaged or padded on purpose.
#include <gtest/gtest.h>

#include "unzip_test_support.h"

namespace kx::test {
namespace {

namespace fs = std::filesystem;

// Python's archive of two entries (one with a comment), optionally changed by `patch` (Python code on bytearray d).
fs::path MakeArchive(const TempDir& dir, const std::string& patch = "", const std::string& name = "a.zip") {
    fs::path out = dir / name;
    MakeWithPython(
        "b = io.BytesIO()\n"
        "with zipfile.ZipFile(b, 'w', zipfile.ZIP_DEFLATED) as z:\n"
        "    z.writestr(zipfile.ZipInfo('one.txt', (2001, 2, 3, 4, 5, 6)), b'first entry\\n' * 50, zipfile.ZIP_DEFLATED)\n"
        "    i = zipfile.ZipInfo('dir/two.txt', (1999, 12, 31, 23, 58, 0)); i.comment = b'entry\\r\\ncomment'\n"
        "    z.writestr(i, b'second')\n"
        "d = bytearray(b.getvalue())\n"
        "eocd = d.rfind(b'PK\\x05\\x06')\n" +
            patch + "open(out, 'wb').write(d)\n",
        out);
    return out;
}

TEST(UnzipReader, ListsRowsWithDosDatesAndEntryComments) {
    TempDir dir;
    RecordingHost rec;
    EXPECT_EQ(ListArchive(MakeArchive(dir), rec), zip::kUnzipOk);
    ASSERT_EQ(rec.rows.size(), 2u);
    EXPECT_EQ(rec.rows[0].name, "one.txt");
    EXPECT_EQ(rec.rows[0].size, 600u);
    EXPECT_LT(rec.rows[0].compressed_size, 100u);
    // Years from DOS dates are taken modulo 100.
    EXPECT_EQ((std::vector<int>{rec.rows[0].year, rec.rows[0].month, rec.rows[0].day, rec.rows[0].hour,
                                rec.rows[0].minute}),
              (std::vector<int>{1, 2, 3, 4, 5}));
    EXPECT_EQ(rec.rows[1].year, 99);
    EXPECT_TRUE(rec.Said("entry\ncomment\n\n")) << rec.output;
    EXPECT_EQ(zip::ArchivePreambleLength, 0);
}

TEST(UnzipReader, UnixTimesBlockGivesLocalTimeWithWholeYear) {
    TempDir dir;
    MakeWithPython(
        "with zipfile.ZipFile(out, 'w') as z:\n"
        "    i = zipfile.ZipInfo('t.txt', (1990, 1, 1, 0, 0, 0))\n"
        "    i.extra = struct.pack('<HHII', 0x5855, 8, 0, 1000000000)\n"
        "    z.writestr(i, b'x')\n",
        dir / "ux.zip");
    RecordingHost rec;
    EXPECT_EQ(ListArchive(dir / "ux.zip", rec), zip::kUnzipOk);
    ASSERT_EQ(rec.rows.size(), 1u);
    time_t t = 1000000000;
    struct tm tm;
    localtime_r(&t, &tm);
    EXPECT_EQ(rec.rows[0].year, tm.tm_year);  // 101: 2001 counted from 1900
    EXPECT_EQ(rec.rows[0].hour, tm.tm_hour);
}

TEST(UnzipReader, EndRecordOnlyIsAnEmptyArchive) {
    TempDir dir;
    WriteFileBytes(dir / "e.zip", std::string("PK\x05\x06", 4) + std::string(18, '\0'));
    RecordingHost rec;
    EXPECT_EQ(ListArchive(dir / "e.zip", rec), zip::kUnzipWarning);
    EXPECT_TRUE(rec.rows.empty());
    EXPECT_TRUE(rec.Said("zipfile is empty")) << rec.output;
}

TEST(UnzipReader, StubBeforeTheArchiveIsCompensated) {
    TempDir dir;
    fs::path a = MakeArchive(dir, "d[0:0] = b'#!stub\\n' + b'\\0' * 993\n");
    RecordingHost rec;
    EXPECT_EQ(ListArchive(a, rec), zip::kUnzipOk) << rec.output;
    EXPECT_EQ(rec.rows.size(), 2u);
    EXPECT_EQ(zip::ArchivePreambleLength, 1000);
    RecordingHost tested;
    EXPECT_EQ(TestArchive(a, tested), zip::kUnzipOk) << tested.output;
}

TEST(UnzipReader, DamagedEndRecordsAreReportedAndCompensated) {
    struct Case {
        const char* patch;  // Python on bytearray d; eocd = offset of the end record
        int result;
        const char* message;
        size_t rows;
    } cases[] = {
        // Directory offset 0 with data before the directory.
        {"struct.pack_into('<I', d, eocd + 16, 0)\n", zip::kUnzipError, "NULL central directory offset", 2},
        // One disk of a multi-part archive.
        {"struct.pack_into('<H', d, eocd + 4, 1)\n", zip::kUnzipWarning, "claims to be last disk", 2},
        // Directory stated 10 bytes too long: the stated offset alone is right.
        {"cd = struct.unpack_from('<I', d, eocd + 12)[0]; struct.pack_into('<I', d, eocd + 12, cd + 10)\n",
         zip::kUnzipError, "bytes too long", 2},
        // No directory where the offsets point.
        {"d[struct.unpack_from('<I', d, eocd + 16)[0]] = 0x58\n", zip::kUnzipBadArchive,
         "start of central directory not found", 0},
        // Bytes missing from the start: the directory is still found.
        {"del d[0:5]\n", zip::kUnzipError, "missing 5 bytes in zipfile", 2},
        // More entries claimed than the directory holds.
        {"struct.pack_into('<HH', d, eocd + 8, 3, 3)\n", zip::kUnzipBadArchive,
         "expected central file header signature not found (file #2)", 2},
        // Fewer entries claimed: the end record is not where the directory ends.
        {"struct.pack_into('<HH', d, eocd + 8, 1, 1)\n", zip::kUnzipWarning, "didn't find end-of-central-dir", 1},
        // A name length past the end of the file.
        {"struct.pack_into('<H', d, struct.unpack_from('<I', d, eocd + 16)[0] + 28, 60000)\n",
         zip::kUnzipUnexpectedEnd, "", 0},
        // Cut inside the directory: no end record at all.
        {"del d[eocd - 30:]\n", zip::kUnzipNotFound, "End-of-central-directory signature not found", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.patch);
        TempDir dir;
        RecordingHost rec;
        EXPECT_EQ(ListArchive(MakeArchive(dir, c.patch), rec), c.result) << rec.output;
        EXPECT_TRUE(rec.Said(c.message)) << rec.output;
        EXPECT_EQ(rec.rows.size(), c.rows);
    }
}

TEST(UnzipReader, EndRecordIsFoundAcrossABlockBoundaryAndBehindALongComment) {
    TempDir dir;
    // 8212 bytes whose end record starts 2 bytes before the 8192 boundary.
    MakeWithPython(
        "with zipfile.ZipFile(out, 'w') as z:\n"
        "    z.writestr(zipfile.ZipInfo('a'), b'x' * 8112)\n"
        "assert os.path.getsize(out) == 8212, os.path.getsize(out)\n"
        "d = open(out, 'rb').read(); assert d.rfind(b'PK\\x05\\x06') == 8190\n",
        dir / "straddle.zip");
    MakeWithPython(
        "with zipfile.ZipFile(out, 'w') as z:\n"
        "    z.writestr('c.txt', b'data'); z.comment = b'C' * 65535\n",
        dir / "comment.zip");
    for (const char* name : {"straddle.zip", "comment.zip"}) {
        RecordingHost rec;
        EXPECT_EQ(ListArchive(dir / name, rec), zip::kUnzipOk) << name << rec.output;
        EXPECT_EQ(rec.rows.size(), 1u) << name;
    }
}

TEST(UnzipReader, LongNamesAreCutTo259Characters) {
    TempDir dir;
    for (int length : {300, 65535}) {
        SCOPED_TRACE(length);
        MakeWithPython("with zipfile.ZipFile(out, 'w') as z:\n"
                       "    z.writestr('n' * int(sys.argv[2]), b'x')\n",
                       dir / "long.zip", {std::to_string(length)});
        RecordingHost rec;
        EXPECT_EQ(ListArchive(dir / "long.zip", rec), zip::kUnzipWarning);
        ASSERT_EQ(rec.rows.size(), 1u);
        EXPECT_EQ(rec.rows[0].name, std::string(259, 'n'));
        EXPECT_TRUE(rec.Said("filename too long--truncating")) << rec.output.substr(0, 200);
    }
}

TEST(UnzipReader, PatternsSelectRowsAndNoMatchIsResult11) {
    TempDir dir;
    fs::path a = MakeArchive(dir);
    RecordingHost some;
    EXPECT_EQ(ListArchive(a, some, {"dir/*"}), zip::kUnzipOk);
    ASSERT_EQ(some.rows.size(), 1u);
    EXPECT_EQ(some.rows[0].name, "dir/two.txt");
    RecordingHost none;
    EXPECT_EQ(ListArchive(a, none, {"*.bin"}), zip::kUnzipNoMatch);
    EXPECT_TRUE(none.rows.empty());
}

TEST(UnzipReader, ArchiveNamesMissingFilesAndPrograms) {
    TempDir dir;
    MakeArchive(dir);
    RecordingHost plain;
    // A name without ".zip" is tried with it.
    EXPECT_EQ(ListArchive(dir / "a", plain), zip::kUnzipOk);
    EXPECT_EQ(plain.rows.size(), 2u);

    RecordingHost missing;
    EXPECT_EQ(ListArchive(dir / "nothing", missing), zip::kUnzipNotFound);
    EXPECT_TRUE(missing.Said("can't find either")) << missing.output;

    WriteFileBytes(dir / "prog.exe", std::string(5000, 'M'));
    RecordingHost program;
    EXPECT_EQ(ListArchive(dir / "prog.exe", program), zip::kUnzipNotFound);
    EXPECT_TRUE(program.Said("may be a plain executable, not an archive")) << program.output;

    RecordingHost folder;
    EXPECT_EQ(ListArchive(dir.path(), folder), zip::kUnzipNotFound);

    zip::UnzipOptions o;
    EXPECT_EQ(zip::RunUnzip(&o), zip::kUnzipNotFound);  // null path: no callback to call
}

TEST(UnzipReader, WildcardArchivePathsProcessEachMatchAndSummarise) {
    TempDir dir;
    MakeArchive(dir, "", "x1.zip");
    MakeArchive(dir, "", "X2.ZIP");
    WriteFileBytes(dir / "x3.zip", "not an archive at all, just text that is long enough");
    RecordingHost rec;
    EXPECT_EQ(ListArchive(dir / "x*.zip", rec), zip::kUnzipNotFound);
    EXPECT_EQ(rec.rows.size(), 4u);  // archive names match without case
    EXPECT_TRUE(rec.Said("2 archives were successfully processed.\n")) << rec.output;
    EXPECT_TRUE(rec.Said("1 file had no zipfile directory.\n")) << rec.output;

    // A folder with brackets in its name: still one archive, with the summary.
    fs::create_directory(dir / "set[1]");
    MakeArchive(dir, "", "set[1]/a.zip");
    RecordingHost bracket;
    EXPECT_EQ(ListArchive(dir / "set[1]" / "a.zip", bracket), zip::kUnzipOk) << bracket.output;
    EXPECT_EQ(bracket.rows.size(), 2u);
    EXPECT_TRUE(bracket.Said("1 archive was successfully processed.\n")) << bracket.output;
}

TEST(UnzipReader, AbortFlagEndsAListingWith52) {
    TempDir dir;
    RecordingHost rec;
    rec.host.AddListEntry = [&](const char*, uint32_t, uint32_t, int, int, int, int, int) {
        rec.rows.push_back({});
        zip::UnzipAbortFlag = true;
    };
    EXPECT_EQ(ListArchive(MakeArchive(dir), rec), zip::kUnzipCancelled);
    EXPECT_EQ(rec.rows.size(), 1u);
}

}  // namespace
}  // namespace kx::test
