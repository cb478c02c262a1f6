// The registry's hive reader on arbitrary file contents: a file it accepts
// must come back unchanged after being written out again, and one it
// rejects must be set aside, never crash or hang.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/registry.h"

namespace pf = kx::platform;

namespace {

// Every key and value below `key`, in order, as one text.
void Dump(const pf::RegKey& key, std::string& out) {
    std::string name;
    pf::RegType type;
    for (uint32_t i = 0; pf::RegEnumValue(key, i, name, type) == pf::kRegOk; ++i) {
        pf::RegValue v;
        pf::RegQueryValue(key, name, v);
        out += "V" + name + '\0' + std::to_string(v.type) + '\0' + v.text + '\0' + std::to_string(v.dword) + '\n';
    }
    for (uint32_t i = 0; pf::RegEnumKey(key, i, name) == pf::kRegOk; ++i) {
        pf::RegKey sub;
        if (pf::RegOpenKey(key, name, sub) != pf::kRegOk) std::abort();  // an enumerated key must open
        out += "K" + name + "\n";
        Dump(sub, out);
        out += "E\n";
    }
}

// A plain array, so that the clean-up at exit never meets a destroyed path.
char g_dir[64];

void RemoveDir() {
    std::error_code ec;
    std::filesystem::remove_all(g_dir, ec);
}

std::filesystem::path Dir() {
    if (!g_dir[0]) {
        std::snprintf(g_dir, sizeof g_dir, "/tmp/kxfuzz-registry-XXXXXX");
        if (!mkdtemp(g_dir)) std::abort();
        setenv("KESTRIX_REGISTRY_DIR", g_dir, 1);
        std::atexit(RemoveDir);
    }
    return g_dir;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::filesystem::path dir = Dir();
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    {
        std::ofstream(pf::HiveFilePath(pf::Hive::CurrentUser), std::ios::binary)
            .write(reinterpret_cast<const char*>(data), std::streamsize(size));
    }
    bool damaged = false;
    pf::SetRegistryDamageReporter([&](const std::string&) { damaged = true; });
    pf::ResetRegistryCache();
    pf::RegKey root = pf::RegKey::Root(pf::Hive::CurrentUser);
    std::string before;
    Dump(root, before);
    if (damaged) {
        if (std::filesystem::exists(pf::HiveFilePath(pf::Hive::CurrentUser))) std::abort();  // set aside
        return 0;
    }
    // Force a rewrite, then read the written file back.
    if (pf::RegSetDword(root, "fuzz-probe", 1) != pf::kRegOk || pf::RegDeleteValue(root, "fuzz-probe") != pf::kRegOk)
        std::abort();
    pf::ResetRegistryCache();
    std::string after;
    Dump(root, after);
    if (damaged || after != before) std::abort();
    return 0;
}
