// What the writer does with the names and options it is given: which
// entries it replaces, keeps, deletes or refuses, how it reads old archives
// made by others (stubs, disagreeing headers), and the fields it writes.
#include <sys/stat.h>
#include <utime.h>

#include <cstring>

#include "zip/zip_writer_support.h"

namespace kx::zip::test {
namespace {

using kx::test::RunPython;
using kx::test::TempDir;

// Python's view of an archive: one line per entry with
// name, method, flags, crc, sizes, internal and external attributes,
// version made by and the DOS time fields.
std::string Entries(const fs::path& archive) {
    // The made-by field is the host in the high byte and the version in the low one, printed in
    // hex: host 3 and version 21 give 3 << 8 | 21 = 789, shown as 315. Of the DOS time only the
    // seconds are printed, so the expected lines do not depend on the date or the time zone.
    auto r = RunPython(
        "import sys, zipfile\n"
        "for i in zipfile.ZipFile(sys.argv[1]).infolist():\n"
        "    print(i.filename, i.compress_type, i.flag_bits, '%08x' % i.CRC, i.file_size, i.internal_attr,\n"
        "          '%x' % (i.create_system << 8 | i.create_version), i.date_time[5])\n",
        {archive.string()});
    return r.output;
}

// An archive made by Python with entries a.txt, sub/b.txt and readme.txt.
void PythonArchive(const fs::path& archive, const std::string& prefix = "") {
    // The archive is built in memory first, so its offsets count from its own first byte and
    // ignore the prefix that is then written in front of it. Python dates entries added by
    // writestr with the current time, which makes them newer than a file that a test sets back.
    auto r = RunPython(
        "import sys, zipfile, io\n"
        "buf = io.BytesIO()\n"
        "with zipfile.ZipFile(buf, 'w', zipfile.ZIP_DEFLATED) as z:\n"
        "    z.writestr('a.txt', 'alpha ' * 50)\n"
        "    z.writestr('sub/b.txt', 'beta')\n"
        "    z.writestr('readme.txt', 'old readme')\n"
        "open(sys.argv[1], 'wb').write(sys.argv[2].encode() + buf.getvalue())\n",
        {archive.string(), prefix});
    // A failed ASSERT returns only from this helper, which has to return void for it; the calling
    // test goes on.
    ASSERT_EQ(r.exit_code, 0) << r.output;
}

// Must stay equal to what PythonArchive stores as a.txt: 50 times 6 characters, 300 bytes.
std::string Alpha() {
    std::string s;
    for (int i = 0; i < 50; ++i) s += "alpha ";
    return s;
}

// Sets access and modification time alike, in seconds since 1970 UTC. Call it after the last Write
// to the file, since writing sets the modification time to now.
void SetTime(const fs::path& p, time_t t) {
    utimbuf times{t, t};
    ASSERT_EQ(utime(p.c_str(), &times), 0);
}

// The two runs build on each other: the delete works on the archive that the replacement left, so
// the second expected list is the first without sub/b.txt.
TEST(ZipSelection, SameNameInOtherCaseReplacesTheEntryAndKeepsItsName) {
    TempDir dir;
    PythonArchive(dir / "a.zip");
    Write(dir / "README.TXT", "new readme");
    auto call = Zip(dir.path(), "a.zip", {"README.TXT"});
    ASSERT_EQ(call.result, 0) << call.messages;
    // The message shows the name stored in the archive, not the README.TXT given on the command
    // line.
    EXPECT_NE(call.messages.find("updating: readme.txt"), std::string::npos) << call.messages;
    ExpectPeersAccept(dir / "a.zip", {{"a.txt", Alpha()}, {"sub/b.txt", "beta"}, {"readme.txt", "new readme"}});
    // Deleting by a plain name ignores case too.
    call = Zip(dir.path(), "a.zip", {"SUB/B.TXT"}, [](ZipOptions& o) { o.delete_entries = 1; });
    ASSERT_EQ(call.result, 0) << call.messages;
    // The whole output is compared, so a second deleted entry or an added warning would fail here.
    EXPECT_EQ(call.messages, "deleting: sub/b.txt\n");
    ExpectPeersAccept(dir / "a.zip", {{"a.txt", Alpha()}, {"readme.txt", "new readme"}});
}

TEST(ZipSelection, RefusedArgumentsChangeNothing) {
    TempDir dir;
    PythonArchive(dir / "a.zip");
    std::string before = Read(dir / "a.zip");
    Write(dir / "x/same.txt", "1");
    Write(dir / "y/same.txt", "2");
    // One refused call: what labels a failure, set turns on the options, and message is the text
    // expected between the parentheses of the error. The date is given as month, day and year
    // without a terminator, so 133199 asks for month 13.
    struct Case {
        const char* what;
        std::vector<std::string> names;
        // A plain function pointer is enough because none of the lambdas in the table captures
        // anything.
        void (*set)(ZipOptions&);
        const char* message;
    } cases[] = {
        {"junked names repeat", {"x/same.txt", "y/same.txt"}, [](ZipOptions& o) { o.junk_paths = 1; },
         "cannot repeat names in zip file"},
        {"delete with level 0", {"a.txt"}, [](ZipOptions& o) { o.delete_entries = 1; o.level = '0'; },
         "invalid option(s) used with -d"},
        {"delete with move", {"a.txt"}, [](ZipOptions& o) { o.delete_entries = 1; o.move = 1; },
         "invalid option(s) used with -d"},
        {"delete with recurse", {"a.txt"}, [](ZipOptions& o) { o.delete_entries = 1; o.recurse = 1; },
         "invalid option(s) used with -d"},
        {"two actions", {"a.txt"}, [](ZipOptions& o) { o.update = 1; o.freshen = 1; }, "specify just one action"},
        {"bad date", {"a.txt"}, [](ZipOptions& o) { o.before_date = 1; std::memcpy(o.date, "133199", 6); },
         "invalid date entered for -t option"},
        {"move the parent", {".."}, [](ZipOptions& o) { o.recurse = 1; o.move = 1; }, "cannot remove parent directory"},
    };
    for (const Case& c : cases) {
        auto call = Zip(dir.path(), "a.zip", c.names, c.set);
        EXPECT_EQ(call.result, 16) << c.what << "\n" << call.messages;
        EXPECT_NE(call.messages.find(std::string("zip error: Invalid command arguments (") + c.message + ")"),
                  std::string::npos)
            << c.what << "\n" << call.messages;
        // Comparing all bytes also catches an archive that was rewritten with the same entries but
        // other header fields.
        EXPECT_EQ(Read(dir / "a.zip"), before) << c.what;
        EXPECT_TRUE(Temporaries(dir.path()).empty());
    }
    // Repeats the first case to check the full warning. With the folders dropped both files become
    // same.txt, and the three lines must follow one another directly, in the order in which the
    // names were given.
    auto repeated = Zip(dir.path(), "a.zip", {"x/same.txt", "y/same.txt"}, [](ZipOptions& o) { o.junk_paths = 1; });
    EXPECT_NE(repeated.messages.find("zip warning: name in zip file repeated: same.txt\n"
                                     "zip warning:   first full name: x/same.txt\n"
                                     "zip warning:  second full name: y/same.txt\n"),
              std::string::npos)
        << repeated.messages;
}

TEST(ZipSelection, RunsThatSelectNothing) {
    TempDir dir;
    PythonArchive(dir / "a.zip");
    std::string before = Read(dir / "a.zip");
    // This differs from the stored a.txt, so a wrong replacement would show in the byte comparison
    // below.
    Write(dir / "a.txt", "older file");
    SetTime(dir / "a.txt", 315532800);  // 1980-01-01, older than the entry

    // Freshen with an older file and delete with no match rewrite the archive unchanged.
    auto fresh = Zip(dir.path(), "a.zip", {"a.txt"}, [](ZipOptions& o) { o.freshen = 1; o.verbose = 1; });
    EXPECT_EQ(fresh.result, 0) << fresh.messages;
    EXPECT_NE(fresh.messages.find("zip diagnostic: a.txt up to date"), std::string::npos) << fresh.messages;
    EXPECT_EQ(Read(dir / "a.zip"), before);
    auto none = Zip(dir.path(), "a.zip", {"nothing*"}, [](ZipOptions& o) { o.delete_entries = 1; });
    // A name that matches nothing is counted as a warning but does not make the run fail.
    EXPECT_EQ(none.result, 0);
    EXPECT_EQ(none.warnings, 1);
    EXPECT_NE(none.messages.find("zip warning: name not matched: nothing*"), std::string::npos) << none.messages;
    EXPECT_EQ(Read(dir / "a.zip"), before);

    // Without an archive: update ends quietly, add and delete fail with 13.
    auto update = Zip(dir.path(), "new.zip", {"missing.txt"}, [](ZipOptions& o) { o.update = 1; });
    EXPECT_EQ(update.result, 0);
    // The same names and the same absent archive as in the update above; only the missing update
    // option turns success into 13.
    auto add = Zip(dir.path(), "new.zip", {"missing.txt"});
    EXPECT_EQ(add.result, 13);
    EXPECT_NE(add.messages.find("zip error: Missing or empty zip file (new.zip)"), std::string::npos) << add.messages;
    // Checked after both runs, so neither the quiet end nor the error may leave an archive behind.
    EXPECT_FALSE(fs::exists(dir / "new.zip"));
    EXPECT_TRUE(Temporaries(dir.path()).empty());
}

TEST(ZipSelection, StubBeforeTheArchiveIsKeptOrDropped) {
    TempDir dir;
    // The first entry's stored offset is 0 while its header really lies at byte 1000; the writer
    // has to find that difference itself.
    PythonArchive(dir / "sfx.zip", std::string(1000, 'S'));  // offsets not adjusted for the stub
    Write(dir / "c.txt", "gamma");
    auto call = Zip(dir.path(), "sfx.zip", {"c.txt"});
    ASSERT_EQ(call.result, 0) << call.messages;
    EXPECT_NE(call.messages.find("zip warning: sfx.zip has a preamble of 1000 bytes"), std::string::npos);
    std::string kept = Read(dir / "sfx.zip");
    EXPECT_EQ(kept.substr(0, 1000), std::string(1000, 'S'));
    // Python must still find the first entry behind the stub after the rewrite.
    EXPECT_EQ(Entries(dir / "sfx.zip").substr(0, 5), "a.txt");

    // Starts from the archive just written, which already holds c.txt. Naming it again replaces
    // it, so four entries are expected below and not five.
    call = Zip(dir.path(), "sfx.zip", {"c.txt"}, [](ZipOptions& o) { o.junk_prefix = 1; });
    ASSERT_EQ(call.result, 0) << call.messages;
    // The file must now begin with the signature of a local header, with nothing before it.
    EXPECT_EQ(Read(dir / "sfx.zip").substr(0, 4), "PK\3\4");
    ExpectPeersAccept(dir / "sfx.zip",
                      {{"a.txt", Alpha()}, {"sub/b.txt", "beta"}, {"readme.txt", "old readme"}, {"c.txt", "gamma"}});
}

TEST(ZipSelection, DisagreeingHeadersAreWarnedAboutAndTheLocalValueWins) {
    TempDir dir;
    PythonArchive(dir / "a.zip");
    std::string bytes = Read(dir / "a.zip");
    // Central headers follow all the entries and keep their order, so the first one belongs to
    // a.txt.
    size_t central = bytes.find("PK\1\2");
    ASSERT_NE(central, std::string::npos);
    // The CRC starts 16 bytes into a central header. XOR with a nonzero value is sure to change
    // the byte and leaves every length and offset as it was.
    bytes[central + 16] ^= 0x5a;  // first CRC byte of the first central header
    Write(dir / "a.zip", bytes);
    Write(dir / "c.txt", "gamma");
    auto call = Zip(dir.path(), "a.zip", {"c.txt"});
    ASSERT_EQ(call.result, 0) << call.messages;
    EXPECT_NE(call.messages.find("zip warning: local and central headers differ for a.txt"), std::string::npos)
        << call.messages;
    // Python checks contents against the central CRC, so this passes only if the altered value was
    // not carried into the new archive.
    ExpectPeersAccept(dir / "a.zip",
                      {{"a.txt", Alpha()}, {"sub/b.txt", "beta"}, {"readme.txt", "old readme"}, {"c.txt", "gamma"}});
}

TEST(ZipSelection, FieldsOfNewEntries) {
    TempDir dir;
    std::string text;
    for (int i = 0; i < 2000; ++i) text += "some text line " + std::to_string(i) + "\n";
    Write(dir / "t.txt", text);
    Write(dir / "e.dat", "");
    std::string binary;
    // Every byte is 128 or more, so nothing in the file looks like plain ASCII text. For example i
    // = 1 gives 7919 % 128 = 111 and the byte 239.
    for (int i = 0; i < 20000; ++i) binary += static_cast<char>(128 + (i * 7919) % 128);
    Write(dir / "b.bin", binary);
    // DOS times count in steps of two seconds, so an odd second shows which way the writer rounds.
    for (const char* f : {"t.txt", "e.dat", "b.bin"}) SetTime(dir / f, 1699999981);  // at :01 seconds
    struct Case {
        char level;
        // The start of the expected line, up to the space after the flags. Method 8 is deflate;
        // the flags record the effort, 4 for level 1, none for level 6 and 2 for level 9.
        const char* text_line;
    } cases[] = {
        // name method flags crc size internal made-by second
        {'1', "t.txt 8 4 "}, {'6', "t.txt 8 0 "}, {'9', "t.txt 8 2 "},
    };
    for (const Case& c : cases) {
        // Without this the later levels would update the entries of the run before instead of
        // making new ones.
        fs::remove(dir / "f.zip");
        ASSERT_EQ(Zip(dir.path(), "f.zip", {"t.txt", "e.dat", "b.bin"}, [&](ZipOptions& o) { o.level = c.level; }).result, 0);
        std::string entries = Entries(dir / "f.zip");
        EXPECT_NE(entries.find(c.text_line), std::string::npos) << c.level << "\n" << entries;
        EXPECT_NE(entries.find(" 1 315 2\n"), std::string::npos) << entries;   // text, host 3 (Unix) v2.1, 01 s -> 02 s
        // An empty file is stored, method 0, and carries no effort flags even at levels 1 and 9.
        EXPECT_NE(entries.find("e.dat 0 0 00000000 0 0 315 2\n"), std::string::npos) << entries;
        EXPECT_NE(entries.find(" 20000 0 315 2\n"), std::string::npos) << entries;  // binary: no text bit
    }
}

TEST(ZipSelection, LineEndConversion) {
    TempDir dir;
    std::string text;
    for (int i = 0; i < 3000; ++i) text += "line " + std::to_string(i) + "\n";
    std::string crlf;
    // Each line feed gets a carriage return in front, whatever stands before it; bin_crlf below
    // follows the same rule.
    for (char c : text) crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
    Write(dir / "unix.txt", text);
    Write(dir / "small.txt", "a\nb\n");
    // Random bytes include about 30000 / 256, or 117, line feeds, so a conversion of binary data
    // changes the length.
    Write(dir / "data.bin", RandomBytes(30000, 5));
    // Both the stored and the deflated path have to convert, and the sizes and CRC they record
    // must be those of the converted bytes.
    for (char level : {'0', '6'}) {
        fs::remove(dir / "l.zip");
        auto call = Zip(dir.path(), "l.zip", {"unix.txt", "small.txt", "data.bin"}, [&](ZipOptions& o) {
            o.line_ends = 1;
            o.level = level;
        });
        ASSERT_EQ(call.result, 0) << call.messages;
        if (level == '6') {
            EXPECT_NE(call.messages.find("zip warning: -l used on binary file"), std::string::npos) << call.messages;
        }
        std::string bin_crlf;
        // The same seed gives the same bytes as were written to data.bin. The option converts them
        // although they are binary; the warning does not stop it.
        for (char c : RandomBytes(30000, 5)) bin_crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
        ExpectPeersAccept(dir / "l.zip", {{"unix.txt", crlf}, {"small.txt", "a\r\nb\r\n"}, {"data.bin", bin_crlf}});
    }
}

TEST(ZipSelection, EntryWhoseFileBecameAFolderIsKept) {
    TempDir dir;
    Write(dir / "item", "a file at first");
    ASSERT_EQ(Zip(dir.path(), "a.zip", {"item"}).result, 0);
    fs::remove(dir / "item");
    fs::create_directory(dir / "item");
    // Otherwise the update could pass over item as not newer and never reach the clash of file and
    // folder.
    SetTime(dir / "item", time(nullptr) + 60);  // newer than the entry
    // With no names given, the update looks at the entries already in the archive.
    auto call = Zip(dir.path(), "a.zip", {}, [](ZipOptions& o) { o.update = 1; });
    EXPECT_EQ(call.result, 0) << call.messages;
    EXPECT_NE(call.messages.find("zip warning: file and directory with the same name: item\n"
                                 "zip warning: will just copy entry over: item\n"),
              std::string::npos)
        << call.messages;
    ExpectPeersAccept(dir / "a.zip", {{"item", "a file at first"}});
}

TEST(ZipSelection, BeforeDateAndLatestTime) {
    TempDir dir;
    Write(dir / "old.txt", "old");
    Write(dir / "new.txt", "new");
    Write(dir / "folder/x.txt", "x");
    // The three times are noon UTC, so the day is January 1 in nearly every time zone.
    SetTime(dir / "old.txt", 946728000);   // 2000-01-01
    SetTime(dir / "new.txt", 1262347200);  // 2010-01-01
    SetTime(dir / "folder/x.txt", 1104580800);  // 2005-01-01
    auto call = Zip(dir.path(), "d.zip", {"old.txt", "new.txt", "folder"}, [](ZipOptions& o) {
        o.before_date = 1;
        std::memcpy(o.date, "060104", 6);  // June 1, 2004
        o.latest_time = 1;
        o.recurse = 1;
    });
    ASSERT_EQ(call.result, 0) << call.messages;
    // old.txt from 2000 lies before the date and is left out. The folder itself was made just now,
    // so it passes as well.
    ExpectPeersAccept(dir / "d.zip", {{"new.txt", "new"}, {"folder/", ""}, {"folder/x.txt", "x"}});
    struct stat st;
    ASSERT_EQ(stat((dir / "d.zip").c_str(), &st), 0);
    // The folder entry is newer than new.txt, yet the archive gets the time of new.txt: folders do
    // not count for the latest time. The tolerance is one step of DOS time.
    EXPECT_NEAR(static_cast<double>(st.st_mtime), 1262347200.0, 2.0);
}

TEST(ZipSelection, DotDotAndAbsoluteNamesReadAndMoveOnlyWhatWasNamed) {
    // Stored names drop a leading '/', "./" and (with a warning) "..": only
    // the named files are read, and -m deletes only them, no folder around them.
    TempDir dir;
    Write(dir / "work/inside.txt", "in");
    Write(dir / "outside.txt", "out");
    Write(dir / "sibling.txt", "untouched");
    fs::path absolute = dir / "abs/file.txt";
    Write(absolute, "abs");
    // Names are resolved from work, so ../outside.txt is the file beside that folder, and the
    // archive is made inside work.
    auto call = Zip(dir / "work", "a.zip", {"../outside.txt", absolute.string(), "./inside.txt"},
                    [](ZipOptions& o) { o.move = 1; o.no_folder_entries = 1; });
    ASSERT_EQ(call.result, 0) << call.messages;
    // Drops the leading slash: /tmp/d/abs/file.txt is stored as tmp/d/abs/file.txt.
    std::string stored_abs = absolute.string().substr(1);
    auto names = kx::test::RunPython("import sys, zipfile\nprint(sorted(zipfile.ZipFile(sys.argv[1]).namelist()))\n",
                                     {(dir / "work/a.zip").string()});
    // The list is sorted, so the absolute name comes last only while the temporary folder's path
    // sorts after outside.txt, as one under tmp does.
    EXPECT_EQ(names.output, "['inside.txt', 'outside.txt', '" + stored_abs + "']\n");
    EXPECT_NE(call.messages.find("zip warning: \"../\" dropped from the stored name of ../outside.txt"),
              std::string::npos)
        << call.messages;
    EXPECT_FALSE(fs::exists(dir / "outside.txt"));
    EXPECT_FALSE(fs::exists(absolute));
    // Its only file has been moved into the archive, so the folder is empty by now.
    EXPECT_TRUE(fs::exists(dir / "abs"));  // a folder nobody named stays, empty or not
    EXPECT_TRUE(fs::exists(dir / "sibling.txt"));
    EXPECT_TRUE(fs::exists(dir / "work"));
}

}  // namespace
}  // namespace kx::zip::test
