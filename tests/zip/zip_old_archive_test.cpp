// The writer finds the old archive where the reader finds it, from its end:
// a self-extractor's stub that holds any record signature never makes add
// or delete lose an entry, with offsets relative to the archive or counting
// the stub; an archive whose entries do not end at its end record is refused
// and left as it was; a peer's entries keep their comments and extra fields.
#include "zip/zip_writer_support.h"

namespace kx::zip::test {
namespace {

using kx::test::ProgramPath;
using kx::test::RunCommand;
using kx::test::RunPython;
using kx::test::TempDir;

kx::test::CommandResult Kestrix(const fs::path& cwd, std::vector<std::string> args) {
    args.insert(args.begin(), ProgramPath("kestrix").string());
    return RunCommand(args, "", {}, cwd);
}

// Python's names of an archive's entries, sorted, or its error.
std::string PeerNames(const fs::path& archive) {
    return RunPython(
               "import sys, zipfile\n"
               "z = zipfile.ZipFile(sys.argv[1])\n"
               "assert z.testzip() is None\n"
               "print(' '.join(sorted(z.namelist())))\n",
               {archive.string()})
        .output;
}

// A stub of `stub` bytes, then an archive of three entries: appended as it
// is ("relative": offsets count from the archive) or written by zipfile in
// append mode ("absolute": offsets count the stub).
void MakeSelfExtractor(const fs::path& path, const std::string& stub, bool absolute) {
    auto r = RunPython(
        "import io, sys, zipfile\n"
        "path, stub, absolute = sys.argv[1], bytes.fromhex(sys.argv[2]), sys.argv[3] == '1'\n"
        "def fill(z):\n"
        "    for n in ('a.txt', 'b/c.txt', 'd.bin'): z.writestr(n, (n * 500).encode(), zipfile.ZIP_DEFLATED)\n"
        "if absolute:\n"
        "    open(path, 'wb').write(stub)\n"
        "    with zipfile.ZipFile(path, 'a') as z: fill(z)\n"
        "else:\n"
        "    b = io.BytesIO()\n"
        "    with zipfile.ZipFile(b, 'w') as z: fill(z)\n"
        "    open(path, 'wb').write(stub + b.getvalue())\n",
        {path.string(), stub, absolute ? "1" : "0"});
    ASSERT_EQ(r.exit_code, 0) << r.output;
}

std::string Hex(const std::string& bytes) {
    static const char* digits = "0123456789abcdef";
    std::string out;
    for (unsigned char c : bytes) {
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out;
}

TEST(ZipOldArchive, AStubWithAnySignatureLosesNoEntry) {
    const std::string program = "\x7f" "ELF stub program ";
    const struct {
        const char* what;
        std::string stub;
    } stubs[] = {
        {"end record", program + std::string("PK\x05\x06", 4) + std::string(18, '\0') + "more"},
        {"local header", program + std::string("PK\x03\x04", 4) + std::string(40, '\x01')},
        {"central header", program + std::string("PK\x01\x02", 4) + "tail"},
        {"no signature", program + std::string(300, 'x')},
    };
    for (const auto& s : stubs) {
        for (bool absolute : {false, true}) {
            TempDir dir;
            const std::string label = std::string(s.what) + (absolute ? ", absolute" : ", relative");
            MakeSelfExtractor(dir / "sfx.exe", Hex(s.stub), absolute);
            ASSERT_EQ(PeerNames(dir / "sfx.exe"), "a.txt b/c.txt d.bin\n") << label;
            // What stands before the first entry (Python's append mode may
            // have taken over a stub's end record).
            const std::string front = Read(dir / "sfx.exe").substr(0, s.stub.size() - 8);
            Write(dir / "new.txt", "a new entry\n");
            auto add = Kestrix(dir.path(), {"add", "sfx.exe", "new.txt"});
            EXPECT_EQ(add.exit_code, 0) << label << "\n" << add.output;
            EXPECT_EQ(PeerNames(dir / "sfx.exe"), "a.txt b/c.txt d.bin new.txt\n") << label;
            // The stub stays in front.
            EXPECT_EQ(Read(dir / "sfx.exe").substr(0, front.size()), front) << label;
            auto del = Kestrix(dir.path(), {"delete", "sfx.exe", "b/c.txt"});
            EXPECT_EQ(del.exit_code, 0) << label << "\n" << del.output;
            EXPECT_EQ(PeerNames(dir / "sfx.exe"), "a.txt d.bin new.txt\n") << label;
        }
    }
}

TEST(ZipOldArchive, EntriesThatDoNotEndAtTheEndRecordAreRefused) {
    // An archive holding a stored archive, whose directory's first offset
    // was damaged to point into the inner one: a walk from there ends at
    // the inner end record, and writing what it found would keep only the
    // inner entry.
    TempDir dir;
    auto r = RunPython(
        "import io, struct, sys, zipfile\n"
        "inner = io.BytesIO()\n"
        "with zipfile.ZipFile(inner, 'w') as z: z.writestr('x.txt', 'inside')\n"
        "outer = io.BytesIO()\n"
        "with zipfile.ZipFile(outer, 'w') as z:\n"
        "    z.writestr('inner.zip', inner.getvalue(), zipfile.ZIP_STORED)\n"
        "    z.writestr('other.txt', 'other')\n"
        "d = bytearray(outer.getvalue())\n"
        "cd = struct.unpack_from('<I', d, len(d) - 6)[0]\n"
        "struct.pack_into('<I', d, cd + 42, 30 + len('inner.zip'))\n"
        "open(sys.argv[1], 'wb').write(d)\n",
        {(dir / "nested.zip").string()});
    ASSERT_EQ(r.exit_code, 0) << r.output;
    const std::string before = Read(dir / "nested.zip");
    Write(dir / "new.txt", "new\n");
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"add", "nested.zip", "new.txt"}, std::vector<std::string>{"delete", "nested.zip", "x.txt"}}) {
        auto run = Kestrix(dir.path(), args);
        EXPECT_EQ(run.exit_code, 1) << args[0] << "\n" << run.output;
        EXPECT_NE(run.output.find("do not end at its end record"), std::string::npos) << run.output;
        EXPECT_EQ(Read(dir / "nested.zip"), before) << args[0];
        EXPECT_TRUE(Temporaries(dir.path()).empty());
    }
}

