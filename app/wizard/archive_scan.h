// ScanArchiveContents: the Unzip Wizard's quick look into an archive. It
// reads only the end record and the central directory (no engine call) to
// learn whether the archive holds an installer or a read-me file.
#pragma once
#include <string>

namespace kx::app {

enum ScanFlag : int {
    kScanSetupExe = 0x01,    // a setup program named "setup..." (setup_program.h's names)
    kScanInstallExe = 0x02,  // one named "install..."
    kScanReadmeTxt = 0x04,
    kScanReadmeDot = 0x08,  // "readme."
    kScanReadme = 0x10,
    kScanReadDotMe = 0x20,  // "read.me"
};

struct ArchiveScan {
    int result = 0;                  // ScanFlag bits, -1 cannot open, -2 not a readable archive
    std::string installerEntryName;  // best "setup.exe" / "install.exe" entry
    std::string docEntryName;        // best read-me entry
};

// Entry names keep the archive's "/" separators.
ArchiveScan ScanArchiveContents(const std::string& path);

}  // namespace kx::app
