// Smart Search without a window: the result file's byte layout and its
// damage handling, the folder and file lists, sorting, and the walk over a
// real tree with links, unreadable folders and a second file system.
#include <gtest/gtest.h>

#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <cstring>
#include <set>

#include "app/search/smart_search_logic.h"
#include "app/search/smart_search_walk.h"
#include "support/testsupport.h"

using namespace kx::app;
using kx::test::TempDir;
namespace fs = std::filesystem;

namespace {

// The bytes are put together by shifting, low byte first, so the expected layout does not depend
// on the byte order of the machine. Le16(255) gives ff 00, and Le32(65534) gives fe ff 00 00.
std::string Le16(uint16_t v) { return {char(v & 0xff), char(v >> 8)}; }
std::string Le32(uint32_t v) { return Le16(uint16_t(v)) + Le16(uint16_t(v >> 16)); }

// Creates the missing parent folders too, so a test can name a deep file without building the tree
// first.
void Touch(const fs::path& p, const std::string& data = "x") {
    fs::create_directories(p.parent_path());
    kx::test::WriteFileBytes(p, data);
}

// rows() holds indexes into the list of files, not names. Its order is the sorted and filtered
// order on display, so the result shows both which files are listed and in what sequence.
std::vector<std::string> RowNames(const SmartSearch& s) {
    std::vector<std::string> out;
    for (size_t r : s.rows()) out.push_back(s.fileName(r));
    return out;
}

}  // namespace

// ---------------------------------------------------------------------------
// The result file
// ---------------------------------------------------------------------------

TEST(SearchResultFile, LayoutOfEveryLengthAndCountForm) {
    // A text's length takes one byte up to 254, ff and 16 bits from 255 to 65533, and ff, ffff and
    // 32 bits from 65534 on. The lengths here sit on both sides of each border. List counts take
    // 16 bits below 65535, and ffff plus 32 bits from there.
    SearchResults r;
    r.summary = "sum";
    r.fileNames = {std::string(254, 'a'), std::string(255, 'b')};
    r.dates = {std::string(65533, 'c'), std::string(65534, 'd')};
    r.fileFolders = {"/f/", ""};
    r.zipFolders.assign(65535, "z");  // the first count that needs the long form
    r.selectedFolders = {"/s/"};

    // The expected bytes are built by hand and not with the encoder, so an error made alike in
    // writing and reading would still be noticed. The lists follow in a fixed order: names, dates,
    // file folders, zip folders, selected folders.
    std::string want = "\x03sum";
    want += Le16(2) + char(254) + r.fileNames[0] + "\xff" + Le16(255) + r.fileNames[1];
    want += Le16(2) + "\xff" + Le16(65533) + r.dates[0] + "\xff" + Le16(65535) + Le32(65534) + r.dates[1];
    // The empty folder is a single zero length byte. It is made with a count because appending the
    // literal "\0" would stop at the zero and add nothing.
    want += Le16(2) + "\x03/f/" + std::string(1, '\0');
    want += Le16(65535) + Le32(65535);
    for (int i = 0; i < 65535; ++i) want += "\x01z";
    want += Le16(1) + "\x03/s/";
    // Compared inside EXPECT_TRUE because EXPECT_EQ would print both texts on a failure, each
    // about a quarter of a million bytes long.
    EXPECT_TRUE(EncodeSearchResults(r) == want);

    TempDir dir;
    const std::string path = (dir / kSearchResultFileName).string();
    ASSERT_TRUE(WriteSearchResultFile(path, r));
    EXPECT_TRUE(kx::test::ReadFileBytes(path) == want);
    SearchResults back;
    ASSERT_TRUE(ReadSearchResultFile(path, back));
    EXPECT_EQ(back.summary, r.summary);
    EXPECT_EQ(back.fileNames, r.fileNames);
    EXPECT_EQ(back.dates, r.dates);
    EXPECT_EQ(back.fileFolders, r.fileFolders);
    EXPECT_EQ(back.zipFolders, r.zipFolders);
    EXPECT_EQ(back.selectedFolders, r.selectedFolders);
}

