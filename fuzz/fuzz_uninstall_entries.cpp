// The uninstall script's interpretation: what each line would remove, for
// both sets, without removing files or folders. Key lines run against a
// registry of their own: one line deletes at most one key, the one it names,
// and never a key that still has subkeys.
#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "platform/registry.h"
#include "platform/text.h"
#include "uninstall/uninstall_script.h"

namespace pf = kx::platform;

namespace {

// Every key path below `key`, "\"-joined.
void Keys(const pf::RegKey& key, const std::string& prefix, std::vector<std::string>* out) {
    std::string name;
    for (uint32_t i = 0; pf::RegEnumKey(key, i, name) == pf::kRegOk; ++i) {
        pf::RegKey sub;
        if (pf::RegOpenKey(key, name, sub) != pf::kRegOk) std::abort();
        const std::string path = prefix.empty() ? name : prefix + "\\" + name;
        out->push_back(path);
        Keys(sub, path, out);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::filesystem::path dir = kx::fuzz::PrivateDir();
    std::filesystem::remove_all(dir / "registry");
    pf::ResetRegistryCache();
    const pf::RegKey hkcu = pf::RegKey::Root(pf::Hive::CurrentUser);
    pf::RegKey made;
    for (const char* path : {"Software\\Ostrevin\\Kestrix\\Settings", "Software\\Ostrevin\\Kestrix\\Trust\\ID",
                             "Software\\Other", "Leaf"})
        if (pf::RegCreateKey(hkcu, path, made) != pf::kRegOk) std::abort();

    FILE* script = fmemopen(const_cast<uint8_t*>(data), size, "r");
    if (!script) return 0;
    std::string line;
    for (int lines = 0; lines < 64 && kx::ReadScriptLine(line, script); ++lines) {
        for (int set : {kx::kInstallationSet, kx::kUserSet}) {
            kx::ScriptEntry e = kx::InterpretScriptLine(line, set);
            if (e.kind == kx::ScriptEntry::kNothing) {
                if (!e.path.empty()) std::abort();
                continue;
            }
            if (line.compare(5, std::string::npos, e.path) != 0) std::abort();
            if (e.kind != kx::ScriptEntry::kKey || !e.root.valid() || e.root.hive() != pf::Hive::CurrentUser) continue;
            std::vector<std::string> before, after;
            Keys(hkcu, "", &before);
            kx::DeleteKeyPath(e.root, e.path);
            Keys(hkcu, "", &after);
            if (after.size() + 1 < before.size()) std::abort();  // more than one key went
            if (after.size() < before.size()) {
                // The key named: its non-empty components (an empty one names no level).
                std::string named;
                for (size_t start = 0; start <= e.path.size();) {
                    size_t end = std::min(e.path.find('\\', start), e.path.size());
                    if (end > start) named += (named.empty() ? "" : "\\") + e.path.substr(start, end - start);
                    start = end + 1;
                }
                std::string gone;
                for (const std::string& k : before)
                    if (std::find(after.begin(), after.end(), k) == after.end()) gone = k;
                if (!pf::EqualsNoCase(gone, named)) std::abort();
                for (const std::string& k : before)
                    if (k.size() > gone.size() && pf::EqualsNoCase(k.substr(0, gone.size() + 1), gone + "\\"))
                        std::abort();  // it had subkeys
            }
        }
    }
    std::fclose(script);
    return 0;
}
