// Names and Unix modes between us and the peers: DOS-made names in code
// page 437 and UTF-8 names read like Python reads them, Unix permission
// bits applied on extraction, and our archives carrying modes and UTF-8
// names to 7-Zip, bsdtar and Python.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include "unzip_test_support.h"
#include "zip_writer_support.h"

namespace kx::test {
namespace {

namespace fs = std::filesystem;

mode_t Umask() {
    mode_t m = umask(0);
    umask(m);
    return m;
}

mode_t ModeOf(const fs::path& p) {
    struct stat st;
    EXPECT_EQ(lstat(p.c_str(), &st), 0) << p;
    return st.st_mode;
}

// Entries named by raw bytes: every byte 0x80-0xFF in DOS-made names, the
// same kind of bytes from a Unix host, and a flagged UTF-8 name.
constexpr const char* kRawNames =
    "raw = [bytes(range(0x80 + 32 * k, 0xA0 + 32 * k)) + b'.txt' for k in range(4)]\n"
    "z = zipfile.ZipFile(out, 'w')\n"
    "for k, name in enumerate(raw):\n"
    "    i = zipfile.ZipInfo(('P%d' % k).ljust(len(name), 'x')); i.create_system = 0\n"
    "    z.writestr(i, b'dos %d' % k)\n"
    "i = zipfile.ZipInfo('Uxx.txt'); i.create_system = 3; z.writestr(i, b'unix bytes')\n"
    "i = zipfile.ZipInfo('caf\\u00e9/\\u00fcn\\u00ef.txt'); i.create_system = 3; z.writestr(i, b'utf-8')\n"
    "z.close()\n"
    "d = open(out, 'rb').read()\n"
    "for k, name in enumerate(raw): d = d.replace(('P%d' % k).ljust(len(name), 'x').encode(), name)\n"
    "open(out, 'wb').write(d.replace(b'Uxx.txt', b'\\xff\\xfeA.txt'))\n";

TEST(ZipNames, DosNamesAreCodePage437AndUnixBytesStayBytes) {
    TempDir dir;
    fs::path archive = dir.path() / "names.zip";
    MakeWithPython(kRawNames, archive);
    // Python decodes names without bit 11 as code page 437.
    auto py = RunPython("import zipfile, sys\n"
                        "for i in zipfile.ZipFile(sys.argv[1]).infolist():\n"
                        "    if i.create_system == 0 or i.flag_bits & 0x800: print(i.filename)\n",
                        {archive.string()});
    ASSERT_EQ(py.exit_code, 0) << py.output;

    RecordingHost list;
    EXPECT_EQ(ListArchive(archive, list), zip::kUnzipOk) << list.output;
    ASSERT_EQ(list.rows.size(), 6u);
    std::string ours;
    for (size_t i : {0, 1, 2, 3, 5}) ours += list.rows[i].name + "\n";
    EXPECT_EQ(ours, py.output);
    EXPECT_EQ(list.rows[4].name, "\xEF\xBF\xBD\xEF\xBF\xBD" "A.txt");  // not UTF-8: replacement characters

    TempDir out;
    RecordingHost extract;
    EXPECT_EQ(ExtractArchive(archive, out.path(), extract), zip::kUnzipOk) << extract.output;
    for (size_t i : {0, 1, 2, 3}) EXPECT_TRUE(fs::exists(out.path() / list.rows[i].name)) << list.rows[i].name;
    EXPECT_EQ(ReadFileBytes(out.path() / "\xff\xfe" "A.txt"), "unix bytes");  // extracted under its real bytes
    EXPECT_EQ(ReadFileBytes(out.path() / "caf\xc3\xa9/\xc3\xbcn\xc3\xaf.txt"), "utf-8");
}

TEST(ZipModes, UnixPermissionsAreAppliedWithoutSpecialBits) {
    TempDir dir;
    fs::path archive = dir.path() / "modes.zip";
    MakeWithPython("z = zipfile.ZipFile(out, 'w')\n"
                   "for name, mode, host, data in [('run.sh', 0o100755, 3, b'#!/bin/sh\\n'),\n"
                   "        ('private', 0o100600, 3, b'p'), ('suid', 0o104755, 3, b's'), ('sticky', 0o101777, 3, b't'),\n"
                   "        ('link', 0o120777, 3, b'target'), ('dos.txt', 0, 0, b'd')]:\n"
                   "    i = zipfile.ZipInfo(name); i.create_system = host; i.external_attr = mode << 16\n"
                   "    z.writestr(i, data)\n"
                   "z.close()\n",
                   archive);
    TempDir out;
    RecordingHost rec;
    EXPECT_EQ(ExtractArchive(archive, out.path(), rec), zip::kUnzipOk) << rec.output;
    const mode_t mask = Umask();
    const struct {
        const char* name;
        mode_t mode;
    } expected[] = {
        {"run.sh", 0755}, {"private", 0600}, {"suid", 0755}, {"sticky", 0777}, {"link", 0666}, {"dos.txt", 0666},
    };
    for (const auto& e : expected) {
        mode_t m = ModeOf(out.path() / e.name);
        EXPECT_TRUE(S_ISREG(m)) << e.name;  // a link entry is a file holding the link text
        EXPECT_EQ(m & 07777, e.mode & ~mask) << e.name;
    }
    EXPECT_EQ(ReadFileBytes(out.path() / "link"), "target");
}

// Our archives carry the mode (host 3) and UTF-8 names (bit 11): 7-Zip and
// bsdtar restore both, Python reads them.
TEST(ZipModes, PeersRestoreModesAndUtf8NamesOfOurArchives) {
    TempDir dir;
    fs::path src = dir.path() / "src";
    zip::test::Write(src / "tool.sh", "#!/bin/sh\necho hi\n");
    zip::test::Write(src / "secret", "s");
    zip::test::Write(src / "\xc3\xbcnic\xc3\xb6" "de.txt", "utf-8 name");
    ASSERT_EQ(chmod((src / "tool.sh").c_str(), 0755), 0);
    ASSERT_EQ(chmod((src / "secret").c_str(), 0640), 0);
    auto call = zip::test::Zip(src, (dir.path() / "ours.zip").string(), {"tool.sh", "secret", "\xc3\xbcnic\xc3\xb6" "de.txt"});
    ASSERT_EQ(call.result, 0) << call.messages;
    fs::path archive = dir.path() / "ours.zip";

    auto py = RunPython("import zipfile, sys\n"
                        "for i in sorted(zipfile.ZipFile(sys.argv[1]).infolist(), key=lambda i: i.filename):\n"
                        "    print(i.filename, i.create_system, oct(i.external_attr >> 16), i.flag_bits & 0x800)\n",
                        {archive.string()});
    EXPECT_EQ(py.output, "secret 3 0o100640 0\ntool.sh 3 0o100755 0\n\u00fcnic\u00f6de.txt 3 0o100644 2048\n");

    const mode_t mask = Umask();
    const std::vector<std::pair<const char*, std::vector<std::string>>> peers = {
        {"7zz", {"7zz", "x", "-y", archive.string()}},
        {"bsdtar", {"bsdtar", "-xf", archive.string()}},
    };
    for (const auto& [peer, command] : peers) {
        SCOPED_TRACE(peer);
        TempDir out;
        auto old = fs::current_path();
        fs::current_path(out.path());
        auto r = RunCommand(command);
        fs::current_path(old);
        ASSERT_EQ(r.exit_code, 0) << r.output;
        EXPECT_EQ(ModeOf(out.path() / "tool.sh") & 0777, 0755 & ~mask);
        EXPECT_EQ(ModeOf(out.path() / "secret") & 0777, 0640 & ~mask);
        EXPECT_EQ(ReadFileBytes(out.path() / "\xc3\xbcnic\xc3\xb6" "de.txt"), "utf-8 name");
    }
}

}  // namespace
}  // namespace kx::test
