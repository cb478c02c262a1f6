// Smart Search without a window: the state the dialog shows (the ZIP
// folders with their selection, the found files, the summary line), the
// result file that carries it from one opening to the next, the file list's
// filter and sort, and the texts of the progress line. The dialog
// (smart_search_dialog.h) mirrors this state; the walk over the disks is
// in smart_search_walk.h.
//
// Folders end in "/" and compare exactly: a Linux file system tells "Tools/"
// from "tools/", so folding case would merge two real folders. Names and
// extensions shown or filtered still ignore case.
#pragma once
#include <cstdint>
#include <ctime>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace kx::app {

inline constexpr const char* kSearchResultFileName = "srchrslt.dat";
inline constexpr const char* kSearchIdleLine =
    "Please select the disk(s) and click \"Search\" button to start searching for ZIP files.";

// ---------------------------------------------------------------------------
// The result file
// ---------------------------------------------------------------------------

// What "srchrslt.dat" holds, in its order. The three per-file lists are
// parallel.
struct SearchResults {
    std::string summary;
    std::vector<std::string> fileNames, dates, fileFolders, zipFolders, selectedFolders;
};

// Texts: length below 255 in one byte; up to 65533 as 255 and a 16-bit
// length; longer as 255, 65535 and a 32-bit length. Lists: a 16-bit count
// below 65535, else 65535 and a 32-bit count. Little-endian throughout.
std::string EncodeSearchResults(const SearchResults& r);
// False for anything short, long or inconsistent (the per-file lists of
// different lengths); `out` is then left empty.
bool DecodeSearchResults(std::string_view bytes, SearchResults& out);

bool WriteSearchResultFile(const std::string& path, const SearchResults& r);
bool ReadSearchResultFile(const std::string& path, SearchResults& out);

// ---------------------------------------------------------------------------
// Texts
// ---------------------------------------------------------------------------

// Last-write time in local time, "%Y-%m-%d %H:%M".
std::string SearchDate(std::time_t t);
// "Searched %d folders. Found %d files.   Searching:%s" (or "Found:%s")
// with the path in small letters; over 105 characters it is cut to 103
// and "..." (never inside a UTF-8 sequence).
std::string SearchProgressLine(long folders, long files, bool found, std::string_view path);
std::string SearchSummary(long folders, const std::string& searched, const std::string& when, long files,
                          long newFolders, bool aborted);
// True when the name's last four characters are ".zip" / ".kxe", any case.
bool IsZipName(std::string_view name);
bool IsKxeName(std::string_view name);

// ---------------------------------------------------------------------------
// The dialog's state
// ---------------------------------------------------------------------------

enum SearchColumn : int { kColumnFile = 0, kColumnDate = 1, kColumnPath = 2 };

class SmartSearch {
public:
    SmartSearch(bool showZip, bool showKxe);

    // Opening: the saved state from `resultFile` (when not empty), then the
    // folders other commands left in `pending`, which is cleared. Rebuilds
    // the file list.
    void Open(const std::string& resultFile, std::vector<std::string>& pending);
    const std::string& summaryLine() const { return summaryLine_; }
    void SetSummaryLine(std::string line) { summaryLine_ = std::move(line); }

    // The ZIP folders and the list box's selection, index for index.
    const std::vector<std::string>& zipFolders() const { return zipFolders_; }
    bool isSelected(size_t folder) const { return selected_[folder]; }
    int folderIndex(const std::string& folder) const { return FolderIndex(folder); }  // -1: not listed
    void SetSelection(const std::vector<bool>& selected);  // rebuilds the file list
    int firstSelected() const;                             // -1: none

    // The found files and the rows listed, in display order (indices into
    // the file lists).
    size_t fileCount() const { return names_.size(); }
    const std::string& fileName(size_t i) const { return names_[i]; }
    const std::string& fileDate(size_t i) const { return dates_[i]; }
    const std::string& fileFolder(size_t i) const { return folders_[i]; }
    const std::vector<size_t>& rows() const { return rows_; }
    std::string RowPath(size_t row) const { return folders_[rows_[row]] + names_[rows_[row]]; }

    // Rescans every selected folder, lists the files that pass the filter
    // and sorts them.
    void RebuildFileList();

    // Sorting: a click on the sort column flips its direction, a click on
    // another column makes it the sort column with the direction it had.
    void ClickColumn(int column);
    int sortColumn() const { return sortColumn_; }
    int direction(int column) const { return directions_[column]; }
    void SortRows();

    // The two Show boxes: turning off the last one on turns the other on.
    bool showZip() const { return showZip_; }
    bool showKxe() const { return showKxe_; }
    void SetShowZip(bool on);
    void SetShowKxe(bool on);

    // Delete removes the selected folders; Browse and Add adds one (a "/"
    // is appended) and selects it. Both rebuild the file list.
    void DeleteSelectedFolders();
    void AddFolder(std::string folder);

    // A search: Begin clears the files and the selection; every found file
    // goes through AddFound (true when it was listed as a row); End writes
    // the summary. `searched` is the disk searched, or every disk each
    // followed by ",".
    void BeginSearch();
    bool AddFound(const std::string& path, std::time_t modified);
    void EndSearch(long foldersSearched, const std::string& searched, bool aborted);
    long filesFound() const { return filesFound_; }
    long newFolders() const { return newFolders_; }

    // Closing: what the result file keeps (the selection as it is now).
    SearchResults Results() const;
    const std::string& summary() const { return summary_; }

private:
    bool Passes(const std::string& name) const;
    int FolderIndex(const std::string& folder) const;
    void AddAndSelectFolder(const std::string& folder, bool countNew);
    void RescanFolder(const std::string& folder);
    void DropFilesOf(const std::unordered_set<std::string>& folders);
    void AddFile(std::string name, std::string date, std::string folder);

    bool showZip_, showKxe_;
    std::string summary_, summaryLine_;
    std::vector<std::string> names_, dates_, folders_;
    std::vector<std::string> zipFolders_;
    std::vector<bool> selected_;
    std::unordered_map<std::string, size_t> folderIndex_;
    std::vector<size_t> rows_;
    int sortColumn_ = kColumnDate;
    int directions_[3] = {1, 1, 1};
    long filesFound_ = 0, newFolders_ = 0;
};

}  // namespace kx::app
