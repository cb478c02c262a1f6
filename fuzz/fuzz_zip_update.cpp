// Damaged old archives fed to an update run. Whatever the bytes, the writer
// must not crash, and a run that fails must leave the old archive byte for
// byte as it was and no temporary file in its folder.
#include <dirent.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>

#include "zip/writer.h"

namespace {

// A plain array, so that the clean-up at exit never meets a destroyed string.
char g_folder[64];

void RemoveFolder() {
    std::string f = g_folder;
    std::remove((f + "/new.txt").c_str());
    std::remove((f + "/old.zip").c_str());
    rmdir(g_folder);
}

std::string Folder() {
    if (!g_folder[0]) {
        std::snprintf(g_folder, sizeof g_folder, "/tmp/fuzz_zip_update.XXXXXX");
        if (!mkdtemp(g_folder)) std::abort();
        std::ofstream(std::string(g_folder) + "/new.txt") << "a new file for the archive\n";
        std::atexit(RemoveFolder);
    }
    return g_folder;
}

std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

bool TemporaryLeft(const std::string& folder) {
    DIR* d = opendir(folder.c_str());
    bool found = false;
    while (dirent* e = readdir(d))
        if (std::strncmp(e->d_name, "zi", 2) == 0) found = true;
    closedir(d);
    return found;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    std::string folder = Folder();
    std::string archive = folder + "/old.zip";
    std::string file = folder + "/new.txt";
    std::string old(reinterpret_cast<const char*>(data) + 1, size - 1);
    {
        std::ofstream out(archive, std::ios::binary | std::ios::trunc);
        out.write(old.data(), static_cast<std::streamsize>(old.size()));
    }
    kx::zip::ArchivePreambleLength = 0;
    kx::zip::ZipOptions o = kx::zip::ZipDefaultOptions();
    const char* add[] = {file.c_str(), nullptr};
    const char* del[] = {"*a*", nullptr};
    o.archive_path = archive.c_str();
    o.junk_paths = 1;
    o.names = add;
    o.name_count = 1;
    // The first byte picks the kind of run.
    switch (data[0] % 5) {
        case 0: break;
        case 1: o.update = 1; break;
        case 2: o.grow = 1; break;
        case 3: o.delete_entries = 1; o.names = del; break;
        case 4: o.freshen = 1; o.name_count = 0; break;
    }
    o.level = static_cast<char>('0' + (data[0] / 5) % 10);
    int rc = kx::zip::RunZip(&o);
    if (rc != 0 && ReadAll(archive) != old) {
        std::fprintf(stderr, "failed run (code %d) changed the old archive\n", rc);
        std::abort();
    }
    if (TemporaryLeft(folder)) {
        std::fprintf(stderr, "temporary file left behind (code %d)\n", rc);
        std::abort();
    }
    return 0;
}
