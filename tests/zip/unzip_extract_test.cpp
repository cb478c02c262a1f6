// Extraction and testing: output names, hostile names, the replacement
// decision, batches, damaged entries, times and attributes.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <csignal>

#include <gtest/gtest.h>

#include "unzip_test_support.h"

namespace kx::test {
namespace {

namespace fs = std::filesystem;

// An archive from a JSON list of entries: name, data (repeated `repeat`
// times), stored (bool), host system, external attributes, date, flags.
void BuildArchive(const fs::path& out, const std::string& entries_json) {
    // The flag bits are patched into the finished bytes because zipfile sets them itself while
    // writing. Byte 6 of a local header and byte 8 of a central header hold the low flag byte, so
    // both copies agree. The central walk steps over 46 fixed bytes plus the name, extra and
    // comment lengths read at offset 28. It starts at the first "PK\1\2" in the file, so entry
    // data must not contain that sequence.
    MakeWithPython(
        "import json\n"
        "with zipfile.ZipFile(out, 'w') as z:\n"
        "    for e in json.loads(sys.argv[2]):\n"
        "        i = zipfile.ZipInfo(e['name'], tuple(e.get('date', [2020, 1, 2, 3, 4, 6])))\n"
        "        i.compress_type = zipfile.ZIP_STORED if e.get('stored') else zipfile.ZIP_DEFLATED\n"
        "        i.create_system = e.get('host', 3)\n"
        "        i.external_attr = e.get('attr', 0o644 << 16)\n"
        "        z.writestr(i, e.get('data', 'x').encode('latin-1') * e.get('repeat', 1))\n"
        "d = bytearray(open(out, 'rb').read())\n"
        "for e, i in zip(json.loads(sys.argv[2]), zipfile.ZipFile(out).infolist()):\n"
        "    d[i.header_offset + 6] |= e.get('flags', 0)\n"
        "cd = d.find(b'PK\\x01\\x02')\n"
        "for e in json.loads(sys.argv[2]):\n"
        "    d[cd + 8] |= e.get('flags', 0)\n"
        "    cd += 46 + sum(struct.unpack_from('<HHH', d, cd + 28))\n"
        "open(out, 'wb').write(d)\n",
        out, {entries_json});
}

// Relative paths of everything under `root`, folders with a trailing '/'.
std::vector<std::string> Tree(const fs::path& root) {
    // Keeps the order TreeContents delivers. The tests compare whole lists, so an unexpected extra
    // file fails them just as a missing one does.
    std::vector<std::string> names;
    for (auto& e : TreeContents(root)) names.push_back(e.first);
    return names;
}

// The same archive is extracted twice. With folders kept, "a/b/c.txt" brings its parents along and
// "d/" becomes an empty folder. With folders dropped, c.txt lands at the top and "d/" leaves
// nothing behind.
TEST(UnzipExtract, FoldersAreRecreatedOrDropped) {
    TempDir dir;
    BuildArchive(dir / "a.zip", R"([{"name": "a/b/c.txt", "data": "C"}, {"name": "d/"}, {"name": "top.txt", "data": "T"}])");
    fs::create_directory(dir / "keep");
    RecordingHost keep;
    EXPECT_EQ(ExtractArchive(dir / "a.zip", dir / "keep", keep), zip::kUnzipOk) << keep.output;
    EXPECT_EQ(Tree(dir / "keep"), (std::vector<std::string>{"a/", "a/b/", "a/b/c.txt", "d/", "top.txt"}));
    EXPECT_EQ(ReadFileBytes(dir / "keep/a/b/c.txt"), "C");
    // Only folder entries print a creating line.
    EXPECT_TRUE(keep.Said("   creating: d/")) << keep.output;
    // "a/" exists on disk by now, but it was made on the way to a/b/c.txt and has no entry of its
    // own, so it gets no line.
    EXPECT_FALSE(keep.Said("creating: a/")) << keep.output;
    EXPECT_TRUE(keep.Said("  inflating: a/b/c.txt")) << keep.output;

    fs::create_directory(dir / "flat");
    RecordingHost flat;
    // The second member is the list of name patterns. Left empty, it selects the whole archive.
    UnzipCall c{(dir / "a.zip").string(), {}};
    c.overwrite_all = 1;
    c.keep_folders = 0;
    EXPECT_EQ(c.Run(flat, dir / "flat"), zip::kUnzipOk) << flat.output;
    EXPECT_EQ(Tree(dir / "flat"), (std::vector<std::string>{"c.txt", "top.txt"}));
}

// Parent steps are dropped from a name, not resolved: "a/../../y.txt" becomes a/y.txt and
// "./../../z/w.txt" becomes z/w.txt. A leading slash goes as well, and so do control characters,
// which turns "c\1t\x1f.txt" into ct.txt.
TEST(UnzipExtract, HostileNamesStayInsideTheDestination) {
    TempDir dir;
    BuildArchive(dir / "evil.zip", R"([
        {"name": "../x.txt", "data": "1"}, {"name": "a/../../y.txt", "data": "2"},
        {"name": "/abs.txt", "data": "3"}, {"name": "..", "data": "4"}, {"name": "foo/..", "data": "5"},
        {"name": "./../../z/w.txt", "data": "6"}, {"name": "c\u0001t\u001f.txt", "data": "7"}])");
    fs::create_directory(dir / "dest");
    RecordingHost rec;
    // The error result comes from ".." and "foo/..", which have no file name left after
    // conversion. The other five entries are still written, and foo/ is made before its last
    // component is found unusable.
    EXPECT_EQ(ExtractArchive(dir / "evil.zip", dir / "dest", rec), zip::kUnzipError) << rec.output;
    // The tree is taken from the parent of dest, so a file that climbed out would show up in the
    // list. That is also why evil.zip itself is expected there.
    EXPECT_EQ(Tree(dir.path()), (std::vector<std::string>{"dest/", "dest/a/", "dest/a/y.txt", "dest/abs.txt",
                                                          "dest/ct.txt", "dest/foo/", "dest/x.txt", "dest/z/",
                                                          "dest/z/w.txt", "evil.zip"}));
    EXPECT_TRUE(rec.Said("mapname:  conversion of .. failed")) << rec.output;

