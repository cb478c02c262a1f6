// Fuzzes the directory reader and the entry walk: the input is an archive
// file, listed and then tested (every decoder runs in test mode).
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "zip/reader.h"

namespace {

int Discard(void*, unsigned, char*) { return 0; }

const std::string& ArchivePath() {
    static std::string path = [] {
        char tmpl[] = "/tmp/kxfuzz-XXXXXX";
        int fd = mkstemp(tmpl);
        if (fd >= 0) close(fd);
        std::atexit([] { unlink(ArchivePath().c_str()); });
        return std::string(tmpl);
    }();
    return path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string& path = ArchivePath();
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return 0;
    std::fwrite(data, 1, size, f);
    std::fclose(f);

    kx::zip::HostServices host;
    host.AddListEntry = [](const char* name, uint32_t, uint32_t, int, int, int, int, int) {
        (void)name[0];
    };
    kx::zip::UnzipOptions o;
    o.print = &Discard;
    o.host = &host;
    o.archive_path = path.c_str();
    o.list = 2;
    kx::zip::RunUnzip(&o);
    o.list = 0;
    o.test = 1;
    kx::zip::RunUnzip(&o);
    return 0;
}
