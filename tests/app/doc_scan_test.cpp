// ScanArchiveContents on archives made by Python's zipfile.
#include <gtest/gtest.h>

#include "app/wizard/archive_scan.h"
#include "support/testsupport.h"

using namespace kx::app;
using kx::test::RunPython;
using kx::test::TempDir;

namespace {

// Writes a zip holding empty entries of the given names.
std::string MakeZip(const TempDir& dir, const std::vector<std::string>& names, const std::string& comment = "") {
    // The file name is fixed, so a second call with the same folder replaces the earlier archive.
    // Use or read the first one before making another.
    std::string path = (dir / "t.zip").string();
    // Python sees the path as argv[1], the comment as argv[2] and the entry names from argv[3] on,
    // so the comment is passed even when it is empty.
    std::vector<std::string> args{path, comment};
    args.insert(args.end(), names.begin(), names.end());
    auto r = RunPython(
        "import sys, zipfile\n"
        "with zipfile.ZipFile(sys.argv[1], 'w') as z:\n"
        "    z.comment = sys.argv[2].encode()\n"
        "    for n in sys.argv[3:]: z.writestr(n, b'x')\n",
        args);
    // An ASSERT macro returns without a value and cannot be used in a function that returns a
    // string.
    EXPECT_EQ(r.exit_code, 0) << r.output;
    return path;
}

}  // namespace

TEST(DocScan, PrefersTheShortestInstallerAndBestReadme) {
    TempDir dir;
    std::string zip = MakeZip(dir, {"Disk1/SETUP.EXE", "setup.exe", "docs/readme", "readme.txt", "a/read.me"});
    ArchiveScan s = ScanArchiveContents(zip);
    // The result has one bit for a kind of name, so the two setup programs share a bit while the
    // three readme spellings set one each.
    EXPECT_EQ(s.result, kScanSetupExe | kScanReadme | kScanReadmeTxt | kScanReadDotMe);
    // Both setup programs qualify; "setup.exe" with 9 characters wins over "Disk1/SETUP.EXE" with
    // 15.
    EXPECT_EQ(s.installerEntryName, "setup.exe");
    EXPECT_EQ(s.docEntryName, "readme.txt");  // rank 10 against 11 + 5
}

TEST(DocScan, NamesMustMatchWholeComponents) {
    TempDir dir;
    // The 300-byte comment follows the end record, which therefore no longer fills the last 22
    // bytes of the file and has to be searched for. "mysetup.exe" and "notreadme" merely end in
    // known names and must not count.
    std::string zip = MakeZip(dir, {"mysetup.exe", "INSTALL.EXE", "readme.", "notreadme"}, std::string(300, 'c'));
    ArchiveScan s = ScanArchiveContents(zip);
    EXPECT_EQ(s.result, kScanInstallExe | kScanReadmeDot);
    EXPECT_EQ(s.installerEntryName, "INSTALL.EXE");
    EXPECT_EQ(s.docEntryName, "readme.");
}

TEST(DocScan, FailuresAndEmptyArchives) {
    TempDir dir;
    // A file that cannot be read gives -1; one that can be read but is no usable archive gives -2.
    EXPECT_EQ(ScanArchiveContents((dir / "missing.zip").string()).result, -1);
    kx::test::WriteFileBytes(dir / "short", std::string("PK\5\6", 4) + std::string(10, '\0'));
    EXPECT_EQ(ScanArchiveContents((dir / "short").string()).result, -2) << "shorter than an end record";
    kx::test::WriteFileBytes(dir / "text", std::string(5000, 'a'));
    EXPECT_EQ(ScanArchiveContents((dir / "text").string()).result, -2);
    // An end record that claims more directory than precedes it.
    std::string bogus = std::string("PK\5\6", 4) + std::string(6, '\0') + std::string("\1\0", 2) +
                        std::string("\xff\xff\0\0", 4) + std::string(6, '\0');
    // The record has its full 22 bytes and counts one entry, but states a directory of 65535 bytes
    // with nothing in front of it.
    kx::test::WriteFileBytes(dir / "bogus", bogus);
    EXPECT_EQ(ScanArchiveContents((dir / "bogus").string()).result, -2);
    // An archive without entries is valid, so it gives 0 and not an error.
    EXPECT_EQ(ScanArchiveContents(MakeZip(dir, {})).result, 0);
    // A truncated directory entry is a failure, not a partial result.
    std::string zip = MakeZip(dir, {"setup.exe"});
    std::string bytes = kx::test::ReadFileBytes(zip);
    size_t cd = bytes.find(std::string("PK\1\2", 4));
    // This turns the entry's signature PK\1\2 into PK\1\9 and leaves the file's length and end
    // record alone. The scan is still promised one entry and finds none where it should be.
    bytes[cd + 3] = 9;
    kx::test::WriteFileBytes(dir / "broken.zip", bytes);
    EXPECT_EQ(ScanArchiveContents((dir / "broken.zip").string()).result, -2);
}

TEST(DocScan, LinuxSetupProgramsCount) {
    TempDir dir;
    // An "INSTALL" text is no installer; "install" with the execute bit and a
    // "setup.sh" in a sub-folder are.
    const std::string path = (dir / "linux.zip").string();
    // In a ZIP entry made on Unix, system 3, the upper 16 bits of the external attributes hold the
    // file mode; 0o100755 is a regular file with its execute bits set.
    auto r = RunPython(
        "import sys, zipfile\n"
        "with zipfile.ZipFile(sys.argv[1], 'w') as z:\n"
        "    z.writestr('INSTALL', b'read me')\n"
        "    z.writestr('tools/setup.sh', b'echo hi')\n"
        "    i = zipfile.ZipInfo('bin/install'); i.create_system = 3; i.external_attr = 0o100755 << 16\n"
        "    z.writestr(i, b'#!/bin/sh')\n",
        {path});
    ASSERT_EQ(r.exit_code, 0) << r.output;
    ArchiveScan s = ScanArchiveContents(path);
    // The shell script counts as a setup program and the executable "install" as an install
    // program, using the same bits as the .exe names.
    EXPECT_EQ(s.result, kScanSetupExe | kScanInstallExe);
    EXPECT_EQ(s.installerEntryName, "bin/install");  // the shorter name
    // Python stores entries added by name without an execute bit, so neither "INSTALL" nor
    // "docs/setup" counts.
    EXPECT_EQ(ScanArchiveContents(MakeZip(dir, {"INSTALL", "docs/setup"})).result, 0);
}