    // A peer's sample of the same kind.
    TempDir other;
    fs::create_directory(other / "dest");
    RecordingHost peer;
    ExtractArchive(FixturePath("zip/la_unzip_test_insecure_paths.zip"), other / "dest", peer);
    // rfind with position 0 can match at the start alone, so this is a prefix test: each path
    // found has to begin with the destination's path.
    for (auto& e : fs::recursive_directory_iterator(other.path()))
        EXPECT_EQ(e.path().string().rfind((other / "dest").string(), 0), 0u) << e.path();
    // Without a file known to arrive, the loop above would also pass for a run that extracted
    // nothing.
    EXPECT_EQ(ReadFileBytes(other / "dest/safe.txt"), "safe\n");

    // A symbolic link already in the destination is not followed.
    TempDir linked;
    fs::create_directory(linked / "dest");
    fs::create_directory(linked / "outside");
    // The link sits where the entry needs a folder. Following it would put f.txt into outside, so
    // the entry has to fail and outside has to stay empty.
    fs::create_directory_symlink(linked / "outside", linked / "dest/sub");
    BuildArchive(linked / "l.zip", R"([{"name": "sub/f.txt", "data": "F"}])");
    RecordingHost link;
    EXPECT_EQ(ExtractArchive(linked / "l.zip", linked / "dest", link), zip::kUnzipError);
    EXPECT_TRUE(link.Said("exists but is not directory")) << link.output;
    EXPECT_TRUE(fs::is_empty(linked / "outside"));
}

// The folders a run has opened are reused by later entries: through every
// spelling of their path, never past a file or link put in their place.
TEST(UnzipExtract, FoldersAlreadyMadeStayTheOnesWrittenTo) {
    TempDir dir;
    // In the archive itself: a file entry where a folder was made, and the
    // same folder spelt with "./" and repeated slashes.
    BuildArchive(dir / "same.zip", R"([
        {"name": "a/b/x", "data": "1"}, {"name": "a/b", "data": "2"}, {"name": "a", "data": "3"},
        {"name": "a//b/./y", "data": "4"}, {"name": "./a/b//c/z", "data": "5"}])");
    fs::create_directory(dir / "dest");
    RecordingHost rec;
    // A failed creation marks the result but does not end the run: the two entries after the
    // failures are written, as y and z in the tree below show.
    EXPECT_EQ(ExtractArchive(dir / "same.zip", dir / "dest", rec), zip::kUnzipWriteFailed) << rec.output;
    EXPECT_TRUE(rec.Said("error:  cannot create a/b\n")) << rec.output;
    // The newline in the expected text matters. Without it the message for a/b would not be told
    // apart from a longer name starting with "a".
    EXPECT_TRUE(rec.Said("error:  cannot create a\n")) << rec.output;
    // Contents are compared too. "a//b/./y" and "./a/b//c/z" end up beside x in the one folder
    // a/b, and x still holds "1", untouched by the two refused entries.
    EXPECT_EQ(TreeContents(dir / "dest"),
              (std::vector<std::pair<std::string, std::string>>{
                  {"a/", ""}, {"a/b/", ""}, {"a/b/c/", ""}, {"a/b/c/z", "5"}, {"a/b/x", "1"}, {"a/b/y", "4"}}));

