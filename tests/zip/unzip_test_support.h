// Helpers for the reading-side tests: a host that records what the engine
// says and asks, RunUnzip in a chosen folder, and archives made by Python.
#pragma once
#include <unistd.h>

#include <deque>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/testsupport.h"
#include "zip/reader.h"

namespace kx::test {

struct ListRow {
    std::string name;
    uint64_t size, compressed_size;
    int month, day, year, hour, minute;
};

// Records messages, listed rows and overwrite questions; answers questions from a queue.
class RecordingHost {
public:
    RecordingHost() {
        host.AddListEntry = [this](const char* name, uint64_t size, uint64_t csize, int month, int day, int year,
                                   int hour, int minute) {
            rows.push_back(ListRow{name, size, csize, month, day, year, hour, minute});
        };
        host.ConfirmOverwrite = [this](const char* path, uint64_t, int64_t, uint64_t, int, int, int, int, int) {
            asked.push_back(path);
            if (answers.empty()) {
                ADD_FAILURE() << "unexpected overwrite question for " << path;
                return zip::kOverwriteNo;
            }
            int a = answers.front();
            answers.pop_front();
            if (a == zip::kOverwriteCancel) zip::UnzipAbortFlag = true;
            return a;
        };
        host.GetPassword = [this](const char*, const char* entry, bool after_wrong, std::string& password) {
            password_asks.push_back(std::string(entry) + (after_wrong ? " (after wrong)" : ""));
            if (passwords.empty()) return false;
            password = passwords.front();
            passwords.pop_front();
            return true;
        };
    }
    static int Print(void* handle, unsigned length, char* text) {
        static_cast<RecordingHost*>(handle)->output.append(text, length);
        return 0;
    }
    bool Said(const std::string& text) const { return output.find(text) != std::string::npos; }

    zip::HostServices host;
    std::string output;
    std::vector<ListRow> rows;
    std::deque<int> answers;
    std::vector<std::string> asked;
    std::deque<std::string> passwords;        // given one by one when the engine asks
    std::vector<std::string> password_asks;   // the entry of each ask
};

// Python's view of an archive, "name size csize" per entry, and ours in the
// same form from the rows a listing recorded.
inline std::string PythonListing(const std::filesystem::path& archive) {
    auto r = RunPython("import zipfile, sys\n"
                       "for i in zipfile.ZipFile(sys.argv[1]).infolist():\n"
                       "    print(i.filename, i.file_size, i.compress_size)\n",
                       {archive.string()});
    EXPECT_EQ(r.exit_code, 0) << r.output;
    return r.output;
}

inline std::string OurListing(const RecordingHost& rec) {
    std::string s;
    for (const ListRow& row : rec.rows)
        s += row.name + " " + std::to_string(row.size) + " " + std::to_string(row.compressed_size) + "\n";
    return s;
}

// One RunUnzip call: options filled from the fields, run with `folder` as
// the current folder (the engine extracts there).
struct UnzipCall {
    std::string archive;
    std::vector<std::string> patterns;
    int list = 0, test = 0, overwrite_all = 0, prompt = 0, update = 0, keep_folders = 1;
    zip::BeforeExtractCallback before_extract = nullptr;