// The reader takes a file whole or not at all: damage at any point gives false and an empty
// result, never the part that was read before it.
TEST(SearchResultFile, DamageGivesAnEmptyResult) {
    SearchResults r;
    r.summary = "Searched 3 folders";
    r.fileNames = {"a.zip"};
    r.dates = {"2024-01-02 03:04"};
    r.fileFolders = {"/x/"};
    r.zipFolders = {"/x/"};
    const std::string good = EncodeSearchResults(r);
    SearchResults out;
    // Tries every possible cut, from the empty text to one missing its last byte. The stale
    // summary is put back each time to show that a failed decode also clears what the caller had
    // in the object.
    for (size_t n = 0; n < good.size(); ++n) {
        out.summary = "stale";
        EXPECT_FALSE(DecodeSearchResults(std::string_view(good).substr(0, n), out)) << n;
        EXPECT_TRUE(out.summary.empty() && out.zipFolders.empty());
    }
    EXPECT_FALSE(DecodeSearchResults(good + "!", out));  // trailing bytes
    // A count that promises more entries than there are bytes.
    EXPECT_FALSE(DecodeSearchResults("\0" + Le16(65535) + Le32(0xffffffffu), out));
    // Per-file lists that are not parallel.
    SearchResults skew = r;
    // Names, dates and file folders describe the same files by position, so they must be equally
    // long. With two dates for one name the encoder still writes the lists, and it is the decoder
    // that refuses them.
    skew.dates.push_back("2024-01-02 03:05");
    EXPECT_FALSE(DecodeSearchResults(EncodeSearchResults(skew), out));
    // The same object is used after all the failures, so this also shows that they leave nothing
    // behind that would disturb a good decode.
    EXPECT_TRUE(DecodeSearchResults(good, out));

    // The dialog opens empty with the idle line over a damaged or missing file.
    TempDir dir;
    // The list of selected folders is empty here, so the last two bytes are just its count.
    // Everything before them is intact, and the file must still be refused.
    kx::test::WriteFileBytes(dir / "bad.dat", good.substr(0, good.size() - 2));
    std::vector<std::string> pending;
    for (std::string file : {(dir / "bad.dat").string(), (dir / "missing.dat").string(), std::string()}) {
        SmartSearch s(true, true);
        s.Open(file, pending);
        EXPECT_EQ(s.summaryLine(), kSearchIdleLine);
        EXPECT_TRUE(s.zipFolders().empty());
        EXPECT_EQ(s.fileCount(), 0u);
    }
}

// ---------------------------------------------------------------------------
// Texts
// ---------------------------------------------------------------------------

TEST(SmartSearchTexts, ProgressLineIsCutAt105Characters) {
    // The path is shown in lower case. This is for display only, since the search itself keeps
    // names as they are on the disk.
    EXPECT_EQ(SearchProgressLine(3, 1, false, "/Home/A/"), "Searched 3 folders. Found 1 files.   Searching:/home/a/");
    EXPECT_EQ(SearchProgressLine(3, 2, true, "/X.ZIP"), "Searched 3 folders. Found 2 files.   Found:/x.zip");
    std::string longLine = SearchProgressLine(10, 2, false, "/" + std::string(200, 'q'));
    // The limit does not include all of the dots: a line that is too long keeps its first 103
    // characters and gets "..." after them, which makes 106.
    EXPECT_EQ(longLine.size(), 106u);
    EXPECT_EQ(longLine.substr(103), "...");
    // A cut never splits a UTF-8 character.
    std::string wide = SearchProgressLine(10, 2, false, "/" + std::string(30, 'q') + std::string(100, '\xc3'));
    // The fixed words, the "/" and the 30 letters take 79 bytes, so a cut near byte 103 falls
    // inside the run of c3 bytes. Each of them opens a two-byte character that is never completed,
    // and the cut has to cope with that and still end in the dots.
    EXPECT_EQ(wide.substr(wide.size() - 3), "...");
    // The last two numbers are files first and folders second. The final true is what adds
    // "(aborted)", directly after the full stop.
    EXPECT_EQ(SearchSummary(3, "/srv/", "2024-05-06 07:08", 2, 1, true),
              "Searched 3 folders in /srv/ on 2024-05-06 07:08, found 2 files in 1 folders.(aborted)");
}