    // From outside, between the folder's check and the file's creation: the
    // folder is moved away and a link to the outside put under its name.
    // Later entries in it, and in a new folder below it, still go into the
    // folder itself; the link is not followed.
    TempDir swap;
    // The hook below captures nothing, so what it needs lives in statics. They outlive the test
    // body and are therefore set again before use, which keeps a repeated run in the same process
    // correct.
    static fs::path root;
    static int calls;
    root = swap.path();
    calls = 0;
    fs::create_directories(swap / "dest");
    fs::create_directories(swap / "outside");
    BuildArchive(swap / "s.zip", R"([{"name": "a/b/x", "data": "1"}, {"name": "a/b/y", "data": "2"},
                                     {"name": "a/b/c/z", "data": "3"}])");
    UnzipCall c{(swap / "s.zip").string(), {}};
    c.overwrite_all = 1;
    c.before_extract = [] {
        // The first call belongs to a/b/x, which has to be written normally so that the run has
        // already opened a/b. The swap happens at the second call, just before y is created.
        if (++calls != 2) return;
        fs::rename(root / "dest/a/b", root / "dest/moved");
        fs::create_directory_symlink(root / "outside", root / "dest/a/b");
    };
    RecordingHost moved;
    c.Run(moved, swap / "dest");
    EXPECT_TRUE(fs::is_empty(swap / "outside")) << moved.output;
    // y and the new folder c went into the directory that was opened as a/b and now bears the name
    // "moved". A run that looked the path up again would have gone through the link into outside.
    EXPECT_EQ(ReadFileBytes(swap / "dest/moved/y"), "2");
    EXPECT_EQ(ReadFileBytes(swap / "dest/moved/c/z"), "3");
}

// Deep folders interleaved, and more folders than the run keeps open: all
// land where they belong and nothing stays open after the run.
TEST(UnzipExtract, ManyAndDeepFoldersAreReleased) {
    // Even numbers go below a/ and odd ones below b/, so neighbouring entries switch between two
    // chains of 110 folders. The 300 folders under many/ follow, and the last two entries return
    // to many/0 and to the deep a/ chain long after their folders were first used.
    TempDir dir;
    MakeWithPython("with zipfile.ZipFile(out, 'w') as z:\n"
                   "    for i in range(6):\n"
                   "        z.writestr('ab'[i % 2] + '/' + 'd/' * 110 + 'f%d' % i, str(i))\n"
                   "    for i in range(300):\n"
                   "        z.writestr('many/%d/f' % i, str(i))\n"
                   "    z.writestr('many/0/g', 'again')\n"
                   "    z.writestr('a/' + 'd/' * 110 + 'last', 'L')\n",
                   dir / "deep.zip");
    fs::create_directory(dir / "out");
    // Counts the process's open descriptors. The iterator's own descriptor is included in both
    // counts and cancels out when they are compared.
    const auto open_now = [] {
        return std::distance(fs::directory_iterator("/proc/self/fd"), fs::directory_iterator());
    };
    const auto before = open_now();
    RecordingHost rec;
    EXPECT_EQ(ExtractArchive(dir / "deep.zip", dir / "out", rec), zip::kUnzipOk) << rec.output;
    // A directory descriptor left open by the run would make this count larger than the one before
    // it.
    EXPECT_EQ(open_now(), before);
    std::string deep;
    for (int i = 0; i < 110; ++i) deep += "d/";
    EXPECT_EQ(ReadFileBytes(dir / "out" / ("a/" + deep + "f4")), "4");
    EXPECT_EQ(ReadFileBytes(dir / "out" / ("b/" + deep + "f5")), "5");
    EXPECT_EQ(ReadFileBytes(dir / "out" / ("a/" + deep + "last")), "L");
    EXPECT_EQ(ReadFileBytes(dir / "out/many/299/f"), "299");
    EXPECT_EQ(ReadFileBytes(dir / "out/many/0/g"), "again");
}

