// Helpers of the writer tests: a RunZip call with its messages captured,
// file trees, and the checks of archives by tools nobody here wrote.
#pragma once
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "support/testsupport.h"
#include "zip/reader.h"
#include "zip/writer.h"

namespace kx::zip::test {

namespace fs = std::filesystem;

// What one run left behind: the code RunZip returned, the warning count read from the options, and
// all printed text in order.
struct ZipCall {
    int result = 0;
    int warnings = 0;
    std::string messages;
};

// The print callback for the writer and the reader. The handle must point to a std::string that
// lives through the run; the length decides how much is taken, so text needs no terminator.
inline int CaptureMessage(void* handle, unsigned length, char* text) {
    static_cast<std::string*>(handle)->append(text, length);
    return 0;
}

// Runs the writer on `archive` with `names`, from folder `cwd`; `set`
// adjusts the options (level, flags) beforehand.
template <typename Set>
ZipCall Zip(const fs::path& cwd, const std::string& archive, const std::vector<std::string>& names, Set set,
            const HostServices* host = nullptr) {
    // Declared before the options because they keep a pointer to its messages during the run.
    ZipCall call;
    ZipOptions o = ZipDefaultOptions();
    o.print = &CaptureMessage;
    o.print_handle = &call.messages;
    o.host = host;
    // Holds only pointers into names and archive strings owned by the caller, which must stay
    // unchanged until RunZip returns.
    std::vector<const char*> argv;
    for (const auto& n : names) argv.push_back(n.c_str());
    // The list ends in a null pointer that name_count leaves out.
    argv.push_back(nullptr);
    o.archive_path = archive.c_str();
    o.names = argv.data();
    o.name_count = static_cast<int>(names.size());
    set(o);
    // The working folder belongs to the whole process, so it is changed just around the run and
    // put back before anything is checked. Relative names and the archive path count from cwd.
    fs::path old = fs::current_path();
    fs::current_path(cwd);
    call.result = RunZip(&o);
    fs::current_path(old);
    call.warnings = o.warnings;
    // The code is reported twice, as return value and in the options, and both must agree in every
    // test.
    EXPECT_EQ(o.result, call.result);
    return call;
}
inline ZipCall Zip(const fs::path& cwd, const std::string& archive, const std::vector<std::string>& names) {
    return Zip(cwd, archive, names, [](ZipOptions&) {});
}

// The standard fixes the output of mt19937, so a seed gives the same bytes on each call and tests
// can rebuild a file's contents instead of keeping them. Each byte is the low 8 bits of one draw.
inline std::string RandomBytes(size_t n, uint32_t seed) {
    std::mt19937 rng(seed);
    std::string s(n, '\0');
    for (auto& c : s) c = static_cast<char>(rng());
    return s;
}

// Makes missing parent folders first, so a test can name a deep path directly.
inline void Write(const fs::path& path, const std::string& data) {
    fs::create_directories(path.parent_path());
    kx::test::WriteFileBytes(path, data);
}

inline std::string Read(const fs::path& path) { return kx::test::ReadFileBytes(path); }

// Files left in `folder` whose names start with "zi" (the writer's temporaries).
inline std::vector<std::string> Temporaries(const fs::path& folder) {
    // Looks at the folder itself and not below it. An archive whose own name starts with "zi"
    // would be counted too.
    std::vector<std::string> found;
    for (const auto& e : fs::directory_iterator(folder))
        if (e.path().filename().string().rfind("zi", 0) == 0) found.push_back(e.path().filename().string());
    return found;
}

// Our reading side lists `count` entries and tests them all without error.
inline void ExpectOurReaderAccepts(const fs::path& archive, size_t count) {
    std::string messages;
    // Counted by the callback below and compared only after both passes, so the testing pass must
    // not add rows.
    size_t rows = 0;
    HostServices host;
    host.AddListEntry = [&](const char*, uint32_t, uint32_t, int, int, int, int, int) { ++rows; };
    const char* all[] = {"*", nullptr};
    std::string path = archive.string();
    // Lists first, then tests, with fresh options each time so that nothing carries over.
    for (int list : {1, 0}) {
        UnzipOptions o;
        o.print = &CaptureMessage;
        o.print_handle = &messages;
        o.host = &host;
        o.list = list ? 2 : 0;
        o.test = list ? 0 : 1;
        o.pattern_count = 1;
        o.patterns = all;
        o.archive_path = path.c_str();
        EXPECT_EQ(RunUnzip(&o), 0) << (list ? "listing " : "testing ") << archive << "\n" << messages.substr(0, 2000);
    }
    EXPECT_EQ(rows, count);
}

// The archive passes Python's zipfile testzip() with exactly `expected`
// (stored name -> bytes; folders end in '/' with empty contents), our
// reader, 7-Zip's test, and bsdtar's listing.
inline void ExpectPeersAccept(const fs::path& archive, const std::map<std::string, std::string>& expected) {
    kx::test::TempDir dir;
    std::vector<std::string> args = {archive.string()};
    int i = 0;
    for (const auto& [name, data] : expected) {
        // Contents go into files e0, e1 and so on, since entry names may contain or end in a
        // slash. A folder gets an empty file, which equals what Python reads for it.
        fs::path p = dir / ("e" + std::to_string(i++));
        kx::test::WriteFileBytes(p, data);
        // Name and file alternate after the archive: argv[2] is the first name, argv[3] its
        // contents, which the script's two slices pair up again.
        args.push_back(name);
        args.push_back(p.string());
    }
    auto py = kx::test::RunPython(
        "import sys, zipfile\n"
        "z = zipfile.ZipFile(sys.argv[1])\n"
        "bad = z.testzip()\n"
        "if bad: print('testzip failed on', bad)\n"
        "want = dict(zip(sys.argv[2::2], sys.argv[3::2]))\n"
        "names = z.namelist()\n"
        "if sorted(names) != sorted(want): print('names differ', sorted(set(names) ^ set(want))[:10])\n"
        "if len(set(names)) != len(names): print('duplicate names')\n"
        "for n in names:\n"
        "    if n in want and z.read(n) != open(want[n], 'rb').read(): print('bytes differ', n)\n"
        "print('ok')\n",
        args);
    // The script prints ok last in any case, so a complaint shows as extra lines before it.
    EXPECT_EQ(py.output, "ok\n") << archive;
    ExpectOurReaderAccepts(archive, expected.size());
    auto seven = kx::test::RunCommand({"7zz", "t", archive.string()});
    EXPECT_EQ(seven.exit_code, 0) << seven.output;
    EXPECT_NE(seven.output.find("Everything is Ok"), std::string::npos) << seven.output;
    auto tar = kx::test::RunCommand({"bsdtar", "-tf", archive.string()});
    EXPECT_EQ(tar.exit_code, 0) << tar.output;
    size_t lines = 0;
    // bsdtar prints one name per line, so line feeds count the entries.
    for (char c : tar.output) lines += c == '\n';
    EXPECT_EQ(lines, expected.size()) << tar.output.substr(0, 2000);
}

}  // namespace kx::zip::test