    zip::UnzipResult Run(RecordingHost& rec, const std::filesystem::path& folder = {}) const {
        std::vector<const char*> p;
        for (const auto& s : patterns) p.push_back(s.c_str());
        p.push_back(nullptr);
        zip::UnzipOptions o;
        o.print = &RecordingHost::Print;
        o.print_handle = &rec;
        o.host = &rec.host;
        o.archive_path = archive.c_str();
        o.list = list;
        o.test = test;
        o.overwrite_all = overwrite_all;
        o.prompt_overwrite = prompt;
        o.update = update;
        o.keep_folders = keep_folders;
        o.before_extract = before_extract;
        o.pattern_count = static_cast<int>(patterns.size());
        o.patterns = p.data();
        auto old = std::filesystem::current_path();
        if (!folder.empty()) std::filesystem::current_path(folder);
        zip::UnzipResult r = zip::RunUnzip(&o);
        std::filesystem::current_path(old);
        return r;
    }
};

inline zip::UnzipResult ListArchive(const std::filesystem::path& archive, RecordingHost& rec,
                                    std::vector<std::string> patterns = {}) {
    UnzipCall c{archive.string(), std::move(patterns)};
    c.list = 2;
    return c.Run(rec);
}

inline zip::UnzipResult TestArchive(const std::filesystem::path& archive, RecordingHost& rec,
                                    std::vector<std::string> patterns = {}) {
    UnzipCall c{archive.string(), std::move(patterns)};
    c.test = 1;
    return c.Run(rec);
}

inline zip::UnzipResult ExtractArchive(const std::filesystem::path& archive, const std::filesystem::path& folder,
                                       RecordingHost& rec, int overwrite_all = 1) {
    UnzipCall c{archive.string(), {}};
    c.overwrite_all = overwrite_all;
    return c.Run(rec, folder);
}

// Runs a Python snippet (with `import zipfile, sys, os, io, zlib` done) that
// receives `out` as sys.argv[1]; fails the test when Python fails.
inline void MakeWithPython(const std::string& code, const std::filesystem::path& out,
                           const std::vector<std::string>& more = {}) {
    std::vector<std::string> args{out.string()};
    args.insert(args.end(), more.begin(), more.end());
    auto r = RunPython("import zipfile, sys, os, io, zlib, struct\nout = sys.argv[1]\n" + code, args);
    ASSERT_EQ(r.exit_code, 0) << r.output;
}

// Python that writes an archive of (name, method, compressed bytes,
// source bytes) by hand, with `flags` on every entry.
inline constexpr char kPythonHandZip[] = R"PY(
def hand_zip(path, entries, flags=0):
    out, central = b'', b''
    for name, method, packed, data in entries:
        n = name.encode()
        crc = zlib.crc32(data)
        head = struct.pack('<HHHHHIIIHH', 20, flags, method, 0, 0x21, crc, len(packed), len(data), len(n), 0)
        central += b'PK\x01\x02' + struct.pack('<H', 63) + head + struct.pack('<HHHII', 0, 0, 0, 0, len(out)) + n
        out += b'PK\x03\x04' + head + n + packed
    end = struct.pack('<IHHHHIIH', 0x06054b50, 0, 0, len(entries), len(entries), len(central), len(out), 0)
    open(path, 'wb').write(out + central + end)
def tool(argv, data):
    import subprocess
    return subprocess.run(argv, input=data, stdout=subprocess.PIPE, check=True).stdout
def sources(folder):
    return [(f, open(os.path.join(folder, f), 'rb').read()) for f in sorted(os.listdir(folder))]
)PY";

// Every file under `root` with its bytes, by relative path.
inline std::vector<std::pair<std::string, std::string>> TreeContents(const std::filesystem::path& root) {
    std::vector<std::pair<std::string, std::string>> files;
    for (auto& e : std::filesystem::recursive_directory_iterator(root)) {
        if (e.is_regular_file()) files.emplace_back(std::filesystem::relative(e.path(), root).string(), ReadFileBytes(e.path()));
        else if (e.is_directory()) files.emplace_back(std::filesystem::relative(e.path(), root).string() + "/", "");
    }
    std::sort(files.begin(), files.end());
    return files;
}

// The same files with the same bytes under both roots; differences are
// named, not printed.
inline void ExpectSameTree(const std::filesystem::path& ours, const std::filesystem::path& theirs) {
    auto a = TreeContents(ours), b = TreeContents(theirs);
    ASSERT_EQ(a.size(), b.size());
    for (size_t i = 0; i < a.size(); ++i) {
        EXPECT_EQ(a[i].first, b[i].first);
        EXPECT_TRUE(a[i].second == b[i].second) << a[i].first << " differs";
    }
}

}  // namespace kx::test
