// Properties, Create Shortcut and File Locations without a window: the
// Properties dialog's lines for the open file, the desktop shortcut's path,
// and the checks File Locations makes before it keeps a viewer and a
// signature folder.
#pragma once
#include <optional>
#include <string>

#include "app/listing/doc_open.h"

namespace kx::app {

struct PropertiesTexts {
    std::string name, path, size, date, kind, count, ratio;
};
// `docFlags` and the archive statistics the listing kept.
PropertiesTexts DescribeFile(const std::string& currentFilePath, uint32_t docFlags, const ArchiveStatistics& stats);

// The desktop shortcut of the open file: desktop folder + its name + ".lnk" (written as ".desktop").
std::string DesktopShortcutPath(const std::string& desktopFolder, const std::string& currentFilePath);

struct LocationError {
    std::string text, title;
};
// Checks the default viewer: the error when its file does not exist.
std::optional<LocationError> CheckDefaultViewer(const std::string& viewer);
// Checks (and makes, with all parents) the signature folder; on success
// `folder` ends in "/".
std::optional<LocationError> SettleSignatureFolder(std::string& folder);

}  // namespace kx::app
