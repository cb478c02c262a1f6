// File times and attributes, temporary names, folder creation and removal.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "platform/file_times.h"
#include "platform/folders.h"
#include "support/testsupport.h"

namespace kx::platform {
namespace {

namespace fs = std::filesystem;
using kx::test::TempDir;
using kx::test::WriteFileBytes;

// A FileTime counts 100-ns units from 1601. 897006058 s gives 8970060580000000 units and 123456789
// ns gives 1234567 more; the last 89 ns are cut off, so the way back yields 123456700.
TEST(FileTimes, ConvertsAroundBothEpochs) {
    EXPECT_EQ(FileTimeFromUnix(0).value(), 116444736000000000ull);
    FileTime t = FileTimeFromUnix(897006058, 123456789);
    EXPECT_EQ(t.value(), 116444736000000000ull + 8970060581234567ull);
    uint32_t ns = 0;
    EXPECT_EQ(UnixFromFileTime(t, &ns), 897006058);
    EXPECT_EQ(ns, 123456700u);  // 100-ns units
    // The zero FileTime is 1601 itself, so it comes out as negative Unix seconds.
    EXPECT_EQ(UnixFromFileTime(FileTime{}), -kFileTimeEpochOffset);
    // Five seconds earlier would be below zero, which an unsigned value can't hold without
    // wrapping to a huge time.
    EXPECT_EQ(FileTimeFromUnix(-kFileTimeEpochOffset - 5).value(), 0u);  // before 1601 clamps
}

// Reads the times back through Python first, so a matching error in SetFileTimes and GetFileTimes
// can't hide.
TEST(FileTimes, SetTimesAreWhatAnotherProgramReads) {
    TempDir dir;
    std::string f = (dir / "a.txt").string();
    WriteFileBytes(f, "x");
    FileTime access = FileTimeFromUnix(1000000000, 500000000), write = FileTimeFromUnix(1234567890);
    ASSERT_TRUE(SetFileTimes(f, &access, &write));
    auto r = kx::test::RunPython("import os,sys; s=os.stat(sys.argv[1]); print(s.st_atime_ns, s.st_mtime_ns)", {f});
    // The half second of the access time must survive: 1000000000 s and 500000000 ns print as one
    // number of nanoseconds.
    EXPECT_EQ(r.output, "1000000000500000000 1234567890000000000\n");
    FileTimes got;
    ASSERT_TRUE(GetFileTimes(f, got));
    EXPECT_EQ(got.write, write);
    EXPECT_EQ(got.access, access);
    // SetFileTimes takes no creation time, so all that can be asked is that there is one.
    EXPECT_NE(got.creation.value(), 0u);
    // A null time stays as it was.
    FileTime later = FileTimeFromUnix(1300000000);
    ASSERT_TRUE(SetFileTimes(f, nullptr, &later));
    ASSERT_TRUE(GetFileTimes(f, got));
    EXPECT_EQ(got.access, access);
    EXPECT_EQ(got.write, later);
    EXPECT_FALSE(GetFileTimes((dir / "missing").string(), got));
}

// A regular file has the archive bit and a folder doesn't. A leading dot means hidden, but
// "sub/.." must not count as hidden because its last part is "..". Missing write permission means
// read-only.
TEST(FileAttributes, MapModesAndNames) {
    TempDir dir;
    WriteFileBytes(dir / "plain", "");
    WriteFileBytes(dir / ".hidden", "");
    fs::create_directory(dir / "sub");
    WriteFileBytes(dir / "ro", "");
    chmod((dir / "ro").c_str(), 0444);
    struct Case {
        std::string path;
        uint32_t attributes;
    } cases[] = {
        {(dir / "plain").string(), kAttrArchive},
        {(dir / ".hidden").string(), kAttrArchive | kAttrHidden},
        {(dir / "sub").string(), kAttrDirectory},
        {(dir / "sub/").string(), kAttrDirectory},
        {(dir / "ro").string(), kAttrArchive | kAttrReadOnly},
        {(dir / "missing").string(), kInvalidAttributes},
        {(dir / "sub/..").string(), kAttrDirectory},
    };
    for (const Case& c : cases) EXPECT_EQ(GetFileAttributes(c.path), c.attributes) << c.path;

    std::string ro = (dir / "ro").string(), plain = (dir / "plain").string();
    // Setting replaces the attributes: leaving out kAttrReadOnly makes the file writable again.
    ASSERT_TRUE(SetFileAttributes(ro, kAttrArchive));
    EXPECT_EQ(GetFileAttributes(ro), kAttrArchive);
    ASSERT_TRUE(SetFileAttributes(plain, kAttrReadOnly | kAttrArchive));
    struct stat st;
    ASSERT_EQ(stat(plain.c_str(), &st), 0);
    // Read-only takes the write bit from owner, group and others alike.
    EXPECT_EQ(st.st_mode & 0222, 0u);
    EXPECT_FALSE(SetFileAttributes((dir / "missing").string(), 0));
}

// The call creates the file as well as naming it, which reserves the name; the second call with
// the same prefix must therefore give another one.
TEST(TempNames, AreNewEmptyFilesWithThePrefix) {
    TempDir dir;
    std::string a, b;
    ASSERT_TRUE(UniqueTempFileName(dir.path().string(), "STM", a));
    // A folder with a trailing slash works like one without.
    ASSERT_TRUE(UniqueTempFileName(dir.path().string() + "/", "STM", b));
    EXPECT_NE(a, b);
    for (const std::string& n : {a, b}) {
        EXPECT_EQ(fs::path(n).parent_path(), dir.path());
        EXPECT_EQ(fs::path(n).filename().string().substr(0, 3), "STM");
        EXPECT_EQ(fs::path(n).extension(), ".tmp");
        EXPECT_EQ(fs::file_size(n), 0u);
    }
    // The folder must exist already; it isn't created.
    EXPECT_FALSE(UniqueTempFileName((dir / "no/such").string(), "STM", a));
    // Adding a slash changes nothing, so TempPath already ends in one.
    EXPECT_EQ(WithSlash(TempPath()), TempPath());
}

TEST(Folders, MakeFoldersCreatesEveryParentAndNamesTheFailure) {
    TempDir dir;
    std::string deep = (dir / "a/b/c").string();
    // None of a, a/b and a/b/c exists yet, and the trailing slash must not count as one more,
    // empty folder name.
    EXPECT_EQ(MakeFolders(deep + "/"), FolderResult::Created);
    EXPECT_TRUE(fs::is_directory(deep));
    EXPECT_EQ(MakeFolders(deep), FolderResult::Existed);
    WriteFileBytes(dir / "file", "");
    std::string failed;
    EXPECT_EQ(MakeFolders((dir / "file/x/y").string(), &failed), FolderResult::Failed);
    // The failure names the part that stands in the way, here the plain file, not the whole path
    // asked for.
    EXPECT_EQ(failed, (dir / "file").string());
    EXPECT_EQ(MakeFolders("", &failed), FolderResult::Failed);
}

// One link points to a file and one, deeper down, to a folder. Both links must go while their
// targets stay; walking into "dirlink" would delete keepdir/inside.
TEST(Folders, RemovingAFolderTreeNeverFollowsLinksOut) {
    TempDir dir;
    fs::create_directories(dir / "run/sub/deeper");
    WriteFileBytes(dir / "run/sub/deeper/f", "x");
    WriteFileBytes(dir / "keep.txt", "mine");
    fs::create_directory(dir / "keepdir");
    WriteFileBytes(dir / "keepdir/inside", "mine");
    fs::create_symlink(dir / "keep.txt", dir / "run/link");
    fs::create_directory_symlink(dir / "keepdir", dir / "run/sub/dirlink");
    // A read-only file doesn't stop the removal: on POSIX, unlinking needs write permission on the
    // folder, not on the file.
    chmod((dir / "run/sub/deeper/f").c_str(), 0444);

    // Empties the folder but keeps it; RemoveFolderTree takes the folder itself too.
    EXPECT_TRUE(DeleteFolderContents((dir / "run").string()));
    EXPECT_TRUE(fs::is_empty(dir / "run"));
    EXPECT_TRUE(RemoveFolderTree((dir / "run").string()));
    EXPECT_FALSE(fs::exists(dir / "run"));
    EXPECT_EQ(kx::test::ReadFileBytes(dir / "keep.txt"), "mine");
    EXPECT_EQ(kx::test::ReadFileBytes(dir / "keepdir/inside"), "mine");

    // The root in several spellings, "/.." among them as it resolves to "/", and paths that depend
    // on the current folder. The refusal has to come before anything is deleted.
    for (const char* refused : {"/", "//", "relative/path", "", "/.."}) EXPECT_FALSE(DeleteFolderContents(refused)) << refused;
    EXPECT_FALSE(RemoveFolderTree((dir / "missing").string()));
}

TEST(SystemNames, AreAvailable) {
    // Tied to the name of the test binary; renaming that target means changing this line.
    EXPECT_TRUE(fs::path(ProgramFilePath()).filename() == "platform_tests");
    EXPECT_FALSE(UserName().empty());
    EXPECT_EQ(CurrentFolder(), fs::current_path().string());
    EXPECT_EQ(WindowsFolder(), "/usr/bin");
}

}  // namespace
}  // namespace kx::platform