// ---------------------------------------------------------------------------
// The dialog's state
// ---------------------------------------------------------------------------

class SmartSearchState : public ::testing::Test {
protected:
    // The folder names end in "/" because that is the form in which the dialog lists them.
    // notes.txt is there to be ignored, and the three archives get times far apart so that a sort
    // by date has just one right order.
    void SetUp() override {
        a = (dir / "a").string() + "/";
        b = (dir / "b").string() + "/";
        Touch(dir / "a" / "one.zip");
        Touch(dir / "a" / "two.KXE");
        Touch(dir / "a" / "notes.txt");
        Touch(dir / "b" / "three.zip");
        // Dates: one oldest, three newest.
        SetTime(dir / "a" / "one.zip", 1'600'000'000);
        SetTime(dir / "a" / "two.KXE", 1'650'000'000);
        SetTime(dir / "b" / "three.zip", 1'700'000'000);
    }
    static void SetTime(const fs::path& p, std::time_t t) {
        // File times have a clock of their own whose zero point may differ from the system
        // clock's, so the value is converted and not just copied.
        fs::last_write_time(p, fs::file_time_type::clock::from_sys(std::chrono::system_clock::from_time_t(t)));
    }
    // Goes through the same steps as a real search, but in one go: begin, add each file found,
    // then end with the folder count from which the summary is made. The root gets a "/" because
    // the summary shows folders in that form.
    void Search(SmartSearch& s) {
        s.BeginSearch();
        long folders = 0;
        for (const FoundFile& f : WalkForArchives({dir.path().string()}, 2, &folders)) s.AddFound(f.path, f.modified);
        s.EndSearch(folders, dir.path().string() + "/", false);
    }
    TempDir dir;
    std::string a, b;
    std::vector<std::string> pending;
};

TEST_F(SmartSearchState, SearchSelectsEveryFolderOnceAndKeepsItForTheNextOpening) {
    SmartSearch s(true, true);
    s.Open("", pending);
    s.AddFolder(a);  // known before the search: selected, not added twice
    Search(s);
    EXPECT_EQ(s.zipFolders(), (std::vector<std::string>{a, b})) << "a first: it was there before";
    EXPECT_TRUE(s.isSelected(0) && s.isSelected(1));
    EXPECT_EQ(s.filesFound(), 3);
    // Folder a was in the list already and is still counted, so this is the number of folders in
    // which the search found something rather than the number of rows added.
    EXPECT_EQ(s.newFolders(), 2);
    EXPECT_EQ(RowNames(s), (std::vector<std::string>{"three.zip", "two.KXE", "one.zip"}));  // newest first
    // Three folders are the root, a and b. Only the start is compared because the date that
    // follows changes with every run.
    EXPECT_EQ(s.summary().rfind("Searched 3 folders in " + dir.path().string() + "/ on ", 0), 0u);

    const std::string file = (dir / kSearchResultFileName).string();
    ASSERT_TRUE(WriteSearchResultFile(file, s.Results()));

    // Reopened: the previous search at once; a file deleted meanwhile is gone
    // as soon as its folder is rescanned.
    fs::remove(dir / "b" / "three.zip");
    SmartSearch again(true, true);
    again.Open(file, pending);
    // The summary still tells of the old search although one file is gone by now, and folder b
    // stays in the list even with nothing left in it.
    EXPECT_EQ(again.summaryLine(), s.summary());
    EXPECT_EQ(again.zipFolders(), s.zipFolders());
    EXPECT_EQ(RowNames(again), (std::vector<std::string>{"two.KXE", "one.zip"}));

    // Delete of every folder leaves nothing to list or to keep.
    again.SetSelection({true, true});
    again.DeleteSelectedFolders();
    EXPECT_TRUE(again.rows().empty());
    // Deleting the folders must also drop their files from what would be stored, or the next
    // opening would bring them back.
    SearchResults kept = again.Results();
    EXPECT_TRUE(kept.zipFolders.empty() && kept.selectedFolders.empty() && kept.fileNames.empty());
}

TEST_F(SmartSearchState, FolderSelectionAndShowBoxesChooseTheRows) {
    // The two arguments are the show boxes, zip first and KXE second. two.KXE is found by the
    // search all the same and appears once its box is turned on, without searching again.
    SmartSearch s(true, false);
    s.Open("", pending);
    Search(s);
    EXPECT_EQ(RowNames(s), (std::vector<std::string>{"three.zip", "one.zip"}));
    // The flags are worked out by comparing names, so a alone is selected whichever of the two
    // folders was found first.
    s.SetSelection({s.zipFolders()[0] == a, s.zipFolders()[1] == a});
    EXPECT_EQ(RowNames(s), (std::vector<std::string>{"one.zip"}));
    s.SetShowKxe(true);
    EXPECT_EQ(RowNames(s), (std::vector<std::string>{"two.KXE", "one.zip"}));
    EXPECT_EQ(s.RowPath(0), a + "two.KXE");
    s.SetShowZip(false);
    EXPECT_EQ(RowNames(s), (std::vector<std::string>{"two.KXE"}));
    // Turning off the last box that is on turns the other one on.
    s.SetShowKxe(false);
    EXPECT_TRUE(s.showZip());
    EXPECT_FALSE(s.showKxe());
    // Both boxes are on after this call and the next one changes nothing. Then zip goes off, which
    // leaves KXE as the last box, and turning that off brings zip back. Folder a is still the only
    // one selected, so one.zip is the only row.
    s.SetShowKxe(true);
    s.SetShowZip(true);
    s.SetShowZip(false);
    s.SetShowKxe(false);
    EXPECT_TRUE(s.showZip());
    EXPECT_EQ(RowNames(s), (std::vector<std::string>{"one.zip"}));
}

TEST_F(SmartSearchState, SortColumnsAndDirections) {
    SmartSearch s(true, true);
    s.Open("", pending);
    Search(s);
    using Names = std::vector<std::string>;
    // Each column remembers its own direction. File and Path start ascending and Last Modified
    // starts descending, so the first click on the date column turns it to oldest first, and it is
    // still that way when clicked again after the other columns.
    struct Click {
        int column;
        Names expected;
    };
    // Starts on Last Modified, newest first; a second click on a column flips
    // it, another column keeps the direction it had.
    const Click clicks[] = {
        {kColumnDate, {"one.zip", "two.KXE", "three.zip"}},
        {kColumnFile, {"one.zip", "three.zip", "two.KXE"}},
        {kColumnFile, {"two.KXE", "three.zip", "one.zip"}},
        {kColumnPath, {"two.KXE", "one.zip", "three.zip"}},  // a/ before b/; ties keep the last order
        {kColumnPath, {"three.zip", "two.KXE", "one.zip"}},
        {kColumnDate, {"one.zip", "two.KXE", "three.zip"}},  // still oldest first
        {kColumnDate, {"three.zip", "two.KXE", "one.zip"}},
    };
    EXPECT_EQ(RowNames(s), (Names{"three.zip", "two.KXE", "one.zip"}));
    // The clicks build on each other: every row depends on the directions and the order left by
    // the ones before it, so the table cannot be rearranged. Both files of folder a have the same
    // path, for instance, and two.KXE stays ahead of one.zip because the File sort before it had
    // put it there.
    for (const Click& c : clicks) {
        s.ClickColumn(c.column);
        EXPECT_EQ(RowNames(s), c.expected) << "column " << c.column;
    }
}

TEST_F(SmartSearchState, PendingFoldersAreTakenOver) {
    SmartSearch first(true, true);
    first.Open("", pending);
    first.AddFolder(a);
    // Folder a is stored as not selected, so if it is selected after the next opening, this comes
    // from the pending list and not from the file.
    first.SetSelection({false});
    const std::string file = (dir / kSearchResultFileName).string();
    ASSERT_TRUE(WriteSearchResultFile(file, first.Results()));

    pending = {a, b.substr(0, b.size() - 1)};  // a known folder and a new one without its "/"
    SmartSearch s(true, true);
    s.Open(file, pending);
    // Open empties the caller's list as it takes the folders over, so they are not added again at
    // a later opening.
    EXPECT_TRUE(pending.empty());
    EXPECT_EQ(s.zipFolders(), (std::vector<std::string>{a, b}));
    EXPECT_TRUE(s.isSelected(0) && s.isSelected(1));
    // Folder b was never part of a search. Its file is listed because opening the dialog scans the
    // folders it takes over.
    EXPECT_EQ(RowNames(s).size(), 3u);
}

// ---------------------------------------------------------------------------
// The walk
// ---------------------------------------------------------------------------

TEST(DiskWalk, FindsEveryArchiveOnceAndFollowsNothingOutside) {
    // The second temporary folder lies outside the tree, so anything found there could only have
    // been reached through a link.
    TempDir dir, outside;
    const fs::path root = dir / "root";
    Touch(root / "top.zip");
    Touch(root / "d1" / "Mid.ZIP");
    Touch(root / "d1" / "d2" / "d3" / "deep.kxe");
    Touch(root / "d1" / "d2" / "d3" / "deep.txt");
    // The extension has to match as a whole: .zipx begins with .zip and is still not an archive.
    // Letter case does not matter, as Mid.ZIP shows.
    Touch(root / "d4" / "x.zipx");
    fs::create_directories(root / "folder.zip");  // a folder is not an archive
    Touch(outside / "elsewhere.zip");
    // This link leads back to the root above it. A walk that followed it would go round in circles
    // and report the same files again under longer paths.
    fs::create_directory_symlink(root, root / "d1" / "loop");
    fs::create_directory_symlink(outside.path(), root / "out");
    fs::create_symlink(outside / "elsewhere.zip", root / "link.zip");
    const std::string bad = "bad\xff\xfename.zip";  // not UTF-8: found by its bytes
    Touch(root / "d4" / bad);

    std::set<std::string> want = {(root / "top.zip").string(), (root / "d1" / "Mid.ZIP").string(),
                                  (root / "d1" / "d2" / "d3" / "deep.kxe").string(), (root / "d4" / bad).string()};
    // The same tree is walked with one thread and with four, since sharing the folders between
    // threads must neither lose a file nor report one twice.
    for (unsigned threads : {1u, 4u}) {
        long folders = 0;
        std::vector<FoundFile> found = WalkForArchives({root.string()}, threads, &folders);
        // A multiset keeps repeated paths. The comparison as a set shows that the right files were
        // found, and the size then shows that none came twice.
        std::multiset<std::string> paths;
        for (const FoundFile& f : found) paths.insert(f.path);
        EXPECT_EQ(std::set<std::string>(paths.begin(), paths.end()), want) << threads << " threads";
        EXPECT_EQ(paths.size(), want.size());
        EXPECT_EQ(folders, 6) << "root, d1, d2, d3, d4, folder.zip and nothing through a link";
    }
}

TEST(DiskWalk, CountsTheFoldersOfAThreeFolderTree) {
    TempDir dir;
    fs::create_directories(dir / "r" / "one");
    fs::create_directories(dir / "r" / "two");
    long folders = 0;
    // A thread count of 0 is accepted and still gives a complete walk. The root counts as a
    // folder, so two subfolders make three.
    EXPECT_TRUE(WalkForArchives({(dir / "r").string()}, 0, &folders).empty());
    EXPECT_EQ(folders, 3);
    // A root that is missing is skipped like any folder that vanished.
    EXPECT_TRUE(WalkForArchives({(dir / "gone").string(), (dir / "r").string()}, 0, &folders).empty());
    // The variable still held 3 from the first walk. It is 3 again and not 6, so the count is set
    // anew by each walk, and the missing root was not counted.
    EXPECT_EQ(folders, 3);
}

TEST(DiskWalk, SkipsUnreadableFoldersSilently) {
    TempDir dir;
    Touch(dir / "r" / "locked" / "hidden.zip");
    Touch(dir / "r" / "open" / "seen.zip");
    // The child below runs as another user and has to pass through the temporary folder to reach
    // the tree, so others get the right to read and enter it.
    fs::permissions(dir.path(), fs::perms::owner_all | fs::perms::others_read | fs::perms::others_exec);
    fs::permissions(dir / "r" / "locked", fs::perms::none);
    // Used by both branches, so the walk is judged alike whether it runs here or in the child. The
    // null pointer means that no folder count is wanted.
    auto seesOnlyTheOpenFolder = [&] {
        std::vector<FoundFile> found = WalkForArchives({(dir / "r").string()}, 2, nullptr);
        return found.size() == 1 && found[0].path == (dir / "r" / "open" / "seen.zip").string();
    };
    if (geteuid() != 0) {
        EXPECT_TRUE(seesOnlyTheOpenFolder());
    } else {
        // Root reads every folder: the walk runs as nobody in a child.
        pid_t child = fork();
        if (child == 0) {
            // The group has to be changed first, because once the user is no longer root the
            // process may not change its group any more. The status 3 is kept for this failure, so
            // it is not mistaken for a wrong walk.
            if (setgid(65534) != 0 || setuid(65534) != 0) _exit(3);
            // _exit ends the child at once, without the cleanup of the test program it was copied
            // from. The exit status is its only way to report: 0 for the expected result, 1 for
            // any other.
            _exit(seesOnlyTheOpenFolder() ? 0 : 1);
        }
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFEXITED(status));
        if (WEXITSTATUS(status) == 3) GTEST_SKIP() << "cannot become nobody to test an unreadable folder";
        EXPECT_EQ(WEXITSTATUS(status), 0) << "the walk found more or less than the readable archive";
    }
    // A folder without any rights cannot be listed by a normal user, so its contents could not be
    // deleted with the rest of the tree.
    fs::permissions(dir / "r" / "locked", fs::perms::owner_all);
}

TEST(DiskWalk, StaysOnItsFileSystem) {
    TempDir dir;
    Touch(dir / "r" / "here.zip");
    fs::create_directories(dir / "r" / "mnt");
    // Mounting needs special rights, so an ordinary run is skipped here and not counted as failed.
    if (mount("tmpfs", (dir / "r" / "mnt").c_str(), "tmpfs", 0, "size=1m") != 0)
        GTEST_SKIP() << "cannot mount a tmpfs here (" << std::strerror(errno) << "): second file system not tested";
    // Written after the mount, so the file lies on the new file system and not in the folder
    // underneath it.
    Touch(dir / "r" / "mnt" / "other.zip");
    std::vector<FoundFile> below = WalkForArchives({(dir / "r").string()}, 2, nullptr);
    std::vector<FoundFile> on = WalkForArchives({(dir / "r" / "mnt").string()}, 2, nullptr);
    // Unmounted before the first check, because a failed ASSERT leaves the test at once and would
    // leave the mount in place. MNT_DETACH takes it out of the tree even if something still uses
    // it.
    umount2((dir / "r" / "mnt").c_str(), MNT_DETACH);
    ASSERT_EQ(below.size(), 1u);
    EXPECT_EQ(below[0].path, (dir / "r" / "here.zip").string());
    // The rule is about the file system on which a walk starts, not about tmpfs as a kind: the
    // same folder that was passed over from above is searched when it is the root.
    ASSERT_EQ(on.size(), 1u) << "a walk started on the other file system searches it";
    EXPECT_EQ(on[0].path, (dir / "r" / "mnt" / "other.zip").string());
}

TEST(DiskWalk, StopEndsTheWalk) {
    TempDir dir;
    for (int i = 0; i < 50; ++i) Touch(dir / "r" / std::to_string(i) / "a.zip");
    // The same tree a thousand times over: far more than the walk reaches
    // between Start and Stop.
    std::vector<std::string> roots(1000, (dir / "r").string());
    DiskWalk walk;
    walk.Start(roots, 4);
    walk.Stop();
    // Stop only asks the threads to end, and Wait returns when they have. Take comes after it, so
    // the progress it reports is final and finished must be true.
    walk.Wait();
    std::vector<FoundFile> found;
    WalkProgress p = walk.Take(found);
    EXPECT_TRUE(p.finished);
    EXPECT_TRUE(walk.stopped());
    EXPECT_LT(p.folders, 1000 * 51);
    EXPECT_LT(found.size(), 1000u * 50);
}

TEST(HardDisks, MountTableRules) {
    const std::string table =
        "22 28 0:21 / /proc rw,relatime - proc proc rw\n"
        "23 28 0:22 / /sys rw - sysfs sysfs rw\n"
        "28 1 254:0 / / rw,relatime - ext4 /dev/vda rw\n"
        "29 28 254:0 /srv/data /mnt/bind rw - ext4 /dev/vda rw\n"  // the same file system again
        "30 28 254:1 / /home rw - ext4 /dev/vdb rw\n"
        "31 28 0:40 / /run rw - tmpfs tmpfs rw\n"
        "32 28 0:41 / /tmp rw - tmpfs tmpfs rw\n"
        "40 28 0:42 / /mnt/tools ro - tmpfs tools ro\n"
        "33 28 7:3 / /snap/core/1 ro - squashfs /dev/loop3 ro\n"
        "34 28 0:50 / /net/share rw - nfs4 server:/x rw\n"
        "35 28 8:17 / /media/u/USB\\040STICK rw - vfat /dev/sdb1 rw\n"
        "36 28 11:0 / /media/u/CD ro - iso9660 /dev/sr0 ro\n"
        "37 28 8:2 / /opt/ro ro - ext4 /dev/sda2 ro\n"
        "38 28 0:60 / /run/user/1000/gvfs rw - fuse.gvfsd-fuse gvfsd-fuse rw\n"
        "39 28 8:18 / /etc/hosts rw - ext4 /dev/sdc rw\n"
        "garbage line\n";
    // The table has 16 lines, and the one that is not a mount entry is dropped without disturbing
    // the others.
    std::vector<MountEntry> mounts = ParseMountInfo(table);
    ASSERT_EQ(mounts.size(), 15u);
    // The mount table writes a space in a path as \040, the character's number in octal, and the
    // parser has to turn it back. The entry is the eleventh line, hence index 10.
    EXPECT_EQ(mounts[10].mountPoint, "/media/u/USB STICK");
    // /etc/hosts is mounted from a real disk but is a single file, so it can be ruled out only by
    // asking what the path is. The question is passed in as a function, which keeps the test off
    // the real disk.
    auto isFolder = [](const std::string& p) { return p != "/etc/hosts"; };
    // The second mount of 254:0 is left out, as its files are already reached through "/". The
    // read-only ext4 disk is left out but the CD stays, and of the tmpfs mounts only /tmp stays.
    // The network share is dropped as well. Every folder gets a "/" at its end.
    const std::vector<std::string> disks = {"/", "/home/", "/media/u/CD/", "/media/u/USB STICK/", "/tmp/"};
    // The home folder lies on 254:1, which is on the list as /home/, so it needs no entry of its
    // own.
    EXPECT_EQ(ChooseHardDisks(mounts, "/home/u", "254:1", isFolder), disks);
    std::vector<std::string> withHome = disks;
    withHome.push_back("/net/share/u/");
    // Device 0:50 is the network share that was left out, so the home folder is added by itself,
    // after the disks. The rest of the share is still not searched.
    EXPECT_EQ(ChooseHardDisks(mounts, "/net/share/u", "0:50", isFolder), withHome) << "home on a network disk";
    // The running system's list is never empty: at least the home folder.
    EXPECT_FALSE(HardDisks().empty());
}