// Characters such as ':', '?' and '*' become '_'. A ';' followed by a number is cut off as a
// version suffix, so "v.txt;3" gives v.txt, while "keep;x" has no number there and stays whole.
// Spaces are kept.
TEST(UnzipExtract, NamesAreMadeSafeForTheFileSystem) {
    TempDir dir;
    BuildArchive(dir / "n.zip", R"([{"name": "a:b?c*d.txt"}, {"name": "v.txt;3"}, {"name": "keep;x"},
                                    {"name": "sp ace.txt"}])");
    fs::create_directory(dir / "out");
    RecordingHost rec;
    EXPECT_EQ(ExtractArchive(dir / "n.zip", dir / "out", rec), zip::kUnzipOk) << rec.output;
    EXPECT_EQ(Tree(dir / "out"), (std::vector<std::string>{"a_b_c_d.txt", "keep;x", "sp ace.txt", "v.txt"}));
}

// The first sample's backslashes are turned into folders, and the run ends with a warning. In the
// second they are ordinary characters of one file name, and the result is plain success.
TEST(UnzipExtract, BackslashesOfDosArchivesBecomeSeparators) {
    TempDir dir;
    fs::create_directory(dir / "dos");
    RecordingHost dos;
    EXPECT_EQ(ExtractArchive(FixturePath("zip/dn_backslashes_FromWindows.zip"), dir / "dos", dos), zip::kUnzipWarning);
    EXPECT_TRUE(dos.Said("appears to use backslashes as path separators")) << dos.output;
    EXPECT_TRUE(fs::is_regular_file(dir / "dos/aa/bb/cc/dd"));
    fs::create_directory(dir / "unix");
    RecordingHost unix_made;
    EXPECT_EQ(ExtractArchive(FixturePath("zip/dn_backslashes_FromUnix.zip"), dir / "unix", unix_made), zip::kUnzipOk);
    EXPECT_TRUE(fs::is_regular_file(dir / "unix/aa\\bb\\cc\\dd"));
}

TEST(UnzipExtract, UnsupportedEntriesAreSkippedWithTheirReason) {
    TempDir dir;
    BuildArchive(dir / "e.zip", R"([{"name": "locked.txt", "flags": 1, "stored": true}, {"name": "open.txt"},
                                    {"name": "LABEL", "host": 0, "attr": 8}])");
    fs::create_directory(dir / "out");
    RecordingHost rec;
    EXPECT_EQ(ExtractArchive(dir / "e.zip", dir / "out", rec), zip::kUnzipError) << rec.output;
    EXPECT_TRUE(rec.Said("   skipping: locked.txt              encrypted data too short\n")) << rec.output;
    EXPECT_TRUE(rec.Said("   skipping: LABEL                   volume label\n")) << rec.output;
    EXPECT_EQ(Tree(dir / "out"), (std::vector<std::string>{"open.txt"}));

    RecordingHost methods;
    EXPECT_EQ(TestArchive(FixturePath("zip/sc_Zip.reduce1.zip"), methods), zip::kUnzipWarning);
    EXPECT_TRUE(methods.Said("   skipping: TEST.EXE                unsupported compression method 2\n"));
    EXPECT_TRUE(methods.Said("No errors detected in "));
    EXPECT_TRUE(methods.Said("2 files skipped because of unsupported compression or encoding.\n"));

    RecordingHost all_encrypted;
    EXPECT_EQ(TestArchive(FixturePath("zip/sc_zipcrypto.zip"), all_encrypted), zip::kUnzipWarning);
    EXPECT_TRUE(all_encrypted.Said("no password given")) << all_encrypted.output;
}

