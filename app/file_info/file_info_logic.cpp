/*
 * Prepares the texts of File Properties, names the desktop shortcut and checks the two file
 * locations, all without a window. The checks return an error text and title to show, or nothing
 * when the value is accepted.
 */
#include "app/file_info/file_info_logic.h"

#include <sys/stat.h>

#include <ctime>

#include "app/window/doc_flags.h"
#include "platform/folders.h"

namespace kx::app {

namespace pf = kx::platform;

// A file that stat cannot read still gets its name and path, with (N/A) for date and size. The
// archive lines depend on the flag, not on stat.
PropertiesTexts DescribeFile(const std::string& p, uint32_t docFlags, const ArchiveStatistics& stats) {
    PropertiesTexts t;
    struct stat st;
    const bool known = ::stat(p.c_str(), &st) == 0;
    if (known) {
        char date[40];
        std::tm tm{};
        localtime_r(&st.st_mtime, &tm);
        std::strftime(date, sizeof date, "%Y-%m-%d, %H:%M:%S", &tm);
        t.date = date;
        t.size = std::to_string(static_cast<long long>(st.st_size)) + " bytes";
    } else {
        t.date = t.size = "(N/A)";
    }
    const size_t slash = p.rfind('/');
    // The path part keeps its final slash; a name without any slash gives an empty path.
    t.path = slash == std::string::npos ? std::string() : p.substr(0, slash + 1);
    t.name = slash == std::string::npos ? p : p.substr(slash + 1);
    if (docFlags & kDocZip) {
        t.kind = "The File is a ZIP archive.";
        if (stats.totalSize == 0) {
            t.ratio = "Average Compression Ratio:\t(N/A)";
        } else {
            // The figure is the share saved: 30 packed bytes of 200 give 100 - 15 = 85%. Signed
            // arithmetic matters because packed data can be larger than the original: 110 of 100
            // gives -10%. The zero total was handled above, before the division.
            const int64_t ratio = 100 - int64_t(stats.totalPacked) * 100 / int64_t(stats.totalSize);
            t.ratio = "Average Compression Ratio:\t" + std::to_string(ratio) + "%";
        }
        t.count = "Number of Files in the Archive:\t" + std::to_string(stats.entries);
    } else if (known) {
        t.kind = "The File is NOT a ZIP archive.";
    }
    return t;
}

std::string DesktopShortcutPath(const std::string& desktopFolder, const std::string& currentFilePath) {
    const size_t slash = currentFilePath.rfind('/');
    const std::string name = slash == std::string::npos ? currentFilePath : currentFilePath.substr(slash + 1);
    return pf::WithSlash(desktopFolder) + name + ".lnk";
}

std::optional<LocationError> CheckDefaultViewer(const std::string& viewer) {
    struct stat st;
    if (!viewer.empty() && ::stat(viewer.c_str(), &st) == 0) return std::nullopt;
    return LocationError{"Cannot find file: " + viewer + ". Please specify a different default viewer.",
                         "Option - File Locations"};
}

std::optional<LocationError> SettleSignatureFolder(std::string& folder) {
    if (folder.empty()) return LocationError{"You must specify the Signature Folder.", "No Signature Folder Specified"};
    // The caller's string is changed here, before the check, so it has its slash even when an
    // error is returned. A relative path is refused before MakeFolders could create anything.
    folder = pf::WithSlash(folder);
    if (folder[0] != '/' || pf::MakeFolders(folder) == pf::FolderResult::Failed)
        return LocationError{"Cannot find or create folder: " + folder + ". Please specify a different Signature Folder.",
                             "Option - File Locations"};
    return std::nullopt;
}

}  // namespace kx::app
