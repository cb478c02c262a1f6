// An archive overwritten in place (a grow, or a copy-over for a linked
// archive) and cut short is put right by the next run of any archive
// command, which says so on standard error; a journal that is not the
// archive's own is never applied.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

#include "zip/crc32.h"
#include "zip/records.h"
#include "zip/replace_journal.h"
#include "zip/zip_writer_support.h"

namespace kx::zip::test {
namespace {

using kx::test::ProgramPath;
using kx::test::RunCommand;
using kx::test::TempDir;

// `kestrix ARGS` in `dir`, with what it wrote to standard error apart.
struct Run {
    int exit_code;
    std::string output, errors;
};
// Bash sends standard error to a file in `dir`, as RunCommand gives back a single output text. The
// program is passed as $0 and its arguments as "$@", so names need no quoting, and exec makes the
// exit status the program's own. The file is removed after reading, so it can't turn up among the
// files a test looks at.
Run Kestrix(const fs::path& dir, const std::vector<std::string>& args) {
    std::vector<std::string> argv = {"bash", "-c", "exec \"$0\" \"$@\" 2>stderr.txt", ProgramPath("kestrix").string()};
    argv.insert(argv.end(), args.begin(), args.end());
    auto r = RunCommand(argv, "", {}, dir);
    Run run{r.exit_code, r.output, Read(dir / "stderr.txt")};
    fs::remove(dir / "stderr.txt");
    return run;
}

// The names are in map order, so b.bin is the last entry. Its random bytes don't compress, which
// leaves plenty of entry data right before the central directory for a test to change.
const std::map<std::string, std::string> kOld = {{"a.txt", "first entry\n"}, {"b.bin", RandomBytes(70000, 1)}};

// "old.zip" with kOld in `dir` (made from a file tree that is then removed); its bytes.
std::string MakeArchive(const fs::path& dir, const std::string& name = "old.zip",
                        const std::map<std::string, std::string>& entries = kOld) {
    std::vector<std::string> names;
    for (const auto& [n, data] : entries) {
        Write(dir / n, data);
        names.push_back(n);
    }
    auto call = Zip(dir, name, names);
    // EXPECT and not ASSERT, since ASSERT can only be used in functions that return void. The
    // sources are removed afterwards so that later steps find only the archive in the folder.
    EXPECT_EQ(call.result, 0) << call.messages;
    for (const auto& n : names) fs::remove(dir / n);
    return Read(dir / name);
}

// Reads the directory's offset from the end record, which is the last 22 bytes only when the
// archive has no comment. For an archive of 1000 bytes the record starts at 978 and the offset is
// read at 994.
uint64_t CentralStart(const std::string& archive) {
    const auto* end = reinterpret_cast<const uint8_t*>(archive.data() + archive.size() - 22);
    return Get32(end + 16);
}

// A grow of `name` (holding `old`) cut short after its journal was synced:
// new bytes over the old directory, past the old end.
void CutGrowShort(const fs::path& dir, const std::string& old, const std::string& name = "old.zip") {
    // The journal has to be begun while the archive is still whole: it is given all the bytes from
    // the directory to the end, which the write below destroys. What remains is longer than the
    // old archive and has no directory, so recovery must both put the old tail back and cut the
    // file to its old length. The journal file outlives the `journal` object, just as it would
    // outlive a killed process.
    const uint64_t start = CentralStart(old);
    ReplaceJournal journal;
    std::string why;
    ASSERT_TRUE(journal.BeginGrow((dir / name).string(), start, old.substr(start), why)) << why;
    kx::test::WriteFileBytes(dir / name, old.substr(0, start) + "PK\3\4" + RandomBytes(5000, 9));
}

// A copy-over of the archive made from `fresh` cut short: its first half
// is over the old bytes, the rest is the zeros of the space reserved.
void CutCopyShort(const fs::path& dir, const std::string& fresh) {
    // The full new contents lie in a temporary file that the journal names beside the archive.
    // Half of the old bytes are gone by the end, so this can't be undone, only finished from that
    // temporary file. With 90000 new bytes, the first 45000 would be in place and the other 45000
    // would be zeros.
    Write(dir / "ziCUTSHT", fresh);
    ReplaceJournal journal;
    std::string why;
    ASSERT_TRUE(journal.BeginCopy((dir / "old.zip").string(), (dir / "ziCUTSHT").string(), why)) << why;
    std::string cut = fresh.substr(0, fresh.size() / 2);
    cut.resize(fresh.size(), '\0');
    kx::test::WriteFileBytes(dir / "old.zip", cut);  // in place: the links stay
}

fs::path JournalOf(const fs::path& archive) { return JournalPath(archive.string()); }

// One line "kestrix: PATH: TEXT" about old.zip (the reading commands name it by its full path).
bool SaysAboutOldZip(const std::string& errors, const std::string& text) {
    // The text must begin with the program's name, end with `tail` and hold a single newline,
    // which together rule out a second message. The size is compared first because the subtraction
    // after it would wrap around for a shorter text.
    const std::string tail = "old.zip: " + text + "\n";
    return errors.rfind("kestrix: ", 0) == 0 && errors.size() > tail.size() &&
           errors.compare(errors.size() - tail.size(), tail.size(), tail) == 0 &&
           std::count(errors.begin(), errors.end(), '\n') == 1;
}

TEST(ZipJournal, GrowCutShortIsUndoneByTheNextCommand) {
    const char* restored = "growing it in place was cut short; the archive is restored to what it was before.";
    // Any command that names the archive: the archive commands, and one of the signature commands.
    for (std::string command : {"list", "test", "add", "add -g", "delete", "extract", "verify"}) {
        TempDir dir;
        const std::string old = MakeArchive(dir.path());
        CutGrowShort(dir.path(), old);
        struct stat st;
        // Looked at before the command runs, because recovery removes the journal. Owner-only
        // access matters here: a journal that others can write is refused in a later test.
        ASSERT_EQ(stat(JournalOf(dir / "old.zip").c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0600u);
        Write(dir / "new.txt", "new\n");
        // Takes the part before the space, so "add -g" gives "add". For a command without a space
        // find() returns npos and substr() keeps the whole word.
        std::vector<std::string> args = {command.substr(0, command.find(' '))};
        if (command == "add -g") args.push_back("-g");
        args.push_back("old.zip");
        if (command.rfind("add", 0) == 0) args.push_back("new.txt");
        if (command == "delete") args.push_back("a.txt");
        if (command == "extract") args.insert(args.end(), {"-d", "out"});
        auto r = Kestrix(dir.path(), args);
        EXPECT_EQ(r.exit_code, command == "verify" ? 1 : 0) << command << "\n" << r.output << r.errors;  // not signed
        EXPECT_TRUE(SaysAboutOldZip(r.errors, restored)) << command << "\n" << r.errors;
        EXPECT_FALSE(fs::exists(JournalOf(dir / "old.zip"))) << command;
        // A writing command must first recover and then do its own work, so its change is expected
        // on top of the old entries. The commands that only read must leave exactly the old bytes.
        std::map<std::string, std::string> expected = kOld;
        if (command.rfind("add", 0) == 0) expected["new.txt"] = "new\n";
        if (command == "delete") expected.erase("a.txt");
        if (command == "list" || command == "test" || command == "verify") {
            EXPECT_EQ(Read(dir / "old.zip"), old);
        }
        if (command == "extract") {
            EXPECT_EQ(Read(dir / "out/b.bin"), kOld.at("b.bin"));
        }
        ExpectPeersAccept(dir / "old.zip", expected);
    }
}

TEST(ZipJournal, CopyOverCutShortIsFinishedByTheNextCommand) {
    TempDir dir;
    MakeArchive(dir.path());
    // Both names lead to the same file. Recovery must write into that file: putting a new one in
    // its place by a rename would leave other.zip with the broken contents and lower the link
    // count checked below.
    fs::create_hard_link(dir / "old.zip", dir / "other.zip");
    std::map<std::string, std::string> fresh_entries = {{"c.txt", "the new archive\n"}, {"d.bin", RandomBytes(90000, 2)}};
    TempDir elsewhere;
    const std::string fresh = MakeArchive(elsewhere.path(), "fresh.zip", fresh_entries);
    CutCopyShort(dir.path(), fresh);

    auto r = Kestrix(dir.path(), {"test", "old.zip"});
    EXPECT_EQ(r.exit_code, 0) << r.output << r.errors;
    EXPECT_TRUE(SaysAboutOldZip(r.errors, "copying its new contents over it was cut short; the copy is now complete."))
        << r.errors;
    EXPECT_EQ(Read(dir / "old.zip"), fresh);
    EXPECT_EQ(fs::hard_link_count(dir / "old.zip"), 2u);
    EXPECT_FALSE(fs::exists(dir / "ziCUTSHT"));
    EXPECT_FALSE(fs::exists(JournalOf(dir / "old.zip")));
    ExpectPeersAccept(dir / "other.zip", fresh_entries);
}

// Journals that are not the archive's own, or no longer in force.
TEST(ZipJournal, AForeignDamagedOrFinishedJournalIsNeverApplied) {
    struct Case {
        const char* what;
        // Brings old.zip, which holds `old`, and its journal into the state to test. The lambdas
        // capture nothing, so they convert to plain function pointers and work only through the
        // two arguments.
        void (*make)(const fs::path& dir, const std::string& old);
        const char* said;  // on standard error; "" for nothing
        bool left;         // the journal stays and writers stay away
    } cases[] = {
        {"another archive's journal",
         [](const fs::path& dir, const std::string& old) {
             // The twin has the same bytes as old.zip, so equal contents are not enough to make
             // its journal count as old.zip's. Only the twin is cut short; old.zip stays whole
             // while the journal moves to its name.
             fs::copy_file(dir / "old.zip", dir / "twin.zip");
             CutGrowShort(dir, old, "twin.zip");
             fs::rename(JournalOf(dir / "twin.zip"), JournalOf(dir / "old.zip"));
         },
         "does not match the archive (it belongs to another file)", true},
        {"damaged",
         [](const fs::path& dir, const std::string& old) {
             CutGrowShort(dir, old);
             std::string j = Read(JournalOf(dir / "old.zip"));
             // One flipped bit, with the CRC left as it was. The case with another secret below
             // makes the CRC right again and so gets past this check.
             j[120] ^= 1;
             Write(JournalOf(dir / "old.zip"), j);
             kx::test::WriteFileBytes(dir / "old.zip", old);
         },
         "does not match the archive (it is damaged)", true},
        {"not a journal",
         [](const fs::path& dir, const std::string&) {
             Write(JournalOf(dir / "old.zip"), "notes\n");
             // Owner-only access, so that the journal is refused for its contents and not for
             // being open to others.
             fs::permissions(JournalOf(dir / "old.zip"), fs::perms::owner_read | fs::perms::owner_write);
         },
         "(it is not a journal of this program, or it is damaged)", true},
        {"a journal others can write",
         [](const fs::path& dir, const std::string& old) {
             CutGrowShort(dir, old);
             fs::permissions(JournalOf(dir / "old.zip"), fs::perms::group_write, fs::perm_options::add);
         },
         "(it was not made by this user's Kestrix: not a private file of this user)", true},
        {"a journal with a second link",
         [](const fs::path& dir, const std::string& old) {
             CutGrowShort(dir, old);
             // The mode is still private here; the second name alone makes the journal
             // unacceptable.
             fs::create_hard_link(JournalOf(dir / "old.zip"), dir / "elsewhere");
         },
         "(it was not made by this user's Kestrix: not a private file of this user)", true},
        {"a journal sealed with another secret",
         [](const fs::path& dir, const std::string& old) {
             CutGrowShort(dir, old);
             // The same journal sealed under another user's secret: right CRC, wrong MAC.
             std::string j = Read(JournalOf(dir / "old.zip"));
             // The journal ends with a 32-byte MAC, then 8 bytes of which the first four are the
             // CRC of all that precedes them. In a journal of 500 bytes the MAC starts at 460, and
             // the CRC covers bytes 0 to 491 and is stored at 492. Without a matching CRC the
             // journal would be reported as damaged and its MAC never be the reason given.
             const size_t mac_at = j.size() - 40;
             j[mac_at] ^= 1;
             // Set before the CRC is computed, so the sum is taken with 'P' in this byte. The
             // finished journal below has 'C' here with its CRC left alone, and still isn't called
             // damaged.
             j[8] = 'P';
             const uint32_t crc = Crc32(0, j.data(), j.size() - 8);
             // Stored with the low byte first: a CRC of 0x11223344 becomes 44 33 22 11.
             for (int i = 0; i < 4; ++i) j[j.size() - 8 + i] = static_cast<char>(crc >> (8 * i));
             Write(JournalOf(dir / "old.zip"), j);
             fs::permissions(JournalOf(dir / "old.zip"), fs::perms::owner_read | fs::perms::owner_write);
         },
         "(it was not made by this user's Kestrix: its MAC is wrong)", true},
        {"archive changed since",
         [](const fs::path& dir, const std::string& old) {
             CutGrowShort(dir, old);
             std::string changed = old;
             // A grow leaves this part of the file alone, so the journal holds no copy of it.
             // Putting the old directory back over entries that have changed would join parts of
             // two different archives, so recovery must notice the difference and refuse.
             changed[CentralStart(old) - 10] ^= 1;  // the last entry's data, before the old directory
             kx::test::WriteFileBytes(dir / "old.zip", changed);
         },
         "does not match the archive (the archive has changed since)", true},
        {"a finished grow's journal",
         [](const fs::path& dir, const std::string& old) {
             CutGrowShort(dir, old);
             std::string j = Read(JournalOf(dir / "old.zip"));
             // This one byte marks the update as finished. Nothing is left to undo then, so the
             // journal is removed, the archive is untouched and writers may go on.
             j[8] = 'C';
             Write(JournalOf(dir / "old.zip"), j);
             kx::test::WriteFileBytes(dir / "old.zip", old);
         },
         "old.zip: the journal of an update that had finished was removed.\n", false},
        {"a journal cut short before it was in force",
         [](const fs::path& dir, const std::string& old) {
             CutGrowShort(dir, old);
             // Under the "-new" name a journal isn't in force yet, which means the archive hasn't
             // been written to. The 50-byte remainder can thus be dropped without a word.
             fs::rename(JournalOf(dir / "old.zip"), JournalOf(dir / "old.zip").string() + "-new");
             fs::resize_file(JournalOf(dir / "old.zip").string() + "-new", 50);
             kx::test::WriteFileBytes(dir / "old.zip", old);
         },
         "", false},
    };
    for (const Case& c : cases) {
        TempDir dir;
        const std::string old = MakeArchive(dir.path());
        c.make(dir.path(), old);
        // Taken after `make`, so it is the state the case left, which for some cases is an archive
        // cut short. That is also why the exit status of `list` isn't checked: a refused journal
        // leaves such an archive unreadable.
        const std::string before = Read(dir / "old.zip");
        auto list = Kestrix(dir.path(), {"list", "old.zip"});
        EXPECT_NE(list.errors.find(c.said), std::string::npos) << c.what << "\n" << list.errors;
        // Finding "" succeeds in any text, so silence needs a check of its own.
        if (!*c.said) {
            EXPECT_EQ(list.errors, "") << c.what;
        }
        EXPECT_EQ(Read(dir / "old.zip"), before) << c.what;
        EXPECT_EQ(fs::exists(JournalOf(dir / "old.zip")), c.left) << c.what;
        EXPECT_FALSE(fs::exists(JournalOf(dir / "old.zip").string() + "-new")) << c.what;
        Write(dir / "new.txt", "new\n");
        // While a refused journal lies there, a writer must fail and leave the archive alone, as a
        // new grow would need the same journal name. Once the journal is gone, the same command
        // succeeds.
        auto add = Kestrix(dir.path(), {"add", "-g", "old.zip", "new.txt"});
        EXPECT_EQ(add.exit_code, c.left ? 1 : 0) << c.what << "\n" << add.output << add.errors;
        if (c.left) {
            EXPECT_NE(add.output.find("zip error: Zip file structure invalid (a journal of an update cut short lies "
                                      "beside old.zip)"),
                      std::string::npos)
                << add.output;
            EXPECT_EQ(Read(dir / "old.zip"), before) << c.what;
        }
    }
}

// A grow killed once its new end was recorded: recovery keeps the new
// archive when that end is in place, even after another program added to
// it, and undoes it only while the new directory is incomplete.
TEST(ZipJournal, AGrowThatFinishedIsNeverUndone) {
    struct Case {
        const char* what;
        // Called when the archive holds all of `grown` and the journal has its end recorded, so
        // each case changes only what differs from a kill just before the journal's removal.
        void (*after)(const fs::path& archive, const std::string& grown);  // what happened since the kill
        const char* said;
        bool left;        // the journal stays
        const char* ends;  // "old", "grown" or "appended"
    } cases[] = {
        {"killed before its journal was removed", [](const fs::path&, const std::string&) {},
         "growing it in place had finished; the journal left behind was removed.", false, "grown"},
        {"then Python added an entry",
         [](const fs::path& archive, const std::string&) {
             // Python writes its entry over the old directory and a new directory after it. The
             // recorded end is then no longer in place although the archive is whole, and undoing
             // the grow would lose both new.txt and py.txt.
             auto py = kx::test::RunPython("import sys, zipfile\n"
                                           "zipfile.ZipFile(sys.argv[1], 'a').writestr('py.txt', 'from python\\n')\n",
                                           {archive.string()});
             ASSERT_EQ(py.exit_code, 0) << py.output;
         },
         "(the archive has changed since its grow finished; it is kept as it is)", true, "appended"},
        {"killed while writing its new directory",
         [](const fs::path& archive, const std::string& grown) {
             // Takes off the 22-byte end record and the last 8 bytes of the directory before it,
             // so the recorded end isn't in place and the grow must be undone.
             kx::test::WriteFileBytes(archive, grown.substr(0, grown.size() - 30));
         },
         "growing it in place was cut short; the archive is restored to what it was before.", false, "old"},
        {"killed while recording its new end (the record cut short, no directory yet)",
         [](const fs::path& archive, const std::string& grown) {
             const fs::path journal = JournalOf(archive);
             // The record of the new end is 72 bytes long, so 42 of them stay. Such a part must
             // count as no record at all and not as damage to the journal, whose first part is
             // still needed to restore the old directory.
             fs::resize_file(journal, fs::file_size(journal) - 30);
             kx::test::WriteFileBytes(archive, grown.substr(0, CentralStart(grown)));
         },
         "growing it in place was cut short; the archive is restored to what it was before.", false, "old"},
        {"its new end recorded under another secret",
         [](const fs::path& archive, const std::string&) {
             // The appended record's MAC changed and its CRC made right again.
             std::string j = Read(JournalOf(archive));
             // The record is the journal's last 72 bytes: its MAC lies at 32 to 63, and the CRC of
             // the first 64 bytes is stored at 64. The CRC is made right again so that only the
             // MAC can give the change away.
             const size_t record = j.size() - 72;
             j[record + 32] ^= 1;
             const uint32_t crc = Crc32(0, j.data() + record, 64);
             for (int i = 0; i < 4; ++i) j[record + 64 + i] = static_cast<char>(crc >> (8 * i));
             Write(JournalOf(archive), j);
             fs::permissions(JournalOf(archive), fs::perms::owner_read | fs::perms::owner_write);
         },
         "(it was not made by this user's Kestrix: the MAC of its grow's end is wrong)", true, "grown"},
    };
    for (const Case& c : cases) {
        // The real program grows a copy in another folder, which yields the true bytes of a
        // finished grow. They are then replayed here by hand, because a run that completes would
        // have removed its journal.
        TempDir dir, elsewhere;
        const std::string old = MakeArchive(dir.path());
        Write(elsewhere / "old.zip", old);
        Write(elsewhere / "new.txt", "new\n");
        ASSERT_EQ(Kestrix(elsewhere.path(), {"add", "-g", "old.zip", "new.txt"}).exit_code, 0);
        const std::string grown = Read(elsewhere / "old.zip");
        {
            ReplaceJournal journal;
            std::string why;
            const uint64_t start = CentralStart(old), new_start = CentralStart(grown);
            // The order is that of a real grow: first the old tail is saved, then the new end is
            // recorded, and only then does the archive change. The block closes the journal object
            // before the case edits the journal file.
            ASSERT_TRUE(journal.BeginGrow((dir / "old.zip").string(), start, old.substr(start), why)) << why;
            ASSERT_TRUE(journal.RecordGrowEnd(new_start, grown.substr(new_start), why)) << why;
            kx::test::WriteFileBytes(dir / "old.zip", grown);
        }
        c.after(dir / "old.zip", grown);
        auto list = Kestrix(dir.path(), {"list", "old.zip"});
        EXPECT_NE(list.errors.find(c.said), std::string::npos) << c.what << "\n" << list.errors;
        EXPECT_EQ(fs::exists(JournalOf(dir / "old.zip")), c.left) << c.what;
        std::map<std::string, std::string> expected = kOld;
        // Each outcome but "old" keeps the entry of the grow, and "appended" has Python's entry as
        // well. The archive must be readable even where the journal is left behind.
        if (std::string(c.ends) != "old") expected["new.txt"] = "new\n";
        if (std::string(c.ends) == "appended") expected["py.txt"] = "from python\n";
        ExpectPeersAccept(dir / "old.zip", expected);
    }
}

TEST(ZipJournal, NamesFitTheFileSystemWhateverTheArchiveName) {
    TempDir dir;
    // Each name has 248 characters, and the usual form with a leading dot and ".kxjournal" would
    // make 259, more than the 255 a file name may have. The two differ only after 240 equal
    // characters, so simply cutting them short could give both archives the same journal.
    const std::string a = std::string(240, 'a') + "-one.zip", b = std::string(240, 'a') + "-two.zip";
    EXPECT_LE(JournalOf(dir / a).filename().string().size(), 255u);
    EXPECT_NE(JournalOf(dir / a), JournalOf(dir / b));
    EXPECT_EQ(JournalOf(dir / "old.zip").filename(), ".old.zip.kxjournal");
    MakeArchive(dir.path(), a);
    fs::create_hard_link(dir / a, dir / "link.zip");
    Write(dir / "new.txt", "new\n");
    Write(dir / "new2.txt", "new 2\n");
    // A grow, then a copy-over (the archive has two links).
    for (std::vector<std::string> args : {std::vector<std::string>{"add", "-g", a, "new.txt"}, {"add", a, "new2.txt"}}) {
        auto r = Kestrix(dir.path(), args);
        EXPECT_EQ(r.exit_code, 0) << args[1] << r.output << r.errors;
        EXPECT_FALSE(fs::exists(JournalOf(dir / a))) << args[1];
    }
    // Read through the other link, which shows that both updates went into the shared file and
    // didn't replace it under one name.
    ExpectPeersAccept(dir / "link.zip", {{"a.txt", kOld.at("a.txt")}, {"b.bin", kOld.at("b.bin")},
                                         {"new.txt", "new\n"}, {"new2.txt", "new 2\n"}});
    EXPECT_TRUE(Temporaries(dir.path()).empty());
}

// A full disk (a file size limit, with its signal ignored) while the
// journal is saved, or later while the grow writes: the old archive stays,
// and neither journal name is left.
TEST(ZipJournal, FullDiskDuringAGrowLeavesTheOldArchive) {
    TempDir dir;
    // 3000 entries: a directory of about 200 KiB, so the journal is larger than 64 KiB.
    auto py = kx::test::RunPython("import sys, zipfile\n"
                                  "with zipfile.ZipFile(sys.argv[1], 'w') as z:\n"
                                  "    for i in range(3000): z.writestr('folder/entry-%05d.txt' % i, 'x' * 20)\n",
                                  {(dir / "old.zip").string()});
    ASSERT_EQ(py.exit_code, 0) << py.output;
    const std::string old = Read(dir / "old.zip");
    Write(dir / "new.bin", RandomBytes(1 << 20, 5));
    struct Case {
        // The largest size any file written by the run may reach, in KiB. With 64 the journal
        // itself doesn't fit. The second limit, about 474 for an archive of some 410 KiB, has room
        // for the journal of about 200 KiB but not for the archive once 1 MiB of random data is
        // added.
        int limit_kb;
        const char* said;
    } cases[] = {
        {64, "zip error: Output file write failure (was saving the journal of old.zip: File too large)"},
        {static_cast<int>(old.size() / 1024 + 64), "attempting to restore old.zip to its previous state"},
    };
    for (const Case& c : cases) {
        // An ignored signal stays ignored across exec, so a write past the limit fails with "File
        // too large" instead of killing the program, which then has the chance to clean up. Bash
        // counts `ulimit -f` in units of 1024 bytes.
        std::string cmd = "trap '' XFSZ; ulimit -f " + std::to_string(c.limit_kb) + "; exec \"$0\" \"$@\"";
        auto r = RunCommand({"bash", "-c", cmd, ProgramPath("kestrix").string(), "add", "-g", "old.zip", "new.bin"}, "",
                            {}, dir.path());
        EXPECT_EQ(r.exit_code, 1) << r.output;
        EXPECT_NE(r.output.find(c.said), std::string::npos) << r.output;
        // Here the failing run itself must restore the archive and remove the journal; no later
        // command is run to do it.
        EXPECT_EQ(Read(dir / "old.zip"), old) << c.limit_kb;
        EXPECT_FALSE(fs::exists(JournalOf(dir / "old.zip"))) << c.limit_kb;
        EXPECT_FALSE(fs::exists(JournalOf(dir / "old.zip").string() + "-new")) << c.limit_kb;
    }
}

}  // namespace
}  // namespace kx::zip::test
