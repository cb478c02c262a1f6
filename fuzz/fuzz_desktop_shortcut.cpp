// Launcher files (".desktop") as shortcuts: any file is read or refused;
// a shortcut this program writes resolves to the target it was given.
#include <cstdlib>

#include "fuzz_support.h"
#include "platform/shortcuts.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::filesystem::path dir = kx::fuzz::PrivateDir();
    const std::string path = (dir / "fuzz.desktop").string();
    kx::fuzz::WriteInput(path, data, size);
    std::string target, arguments;
    kx::platform::ResolveShortcut(path, target, &arguments);

    // The input as a target's file name (one path component, no NUL).
    std::string name = kx::fuzz::AsText(data, size).substr(0, 200);
    for (char& c : name)
        if (c == '\0' || c == '/') c = '_';
    if (name.empty() || name == "." || name == "..") return 0;
    const std::string wanted = (dir / name).string();
    const std::string made = (dir / "made.desktop").string();
    if (kx::platform::CreateShortcut(wanted, made, name) != 0) return 0;
    if (!kx::platform::ResolveShortcut(made, target) || target != wanted) std::abort();
    return 0;
}
