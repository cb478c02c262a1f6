// The settings and folders of the run that the main window reads and
// changes while it lives (loaded at start-up, written back at exit by the
// application object).
#pragma once
#include <string>
#include <vector>

namespace kx {

struct FrameSettings {
    std::string runTempDir;       // this run's temporary folder
    int sortType = 7;             // "SortType"
    std::string defFileOpenDir;   // "DefFileOpenDir"
    int fileOpenFilterIndex = 1;  // "FileOpenFltrIdx", 1-based
    std::string defFileNewDir;    // "DefFileNewDir"
    std::vector<std::string> extractToDirs;  // "ExtractToDir%d", most recent first
    std::string defKeyId;         // "DefKeyID"
};

}  // namespace kx