TEST(UnzipExtract, DamagedEntriesFailAloneAndTheSummarySaysSo) {
    TempDir dir;
    BuildArchive(dir / "ok.zip", R"([{"name": "one.txt", "data": "abcdefgh", "repeat": 500},
                                     {"name": "two.txt", "data": "two"}])");
    // Flip a byte of one.txt's compressed data; and a second copy with its data cut short.
    MakeWithPython("d = bytearray(open(sys.argv[2], 'rb').read()); d[30 + 7 + 5] ^= 0xff; open(out, 'wb').write(d)\n",
                   dir / "bad.zip", {(dir / "ok.zip").string()});
    // The compressed size is halved in the local header at offset 18 and in the central header at
    // offset 20, so the two still agree and the damage shows up while inflating. No bytes are
    // moved, so two.txt is still found at its recorded offset.
    MakeWithPython("d = bytearray(open(sys.argv[2], 'rb').read())\n"
                   "z = zipfile.ZipFile(sys.argv[2]); c = z.getinfo('one.txt').compress_size\n"
                   "struct.pack_into('<I', d, 18, c // 2)\n"
                   "cd = d.find(b'PK\\x01\\x02'); struct.pack_into('<I', d, cd + 20, c // 2)\n"
                   "open(out, 'wb').write(d)\n",
                   dir / "short.zip", {(dir / "ok.zip").string()});
    RecordingHost good;
    // The undamaged archive is tested first, so the failures below can be put down to the changed
    // bytes.
    EXPECT_EQ(TestArchive(dir / "ok.zip", good), zip::kUnzipOk);
    EXPECT_TRUE(good.Said("    testing: one.txt                  OK\n")) << good.output;
    EXPECT_TRUE(good.Said("No errors detected in compressed data of ")) << good.output;
    for (const char* name : {"bad.zip", "short.zip"}) {
        SCOPED_TRACE(name);
        RecordingHost rec;
        EXPECT_EQ(TestArchive(dir / name, rec), zip::kUnzipError) << rec.output;
        EXPECT_TRUE(rec.Said("bad CRC")) << rec.output;
        // two.txt follows the damaged entry. Its OK shows that the reader finds the next entry by
        // itself after a failure.
        EXPECT_TRUE(rec.Said("    testing: two.txt                  OK\n")) << rec.output;
        EXPECT_TRUE(rec.Said("At least one error was detected in ")) << rec.output;
    }
    RecordingHost cut;
    TestArchive(dir / "short.zip", cut);
    EXPECT_TRUE(cut.Said("error:  invalid compressed data to inflate")) << cut.output;
}

TEST(UnzipExtract, AWrongLocalOffsetFailsOnlyItsEntry) {
    TempDir dir;
    BuildArchive(dir / "ok.zip", R"([{"name": "a.txt", "data": "A"}, {"name": "b.txt", "data": "B"},
                                     {"name": "c.txt", "data": "C"}])");
    // The second find starts past the first signature and so stops at b.txt's central header,
    // where offset 42 holds the position of its local header. Position 5 lies inside a.txt's local
    // header, where no signature starts.
    MakeWithPython("d = bytearray(open(sys.argv[2], 'rb').read())\n"
                   "cd = d.find(b'PK\\x01\\x02'); cd = d.find(b'PK\\x01\\x02', cd + 4)\n"
                   "struct.pack_into('<I', d, cd + 42, 5)\n"
                   "open(out, 'wb').write(d)\n",
                   dir / "offset.zip", {(dir / "ok.zip").string()});
    fs::create_directory(dir / "out");
    RecordingHost rec;
    EXPECT_EQ(ExtractArchive(dir / "offset.zip", dir / "out", rec), zip::kUnzipBadArchive) << rec.output;
    // Entries are numbered from 0 in this message, so "#1" is b.txt, the second one. The 5 is the
    // offset written above.
    EXPECT_TRUE(rec.Said("file #1:  bad zipfile offset (local header sig):  5\n")) << rec.output;
    EXPECT_EQ(Tree(dir / "out"), (std::vector<std::string>{"a.txt", "c.txt"}));
}

TEST(UnzipExtract, AFolderInTheWayOfAFileIsReportedAndKept) {
    TempDir dir;
    BuildArchive(dir / "f.zip", R"([{"name": "taken", "data": "T"}, {"name": "free.txt", "data": "F"}])");
    // "taken" exists as a folder before the run. Even with replacement allowed, it must not be
    // removed to make room for a file, and the entry after it is still extracted.
    fs::create_directories(dir / "out/taken");
    RecordingHost rec;
    EXPECT_EQ(ExtractArchive(dir / "f.zip", dir / "out", rec), zip::kUnzipWriteFailed) << rec.output;
    EXPECT_TRUE(rec.Said("error:  cannot create taken\n")) << rec.output;
    EXPECT_TRUE(fs::is_directory(dir / "out/taken"));
    EXPECT_EQ(ReadFileBytes(dir / "out/free.txt"), "F");
}

TEST(UnzipExtract, TestModeChecksExtendedAttributeBlocks) {
    TempDir dir;
    // OS/2 extended attributes (tag 9), stored: length, method 0, CRC-32, data.
    MakeWithPython("ea = b'extended attribute data'\n"
                   "def block(crc): return struct.pack('<HHIHI', 9, 10 + len(ea), len(ea), 0, crc) + ea\n"
                   "with zipfile.ZipFile(out, 'w') as z:\n"
                   "    for name, crc in (('good.txt', zlib.crc32(ea)), ('bad.txt', 1234)):\n"
                   "        i = zipfile.ZipInfo(name); i.extra = block(crc); z.writestr(i, b'data')\n",
                   dir / "ea.zip");
    RecordingHost rec;
    EXPECT_EQ(TestArchive(dir / "ea.zip", rec), zip::kUnzipError);
    EXPECT_TRUE(rec.Said("    testing: good.txt                 OK\n")) << rec.output;
    EXPECT_TRUE(rec.Said("(should be 000004d2)\n bad CRC for extended attributes\n")) << rec.output;
}

