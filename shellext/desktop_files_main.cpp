// kx-desktop-files PROGRAM_DIR ICONS_DIR DATA_DIR: writes a package's
// system-wide desktop files (launcher, MIME package, icons, file-manager
// entries) below DATA_DIR for programs that will live in PROGRAM_DIR. Used
// by scripts/package; not installed.
#include <cstdio>

#include "platform/desktop_integration.h"

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fputs("usage: kx-desktop-files PROGRAM_DIR ICONS_DIR DATA_DIR\n", stderr);
        return 2;
    }
    const kx::platform::DesktopFiles files = kx::platform::WriteSystemDesktopFiles(argv[1], argv[2], argv[3]);
    return files.ours.empty() ? 1 : 0;
}
