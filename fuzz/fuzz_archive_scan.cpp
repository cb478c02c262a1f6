// The Unzip Wizard's quick look into an archive: any file gives a result
// (flags, or -1/-2) and the entry names it picks are of the kind it says.
#include <cstdlib>

#include "app/wizard/archive_scan.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::filesystem::path path = kx::fuzz::PrivateDir() / "scan.zip";
    kx::fuzz::WriteInput(path, data, size);
    kx::app::ArchiveScan scan = kx::app::ScanArchiveContents(path.string());
    if (scan.result < -2 || scan.result > 0x3F) std::abort();
    const bool installer = scan.result > 0 && (scan.result & (kx::app::kScanSetupExe | kx::app::kScanInstallExe));
    if (installer == scan.installerEntryName.empty()) std::abort();
    return 0;
}