TEST(UnzipExtract, ProgressIsReportedPerInputBuffer) {
    TempDir dir;
    // Stored, the 50000 bytes are read from the archive in full. Deflated, these repeated digits
    // would shrink to too little input for several buffers.
    BuildArchive(dir / "p.zip", R"([{"name": "s.bin", "data": "0123456789", "repeat": 5000, "stored": true}])");
    RecordingHost rec;
    std::vector<uint64_t> seen;
    rec.host.ReportUnzipProgress = [&](uint64_t n) { seen.push_back(n); };
    zip::UnzipProgressEnabled = true;
    // The count and the switch are globals shared with other runs, so the count starts from zero
    // here and the switch is turned off again after the run.
    zip::UnzipProgressCount = 0;
    EXPECT_EQ(TestArchive(dir / "p.zip", rec), zip::kUnzipOk);
    zip::UnzipProgressEnabled = false;
    ASSERT_FALSE(seen.empty());
    EXPECT_EQ(seen.back() % 8192, 0u);
    // Progress grows in steps of 8192. Five buffers give 40960 and pass, four give 32768 and fail,
    // so the bound leaves room for one buffer that is not reported.
    EXPECT_GE(seen.back(), 40000u);  // the first buffer came with the headers
}

TEST(UnzipExtract, ReplacementFollowsModeAgeAndAnswers) {
    TempDir dir;
    BuildArchive(dir / "r.zip", R"([{"name": "f1.txt", "data": "new1", "date": [2010, 6, 1, 12, 0, 0]},
                                    {"name": "f2.txt", "data": "new2", "date": [2010, 6, 1, 12, 0, 0]},
                                    {"name": "f3.txt", "data": "new3", "date": [2010, 6, 1, 12, 0, 0]}])");
    // Puts back three files with the content "old" and the given time. The modes below change the
    // files, so each case has to start from here.
    auto reset = [&](const fs::path& d, time_t mtime) {
        fs::remove_all(d);
        fs::create_directory(d);
        for (const char* n : {"f1.txt", "f2.txt", "f3.txt"}) {
            WriteFileBytes(d / n, "old");
            // The first element is the access time and the second the modification time, which is
            // the one compared with the entry's date. The entries are from 2010, between the two
            // times used below.
            struct timespec t[2] = {{mtime, 0}, {mtime, 0}};
            utimensat(AT_FDCWD, (d / n).c_str(), t, 0);
        }
    };
    const time_t older = 946684800;   // 2000
    const time_t newer = 1577836800;  // 2020
    fs::path d = dir / "out";
    UnzipCall c{(dir / "r.zip").string(), {}};

    // Never replace, no prompt: older targets exist, newer ones are newer.
    reset(d, older);
    RecordingHost keep;
    EXPECT_EQ(c.Run(keep, d), zip::kUnzipOk);
    EXPECT_TRUE(keep.Said("Target file exists.\nSkipping f1.txt\n")) << keep.output;
    EXPECT_EQ(ReadFileBytes(d / "f1.txt"), "old");
    reset(d, newer);
    RecordingHost newer_kept;
    c.Run(newer_kept, d);
    EXPECT_TRUE(newer_kept.Said("Target file newer.\nSkipping f1.txt\n")) << newer_kept.output;

    // Update: older targets are replaced, newer ones kept.
    UnzipCall u = c;
    // Update narrows the permission to overwrite: with both set, nothing is asked, but a target
    // newer than its entry is still kept.
    u.overwrite_all = 1;
    u.update = 1;
    reset(d, older);
    RecordingHost updated;
    EXPECT_EQ(u.Run(updated, d), zip::kUnzipOk);
    EXPECT_EQ(ReadFileBytes(d / "f2.txt"), "new2");
    reset(d, newer);
    RecordingHost not_updated;
    u.Run(not_updated, d);
    EXPECT_EQ(ReadFileBytes(d / "f2.txt"), "old");

    // Asking: no, then all (no more questions).
    UnzipCall ask = c;
    ask.prompt = 1;
    reset(d, older);
    RecordingHost answers;
    // Answers are used up one per question. "No" keeps f1.txt, "All" replaces f2.txt and also
    // settles f3.txt, which is why two names are asked about and not three.
    answers.answers = {zip::kOverwriteNo, zip::kOverwriteAll};
    EXPECT_EQ(ask.Run(answers, d), zip::kUnzipOk);
    EXPECT_EQ(answers.asked, (std::vector<std::string>{"f1.txt", "f2.txt"}));
    EXPECT_EQ(ReadFileBytes(d / "f1.txt"), "old");
    EXPECT_EQ(ReadFileBytes(d / "f3.txt"), "new3");

    // Cancel: 52 at once; what was extracted before stays.
    reset(d, older);
    RecordingHost cancel;
    // f1.txt is replaced on "Yes". The cancel at f2.txt leaves that file alone and ends the run
    // before f3.txt is reached.
    cancel.answers = {zip::kOverwriteYes, zip::kOverwriteCancel};
    EXPECT_EQ(ask.Run(cancel, d), zip::kUnzipCancelled);
    EXPECT_EQ(ReadFileBytes(d / "f1.txt"), "new1");
    EXPECT_EQ(ReadFileBytes(d / "f2.txt"), "old");
    EXPECT_EQ(ReadFileBytes(d / "f3.txt"), "old");
}

