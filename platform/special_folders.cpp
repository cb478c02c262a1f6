/*
 * Works out where the user's desktop and launcher folders are and records them in the registry.
 * SpecialFolderPath asks xdg-user-dir for the desktop and builds the other two from the XDG data
 * folder, with HOME as the base when a source gives nothing usable. SeedShellFolders stores these
 * paths under the Shell Folders key.
 */
#include "platform/special_folders.h"

#include <cstdlib>

#include "platform/folders.h"
#include "platform/process.h"
#include "platform/registry.h"

namespace kx::platform {

namespace {
std::string Home() {
    const char* h = std::getenv("HOME");
    return WithSlash(h && *h ? h : "/tmp");
}

// A relative XDG_DATA_HOME is ignored, as the XDG base directory rules demand.
std::string DataHome() {
    const char* x = std::getenv("XDG_DATA_HOME");
    return x && *x == '/' ? WithSlash(x) : Home() + ".local/share/";
}
}  // namespace

std::string SpecialFolderPath(SpecialFolder folder) {
    switch (folder) {
    case SpecialFolder::Desktop: {
        std::string out;
        if (RunAndCapture({"xdg-user-dir", "DESKTOP"}, out) == 0) {
            while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
            if (!out.empty() && out[0] == '/') return WithSlash(out);
        }
        return Home() + "Desktop/";
    }
    case SpecialFolder::Programs: return DataHome() + "applications/";
    // Launchers directly in the applications folder are the menus' top level.
    case SpecialFolder::StartMenu: return DataHome() + "applications/";
    }
    // Reached only for a value outside the enumerators, since each case above returns.
    return Home();
}

void SeedShellFolders() {
    RegKey key;
    if (RegCreateKey(RegKey::Root(Hive::CurrentUser), kShellFoldersKey, key) != kRegOk) return;
    const std::pair<const char*, SpecialFolder> values[] = {
        {"Desktop", SpecialFolder::Desktop},
        {"Start Menu", SpecialFolder::StartMenu},
        {"Programs", SpecialFolder::Programs},
    };
    RegistryBatch batch(Hive::CurrentUser);
    for (const auto& [name, which] : values) {
        RegValue v;
        const int32_t found = RegQueryValue(key, name, v);
        // Earlier versions named the data folder itself, which no menu reads.
        const bool old_start_menu = found == kRegOk && which == SpecialFolder::StartMenu && v.text == DataHome();
        // Other read errors leave the value alone, so a setting is not overwritten merely because
        // it could not be read.
        if (found == kRegNotFound || old_start_menu) RegSetString(key, name, SpecialFolderPath(which));
    }
}

}  // namespace kx::platform
