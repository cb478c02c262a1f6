// Name mapping and the extraction decisions: each input line is the name of
// an entry in a stored archive (a first byte below 0x20 marks the entry as a
// symbolic link to the rest of the line's target, when it holds " -> "). The
// archive is extracted in a private folder holding a link to a folder
// outside it; afterwards nothing outside the extraction folder has changed
// and the link has not been followed.
#include <sys/stat.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "zip/crc32.h"
#include "zip/reader.h"

namespace fs = std::filesystem;

namespace {

int Discard(void*, unsigned, char*) { return 0; }

void Put16(std::string& s, uint32_t v) {
    s += char(v & 0xFF);
    s += char((v >> 8) & 0xFF);
}
void Put32(std::string& s, uint32_t v) {
    Put16(s, v & 0xFFFF);
    Put16(s, v >> 16);
}

struct Entry {
    std::string name, data;
    bool link = false;
};

// A stored archive made by a Unix host (so the mode bits count).
std::string Archive(const std::vector<Entry>& entries) {
    std::string out, central;
    for (const Entry& e : entries) {
        const uint32_t crc = kx::zip::Crc32(0, e.data.data(), e.data.size());
        const uint32_t offset = uint32_t(out.size());
        Put32(out, 0x04034b50);
        Put16(out, 10), Put16(out, 0), Put16(out, 0), Put16(out, 0), Put16(out, 0x21);
        Put32(out, crc), Put32(out, uint32_t(e.data.size())), Put32(out, uint32_t(e.data.size()));
        Put16(out, uint16_t(e.name.size())), Put16(out, 0);
        out += e.name + e.data;
        Put32(central, 0x02014b50);
        Put16(central, 0x0314), Put16(central, 10), Put16(central, 0), Put16(central, 0), Put16(central, 0),
            Put16(central, 0x21);
        Put32(central, crc), Put32(central, uint32_t(e.data.size())), Put32(central, uint32_t(e.data.size()));
        Put16(central, uint16_t(e.name.size())), Put16(central, 0), Put16(central, 0), Put16(central, 0),
            Put16(central, 0);
        Put32(central, (e.link ? 0120777u : 0100644u) << 16);
        Put32(central, offset);
        central += e.name;
    }
    const uint32_t at = uint32_t(out.size());
    out += central;
    Put32(out, 0x06054b50);
    Put16(out, 0), Put16(out, 0), Put16(out, uint16_t(entries.size())), Put16(out, uint16_t(entries.size()));
    Put32(out, uint32_t(central.size())), Put32(out, at), Put16(out, 0);
    return out;
}

// Every path below `dir` with its kind, links not followed.
std::vector<std::string> Tree(const fs::path& dir) {
    std::vector<std::string> out;
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(dir, fs::directory_options::none, ec);
         !ec && it != fs::recursive_directory_iterator(); it.increment(ec))
        out.push_back(it->path().string() + (it->is_symlink() ? " link" : it->is_directory() ? " dir" : " file"));
    std::sort(out.begin(), out.end());
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const fs::path base = kx::fuzz::PrivateDir() / "extract";
    fs::remove_all(base);
    fs::create_directories(base / "out");
    fs::create_directories(base / "outside");
    fs::create_symlink("../outside", base / "out" / "link");
    std::vector<Entry> entries;
    const std::string text = kx::fuzz::AsText(data, size);
    for (size_t start = 0; start < text.size() && entries.size() < 8;) {
        size_t end = std::min(text.find('\n', start), text.size());
        Entry e;
        e.name = text.substr(start, std::min<size_t>(end - start, 300));
        e.data = "x";
        if (!e.name.empty() && static_cast<unsigned char>(e.name[0]) < 0x20) {
            size_t arrow = e.name.find(" -> ");
            e.link = arrow != std::string::npos;
            if (e.link) {
                e.data = e.name.substr(arrow + 4);
                e.name = e.name.substr(1, arrow - 1);
            }
        }
        if (!e.name.empty()) entries.push_back(e);
        start = end + 1;
    }
    if (entries.empty()) return 0;
    const std::string archive = Archive(entries);
    kx::fuzz::WriteInput(base / "a.zip", reinterpret_cast<const uint8_t*>(archive.data()), archive.size());

    const std::vector<std::string> outside_before = Tree(base / "outside");
    char cwd[4096];
    if (!getcwd(cwd, sizeof cwd) || chdir((base / "out").c_str()) != 0) std::abort();
    const std::string path = (base / "a.zip").string();
    kx::zip::HostServices host;
    kx::zip::UnzipOptions o;
    o.print = &Discard;
    o.host = &host;
    o.archive_path = path.c_str();
    o.keep_folders = (size & 1) ? 0 : 1;
    o.overwrite_all = (size & 2) ? 1 : 0;
    kx::zip::RunUnzip(&o);
    if (chdir(cwd) != 0) std::abort();

    // Only the extraction folder changed: the base holds what it held, the
    // folder the link points to is untouched, and the link is still a link
    // unless an entry of its name replaced it.
    std::vector<std::string> top;
    for (const auto& e : fs::directory_iterator(base)) top.push_back(e.path().filename().string());
    std::sort(top.begin(), top.end());
    if (top != std::vector<std::string>{"a.zip", "out", "outside"}) std::abort();
    if (Tree(base / "outside") != outside_before) std::abort();
    if (!o.overwrite_all && !fs::is_symlink(fs::symlink_status(base / "out" / "link"))) std::abort();
    return 0;
}