TEST(UnzipExtract, SixtyFiveEntriesAreProcessedInTwoBatchesInDirectoryOrder) {
    TempDir dir;
    std::string json = "[";
    // Name and content carry the same number, so a file that received another entry's data would
    // be noticed.
    for (int i = 0; i < 65; ++i) json += std::string(i ? "," : "") + R"({"name": "e)" + std::to_string(i) + R"(.txt", "data": ")" + std::to_string(i) + "\"}";
    BuildArchive(dir / "b.zip", json + "]");
    fs::create_directory(dir / "out");
    RecordingHost rec;
    EXPECT_EQ(ExtractArchive(dir / "b.zip", dir / "out", rec), zip::kUnzipOk);
    EXPECT_EQ(Tree(dir / "out").size(), 65u);
    EXPECT_EQ(ReadFileBytes(dir / "out/e64.txt"), "64");
    // This pair sits at the end of the archive, where the second batch takes over. The next pair
    // tells directory order from name order, since "e10.txt" sorts before "e9.txt" as text.
    EXPECT_LT(rec.output.find("e63.txt"), rec.output.find("e64.txt"));
    EXPECT_LT(rec.output.find("e9.txt"), rec.output.find("e10.txt"));
}

TEST(UnzipExtract, PatternsSelectAndUnmatchedPatternsAreNamed) {
    TempDir dir;
    BuildArchive(dir / "p.zip", R"([{"name": "a.txt"}, {"name": "b.bin"}])");
    fs::create_directory(dir / "out");
    UnzipCall c{(dir / "p.zip").string(), {"*.txt", "nothing*"}};
    c.overwrite_all = 1;
    RecordingHost rec;
    // One pattern without a match is enough for this result, even though the other pattern matched
    // and its file was extracted. b.bin is left out because no pattern covers it.
    EXPECT_EQ(c.Run(rec, dir / "out"), zip::kUnzipNoMatch);
    EXPECT_TRUE(rec.Said("caution: filename not matched:  nothing*\n")) << rec.output;
    EXPECT_EQ(Tree(dir / "out"), (std::vector<std::string>{"a.txt"}));
}