// Each entry of a peer's archive as Python sees it after kestrix has
// rewritten it: its comment and extra field, and its local header and data
// as bytes (copied, never rebuilt); the archive's comment first.
std::string PeerRecords(const fs::path& archive) {
    auto r = RunPython(
        "import hashlib, sys, zipfile\n"
        "z = zipfile.ZipFile(sys.argv[1]); raw = open(sys.argv[1], 'rb').read()\n"
        "assert z.testzip() is None\n"
        "print(z.comment.decode())\n"
        "for i in z.infolist():\n"
        "    if i.filename.startswith('new'): continue\n"
        "    at = i.header_offset\n"
        "    n, e = int.from_bytes(raw[at + 26:at + 28], 'little'), int.from_bytes(raw[at + 28:at + 30], 'little')\n"
        "    local = raw[at:at + 30 + n + e + i.compress_size]\n"
        "    print(i.filename, hashlib.sha1(i.comment).hexdigest(), i.extra.hex(), hashlib.sha1(local).hexdigest())\n",
        {archive.string()});
    EXPECT_EQ(r.exit_code, 0) << r.output;
    return r.output;
}

TEST(ZipOldArchive, APeersCommentsAndExtraFieldsOutliveRewritesAndAGrow) {
    // Three entries with extra fields of their own and comments, one of
    // them longer than most (25,500 bytes), and an archive comment.
    TempDir dir;
    auto made = RunPython(
        "import sys, zipfile\n"
        "with zipfile.ZipFile(sys.argv[1], 'w') as z:\n"
        "    z.comment = b'the archive comment'\n"
        "    for i, name in enumerate(('a.txt', 'b.bin', 'c/d.txt')):\n"
        "        info = zipfile.ZipInfo(name, (2020, 1, 2, 3, 4, 6))\n"
        "        info.compress_type = zipfile.ZIP_STORED if i == 1 else zipfile.ZIP_DEFLATED\n"
        "        info.comment = b'comment of %s ' % name.encode() * (1500 if i == 1 else 1)\n"
        "        info.extra = b'\\xfe\\xca' + (8 * (i + 1)).to_bytes(2, 'little') + bytes(range(8 * (i + 1)))\n"
        "        z.writestr(info, name.encode() * 300)\n",
        {(dir / "a.zip").string()});
    ASSERT_EQ(made.exit_code, 0) << made.output;
    const std::string before = PeerRecords(dir / "a.zip");
    ASSERT_NE(before.find(" feca1000"), std::string::npos) << before;  // the peer wrote the fields

    Write(dir / "new1.txt", "one\n");
    auto run = Kestrix(dir.path(), {"add", "-q", "a.zip", "new1.txt"});
    ASSERT_EQ(run.exit_code, 0) << run.output;
    EXPECT_EQ(PeerRecords(dir / "a.zip"), before);

    Write(dir / "new2.txt", "two\n");
    run = Kestrix(dir.path(), {"add", "-q", "-g", "a.zip", "new2.txt"});
    ASSERT_EQ(run.exit_code, 0) << run.output;
    EXPECT_EQ(PeerRecords(dir / "a.zip"), before);

    run = Kestrix(dir.path(), {"delete", "-q", "a.zip", "c/d.txt"});
    ASSERT_EQ(run.exit_code, 0) << run.output;
    std::string without = before;
    without.erase(without.find("c/d.txt"));
    EXPECT_EQ(PeerRecords(dir / "a.zip"), without);
}

}  // namespace
}  // namespace kx::zip::test