TEST(UnzipExtract, FilesGetTheEntryTimeAndReadOnlyAttribute) {
    TempDir dir;
    // Attribute 1 is read-only in DOS attributes and needs host 0 to be read that way. The seconds
    // are even because DOS times step by two.
    BuildArchive(dir / "t.zip", R"([{"name": "dos.txt", "date": [2005, 7, 8, 9, 10, 12], "host": 0, "attr": 1},
                                    {"name": "plain.txt", "date": [2005, 7, 8, 9, 10, 12]}])");
    // ux.txt keeps zipfile's default date of 1980, so the time checked below can come from the
    // extra field alone. Its 8 bytes hold two times, 0 for access and 1234567890 for modification.
    MakeWithPython("with zipfile.ZipFile(out, 'w') as z:\n"
                   "    i = zipfile.ZipInfo('ux.txt'); i.extra = struct.pack('<HHII', 0x5855, 8, 0, 1234567890)\n"
                   "    z.writestr(i, b'u')\n",
                   dir / "ux.zip");
    fs::create_directory(dir / "out");
    RecordingHost rec;
    EXPECT_EQ(ExtractArchive(dir / "t.zip", dir / "out", rec), zip::kUnzipOk) << rec.output;
    EXPECT_EQ(ExtractArchive(dir / "ux.zip", dir / "out", rec), zip::kUnzipOk) << rec.output;
    struct tm tm = {};
    tm.tm_year = 105;
    tm.tm_mon = 6;
    tm.tm_mday = 8;
    tm.tm_hour = 9;
    tm.tm_min = 10;
    tm.tm_sec = 12;
    // The entry's date is local time without a zone. -1 lets mktime work out whether daylight
    // saving applied on that day, so the check holds in different time zones.
    tm.tm_isdst = -1;
    struct stat st;
    ASSERT_EQ(stat((dir / "out/dos.txt").c_str(), &st), 0);
    EXPECT_EQ(st.st_mtime, mktime(&tm));
    EXPECT_EQ(st.st_mode & 0222, 0u);  // DOS read-only
    ASSERT_EQ(stat((dir / "out/plain.txt").c_str(), &st), 0);
    EXPECT_NE(st.st_mode & 0200, 0u);
    ASSERT_EQ(stat((dir / "out/ux.txt").c_str(), &st), 0);
    EXPECT_EQ(st.st_mtime, 1234567890);
    // A read-only file is replaced when replacement is allowed.
    RecordingHost again;
    // dos.txt lost its write permission in the first run, so this second run has to replace a file
    // that it could not simply open for writing as an ordinary user.
    EXPECT_EQ(ExtractArchive(dir / "t.zip", dir / "out", again), zip::kUnzipOk) << again.output;
}

TEST(UnzipExtract, AFullDiskStopsTheWalkWithResult50) {
    TempDir dir;
    BuildArchive(dir / "big.zip", R"([{"name": "big.bin", "data": "0123456789abcdef", "repeat": 40000},
                                      {"name": "next.txt"}])");
    fs::create_directory(dir / "out");
    struct rlimit old;
    getrlimit(RLIMIT_FSIZE, &old);
    // Writing past the file size limit raises SIGXFSZ, which ends the process by default. Ignored,
    // it lets the write fail with an error, much as on a full disk.
    auto previous = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = old;
    // big.bin expands to 16 * 40000 = 640000 bytes, well past this limit. Only the soft limit is
    // lowered, so it can be raised again without privileges.
    small.rlim_cur = 100000;
    setrlimit(RLIMIT_FSIZE, &small);
    RecordingHost rec;
    zip::UnzipResult r = ExtractArchive(dir / "big.zip", dir / "out", rec);
    // Limit and signal handler are restored before the checks, so that neither affects files
    // written by the test framework or by later tests.
    setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, previous);
    EXPECT_EQ(r, zip::kUnzipWriteFailed);
    EXPECT_TRUE(rec.Said("big.bin:  write error (disk full?).  Continue? (y/n/^C) ")) << rec.output;
    EXPECT_TRUE(zip::PrintWriteFailed);
    // next.txt would easily fit within the limit. Its absence shows that the walk ended at the
    // write error and did not go on to the next entry.
    EXPECT_FALSE(fs::exists(dir / "out/next.txt"));
}

TEST(UnzipExtract, AbortRemovesTheEntryItCutShort) {
    // Abort while the second entry is written: the first stays whole, the
    // second is not left behind truncated under its real name.
    TempDir dir;
    BuildArchive(dir / "a.zip", R"([{"name": "first.txt", "data": "whole"},
                                    {"name": "cut.bin", "data": "0123456789abcdef", "repeat": 200000, "stored": true},
                                    {"name": "last.txt"}])");
    fs::create_directory(dir / "out");
    RecordingHost rec;
    rec.host.ReportUnzipProgress = [](uint64_t n) {
        // cut.bin holds 16 * 200000 = 3200000 stored bytes, so the flag is raised while much of it
        // is still unread.
        if (n > 200000) zip::UnzipAbortFlag = true;
    };
    zip::UnzipProgressEnabled = true;
    ExtractArchive(dir / "a.zip", dir / "out", rec);
    zip::UnzipProgressEnabled = false;
    EXPECT_EQ(ReadFileBytes(dir / "out/first.txt"), "whole");
    EXPECT_FALSE(fs::exists(dir / "out/cut.bin")) << rec.output;
    // The abort ends the whole run, not just the entry in progress, so last.txt is not begun.
    EXPECT_FALSE(fs::exists(dir / "out/last.txt"));
}

}  // namespace
}  // namespace kx::test
