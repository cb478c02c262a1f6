/*
 * Keeps the found archives, the folders they lie in and the rows on show, and turns that state
 * into a compact byte format and back. Open loads a saved state; BeginSearch, a run of AddFound
 * calls and EndSearch replace its files with new finds; Results copies it out for writing. The
 * names, dates and folders of the files are parallel lists, and the rows are indices into them, so
 * whatever moves entries must be followed by a rebuild of the rows. The ZIP folders, their
 * selection flags and the name-to-index map have to stay in step in the same way. Changes of
 * selection or filter end in RebuildFileList, which reads the selected folders from the disk
 * again.
 */
#include "app/search/smart_search_logic.h"

#include <dirent.h>
#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <unordered_set>

#include "platform/folders.h"
#include "platform/text.h"

namespace kx::app {

namespace pf = kx::platform;

// ---------------------------------------------------------------------------
// The result file
// ---------------------------------------------------------------------------

namespace {

constexpr size_t kOneByteLimit = 255;     // texts shorter than this: one length byte
constexpr size_t kShortLimit = 65534;     // up to 65533: byte 255 and a 16-bit length
constexpr uint16_t kLongMark = 65535;     // then the 32-bit length or count follows
constexpr size_t kShortCountLimit = 65535;

// Low byte first by shifting, so the file is the same whatever byte order the machine has.
void Put16(std::string& out, uint16_t v) {
    out += char(v & 0xff);
    out += char(v >> 8);
}
void Put32(std::string& out, uint32_t v) {
    for (int i = 0; i < 4; ++i) out += char((v >> (8 * i)) & 0xff);
}

// A text of 254 bytes gets the single length byte 254; one of 255 bytes gets 255, then 255 and 0.
// A text of 65534 bytes already takes the 32-bit form, although its length would fit in 16 bits.
// 65535 must never be written as a plain 16-bit length, because GetText takes it as the mark for a
// longer one.
void PutText(std::string& out, const std::string& s) {
    if (s.size() < kOneByteLimit) {
        out += char(s.size());
    } else if (s.size() < kShortLimit) {
        out += char(0xff);
        Put16(out, uint16_t(s.size()));
    } else {
        out += char(0xff);
        Put16(out, kLongMark);
        Put32(out, uint32_t(s.size()));
    }
    out += s;
}

void PutList(std::string& out, const std::vector<std::string>& list) {
    if (list.size() < kShortCountLimit) {
        Put16(out, uint16_t(list.size()));
    } else {
        Put16(out, kLongMark);
        Put32(out, uint32_t(list.size()));
    }
    for (const std::string& s : list) PutText(out, s);
}

// Every read checks what is left first; a short file fails, never overreads.
class Reader {
public:
    // Holds only a view: the bytes must outlive the Reader. A failed Get8, Get16 or Get32 consumes
    // nothing, but GetText and GetList may fail halfway, so after a failure the caller has to give
    // up.
    explicit Reader(std::string_view bytes) : rest_(bytes) {}
    bool done() const { return rest_.empty(); }

    bool Get8(uint32_t& v) {
        if (rest_.size() < 1) return false;
        v = uint8_t(rest_[0]);
        rest_.remove_prefix(1);
        return true;
    }
    bool Get16(uint32_t& v) {
        if (rest_.size() < 2) return false;
        v = uint8_t(rest_[0]) | uint32_t(uint8_t(rest_[1])) << 8;
        rest_.remove_prefix(2);
        return true;
    }
    bool Get32(uint32_t& v) {
        if (rest_.size() < 4) return false;
        v = 0;
        for (int i = 0; i < 4; ++i) v |= uint32_t(uint8_t(rest_[i])) << (8 * i);
        rest_.remove_prefix(4);
        return true;
    }
    bool GetText(std::string& s) {
        uint32_t n;
        if (!Get8(n)) return false;
        if (n == 0xff) {
            if (!Get16(n)) return false;
            if (n == kLongMark && !Get32(n)) return false;
        }
        // The length comes from the file, so it is compared with the bytes left before anything is
        // copied.
        if (rest_.size() < n) return false;
        s.assign(rest_.data(), n);
        rest_.remove_prefix(n);
        return true;
    }
    bool GetList(std::vector<std::string>& list) {
        uint32_t n;
        if (!Get16(n)) return false;
        if (n == kLongMark && !Get32(n)) return false;
        // Each entry takes at least its length byte: a count beyond the
        // bytes left is damage, not a reason to reserve gigabytes.
        if (n > rest_.size()) return false;
        list.resize(n);
        for (std::string& s : list)
            if (!GetText(s)) return false;
        return true;
    }

private:
    std::string_view rest_;
};

}  // namespace

// The order of the lists here is the format: DecodeSearchResults must name them in the same order,
// since nothing in the bytes tells them apart. An empty result takes 11 zero bytes, one for the
// summary and two for each of the five lists.
std::string EncodeSearchResults(const SearchResults& r) {
    std::string out;
    PutText(out, r.summary);
    for (const auto* list : {&r.fileNames, &r.dates, &r.fileFolders, &r.zipFolders, &r.selectedFolders})
        PutList(out, *list);
    return out;
}

bool DecodeSearchResults(std::string_view bytes, SearchResults& out) {
    // Decoded into a local first, so the caller gets either a complete result or an empty one,
    // never the part read before the damage.
    SearchResults r;
    Reader in(bytes);
    bool ok = in.GetText(r.summary);
    for (auto* list : {&r.fileNames, &r.dates, &r.fileFolders, &r.zipFolders, &r.selectedFolders})
        ok = ok && in.GetList(*list);
    // Bytes left over count as damage too. The per-file lists must have equal lengths because the
    // rest of the code uses one index for all three.
    ok = ok && in.done() && r.fileNames.size() == r.dates.size() && r.fileNames.size() == r.fileFolders.size();
    out = ok ? std::move(r) : SearchResults{};
    return ok;
}

bool WriteSearchResultFile(const std::string& path, const SearchResults& r) {
    // A new file beside the old one, renamed over it: a failed write keeps
    // the previous result.
    const std::string bytes = EncodeSearchResults(r);
    const std::string temp = path + ".new";
    FILE* f = std::fopen(temp.c_str(), "wb");
    if (!f) return false;
    bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    // fclose stands first so that the file is closed even after a short write. Its result matters
    // as well: buffered bytes may reach the disk only here, and a full disk may show up only now.
    ok = std::fclose(f) == 0 && ok;
    ok = ok && std::rename(temp.c_str(), path.c_str()) == 0;
    if (!ok) std::remove(temp.c_str());
    return ok;
}

bool ReadSearchResultFile(const std::string& path, SearchResults& out) {
    out = {};
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) return false;
    return DecodeSearchResults(bytes, out);
}

// ---------------------------------------------------------------------------
// Texts
// ---------------------------------------------------------------------------

std::string SearchDate(std::time_t t) {
    // Year first and fixed width, so comparing two of these texts also compares the times;
    // SortRows relies on that for the date column. Times within the same minute come out equal.
    std::tm local{};
    localtime_r(&t, &local);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%d %H:%M", &local);
    return text;
}

std::string SearchProgressLine(long folders, long files, bool found, std::string_view path) {
    constexpr size_t kMax = 105, kKeep = 103;
    // Large enough for two 64-bit numbers of 20 characters each and the longer wording, 85
    // characters in all.
    char head[96];
    std::snprintf(head, sizeof head, "Searched %ld folders. Found %ld files.   %s", folders, files,
                  found ? "Found:" : "Searching:");
    std::string line = head + pf::AsciiLower(path);
    if (line.size() > kMax) {
        // line[cut] is the first byte to be dropped. While it is a UTF-8 continuation byte the cut
        // moves back, until it stands on the lead byte and the whole character goes. The limits
        // count bytes, not characters.
        size_t cut = kKeep;
        while (cut > 0 && (uint8_t(line[cut]) & 0xc0) == 0x80) --cut;  // not inside a UTF-8 sequence
        line.resize(cut);
        line += "...";
    }
    return line;
}

std::string SearchSummary(long folders, const std::string& searched, const std::string& when, long files,
                          long newFolders, bool aborted) {
    std::string s = "Searched " + std::to_string(folders) + " folders in " + searched + " on " + when + ", found " +
                    std::to_string(files) + " files in " + std::to_string(newFolders) + " folders.";
    if (aborted) s += "(aborted)";
    return s;
}

bool IsZipName(std::string_view name) { return pf::EndsWithNoCase(name, ".zip"); }
bool IsKxeName(std::string_view name) { return pf::EndsWithNoCase(name, ".kxe"); }

// ---------------------------------------------------------------------------
// The dialog's state
// ---------------------------------------------------------------------------

SmartSearch::SmartSearch(bool showZip, bool showKxe) : showZip_(showZip), showKxe_(showKxe) {
    // At least one of the two filters is on at all times; SetShowZip and SetShowKxe keep the same
    // rule.
    if (!showZip_ && !showKxe_) showZip_ = true;
}

void SmartSearch::Open(const std::string& resultFile, std::vector<std::string>& pending) {
    SearchResults saved;
    // A missing or damaged file leaves `saved` empty, so the dialog opens with the idle line and
    // no folders.
    if (!resultFile.empty()) ReadSearchResultFile(resultFile, saved);
    summary_ = saved.summary;
    // Without folders the idle line is shown, but summary_ keeps the saved text, and that is what
    // Results writes back.
    summaryLine_ = saved.zipFolders.empty() ? std::string(kSearchIdleLine) : saved.summary;
    names_ = std::move(saved.fileNames);
    dates_ = std::move(saved.dates);
    folders_ = std::move(saved.fileFolders);

    zipFolders_.clear();
    selected_.clear();
    folderIndex_.clear();
    for (std::string& f : saved.zipFolders) {
        if (folderIndex_.count(f)) continue;  // a damaged file may repeat one
        // The size before push_back is the index the folder is about to get. The map needs its
        // copy of the name before the string is moved away.
        folderIndex_[f] = zipFolders_.size();
        zipFolders_.push_back(std::move(f));
        selected_.push_back(false);
    }
    // Selected folders are stored by name; a name that is not among the ZIP folders is ignored.
    for (const std::string& f : saved.selectedFolders) {
        int i = FolderIndex(f);
        if (i >= 0) selected_[size_t(i)] = true;
    }
    // The slash has to be there before the lookup: folders compare exactly, so "/a" and "/a/"
    // would become two entries.
    for (const std::string& f : pending) AddAndSelectFolder(pf::WithSlash(f), false);
    pending.clear();
    RebuildFileList();
}

int SmartSearch::FolderIndex(const std::string& folder) const {
    auto it = folderIndex_.find(folder);
    return it == folderIndex_.end() ? -1 : int(it->second);
}

// With countNew, a folder counts when it goes from unselected or unlisted to selected. BeginSearch
// clears the selection, so during a search three finds in one folder count once, and a folder
// known from an earlier search counts again.
void SmartSearch::AddAndSelectFolder(const std::string& folder, bool countNew) {
    int i = FolderIndex(folder);
    if (i < 0) {
        folderIndex_[folder] = zipFolders_.size();
        zipFolders_.push_back(folder);
        selected_.push_back(true);
        if (countNew) ++newFolders_;
    } else if (!selected_[size_t(i)]) {
        selected_[size_t(i)] = true;
        if (countNew) ++newFolders_;
    }
}

void SmartSearch::SetSelection(const std::vector<bool>& selected) {
    // Folders beyond the end of a shorter list become unselected; surplus flags are ignored.
    for (size_t i = 0; i < selected_.size(); ++i) selected_[i] = i < selected.size() && selected[i];
    RebuildFileList();
}

int SmartSearch::firstSelected() const {
    for (size_t i = 0; i < selected_.size(); ++i)
        if (selected_[i]) return int(i);
    return -1;
}

bool SmartSearch::Passes(const std::string& name) const {
    return (showZip_ && IsZipName(name)) || (showKxe_ && IsKxeName(name));
}

void SmartSearch::AddFile(std::string name, std::string date, std::string folder) {
    names_.push_back(std::move(name));
    dates_.push_back(std::move(date));
    folders_.push_back(std::move(folder));
}

void SmartSearch::RescanFolder(const std::string& folder) {
    // The archives directly in the folder, ZIP files before encrypted ones;
    // links are not followed and are not listed.
    DIR* dir = opendir(folder.c_str());
    // A folder that cannot be opened adds no files. RebuildFileList has already dropped its old
    // ones, so it then shows none, yet it stays among the ZIP folders.
    if (!dir) return;
    std::vector<std::pair<std::string, std::time_t>> zips, kxes;
    while (dirent* e = readdir(dir)) {
        std::string name = e->d_name;
        const bool zip = IsZipName(name), kxe = IsKxeName(name);
        if (!zip && !kxe) continue;
        struct stat st;
        // The name is looked up relative to the open folder. A subfolder named like an archive
        // fails the regular-file test.
        if (fstatat(dirfd(dir), e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode)) continue;
        (zip ? zips : kxes).emplace_back(std::move(name), st.st_mtime);
    }
    closedir(dir);
    for (auto* list : {&zips, &kxes})
        for (auto& [name, time] : *list) AddFile(std::move(name), SearchDate(time), folder);
}

// Closes the gaps in place and keeps the order: of files 0 to 4 with 1 and 3 dropped, 0, 2 and 4
// move to 0, 1 and 2. Indices in rows_ no longer fit afterwards, so callers must rebuild the rows.
void SmartSearch::DropFilesOf(const std::unordered_set<std::string>& folders) {
    size_t kept = 0;
    for (size_t i = 0; i < names_.size(); ++i) {
        if (folders.count(folders_[i])) continue;
        if (kept != i) {
            names_[kept] = std::move(names_[i]);
            dates_[kept] = std::move(dates_[i]);
            folders_[kept] = std::move(folders_[i]);
        }
        ++kept;
    }
    names_.resize(kept);
    dates_.resize(kept);
    folders_.resize(kept);
}

void SmartSearch::RebuildFileList() {
    rows_.clear();
    std::unordered_set<std::string> chosen;
    // True only when there are folders and every one is selected. Then stored files whose folder
    // is not in the list are shown as well.
    bool all = !zipFolders_.empty();
    for (size_t i = 0; i < zipFolders_.size(); ++i) {
        if (selected_[i]) chosen.insert(zipFolders_[i]);
        else all = false;
    }

    // Rescanning: the stored files of the chosen folders give way to what
    // the folders hold now.
    DropFilesOf(chosen);
    // Both kinds of archive are stored whatever the Show boxes say; the filter applies only to the
    // rows below. Files of unselected folders stay stored as last seen.
    for (size_t i = 0; i < zipFolders_.size(); ++i)
        if (selected_[i]) RescanFolder(zipFolders_[i]);

    for (size_t i = 0; i < names_.size(); ++i)
        if ((all || chosen.count(folders_[i])) && Passes(names_[i])) rows_.push_back(i);
    SortRows();
}

void SmartSearch::ClickColumn(int column) {
    // Also keeps the index into directions_ within its three entries.
    if (column < kColumnFile || column > kColumnPath) return;
    if (column == sortColumn_) directions_[column] = -directions_[column];
    sortColumn_ = column;
    SortRows();
}

void SmartSearch::SortRows() {
    const std::vector<std::string>& key =
        sortColumn_ == kColumnFile ? names_ : sortColumn_ == kColumnDate ? dates_ : folders_;
    // Names and paths run A to Z, dates newest first, at direction +1.
    const int sign = directions_[sortColumn_] * (sortColumn_ == kColumnDate ? -1 : 1);
    // For dates at direction +1 the sign is -1: if a is later than b, c is positive, 1 * -1 is
    // below 0, and a comes first. Equal keys give 0 and so false both ways, as the sort requires,
    // and they keep their previous order.
    std::stable_sort(rows_.begin(), rows_.end(), [&](size_t a, size_t b) {
        int c = strcasecmp(key[a].c_str(), key[b].c_str());
        return (c < 0 ? -1 : c > 0 ? 1 : 0) * sign < 0;
    });
}

void SmartSearch::SetShowZip(bool on) {
    showZip_ = on;
    if (!showZip_ && !showKxe_) showKxe_ = true;
    RebuildFileList();
}

void SmartSearch::SetShowKxe(bool on) {
    showKxe_ = on;
    if (!showZip_ && !showKxe_) showZip_ = true;
    RebuildFileList();
}

void SmartSearch::DeleteSelectedFolders() {
    // The files of a deleted folder go with it, so the result file forgets them too.
    std::unordered_set<std::string> gone;
    // The names are collected before the loop below moves strings out of zipFolders_. selected_
    // still matches the old indices until it is reset.
    for (size_t i = 0; i < zipFolders_.size(); ++i)
        if (selected_[i]) gone.insert(zipFolders_[i]);
    DropFilesOf(gone);
    std::vector<std::string> keep;
    for (size_t i = 0; i < zipFolders_.size(); ++i)
        if (!selected_[i]) keep.push_back(std::move(zipFolders_[i]));
    zipFolders_ = std::move(keep);
    // Nothing is selected afterwards, so the rebuilt file list is empty until a folder is chosen.
    // The folders on the disk are not touched.
    selected_.assign(zipFolders_.size(), false);
    folderIndex_.clear();
    for (size_t i = 0; i < zipFolders_.size(); ++i) folderIndex_[zipFolders_[i]] = i;
    RebuildFileList();
}

void SmartSearch::AddFolder(std::string folder) {
    if (folder.empty()) return;
    AddAndSelectFolder(pf::WithSlash(std::move(folder)), false);
    RebuildFileList();
}

// The ZIP folders themselves stay listed; only their selection goes, so that afterwards the
// selected ones are those with finds. The old summary stays until EndSearch.
void SmartSearch::BeginSearch() {
    filesFound_ = newFolders_ = 0;
    names_.clear();
    dates_.clear();
    folders_.clear();
    rows_.clear();
    selected_.assign(zipFolders_.size(), false);
}

bool SmartSearch::AddFound(const std::string& path, std::time_t modified) {
    // "/a/b.zip" splits into "/a/" and "b.zip"; the folder keeps its slash to match the entries in
    // zipFolders_.
    const size_t slash = path.rfind('/');
    std::string folder = slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
    std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    AddFile(name, SearchDate(modified), folder);
    ++filesFound_;
    AddAndSelectFolder(folder, true);
    // A file the filter hides is still stored and counted, and its folder selected; it just gets
    // no row.
    if (!Passes(name)) return false;
    // The index of the file just added. Rows are appended in the order found, and EndSearch sorts
    // them once at the end.
    rows_.push_back(names_.size() - 1);
    return true;
}

void SmartSearch::EndSearch(long foldersSearched, const std::string& searched, bool aborted) {
    summary_ = SearchSummary(foldersSearched, searched, SearchDate(std::time(nullptr)), filesFound_, newFolders_,
                             aborted);
    summaryLine_ = summary_;
    SortRows();
}

SearchResults SmartSearch::Results() const {
    SearchResults r;
    r.summary = summary_;
    r.fileNames = names_;
    r.dates = dates_;
    r.fileFolders = folders_;
    r.zipFolders = zipFolders_;
    // Written as names rather than indices, so Open can match them even after it has skipped
    // repeated folders.
    for (size_t i = 0; i < zipFolders_.size(); ++i)
        if (selected_[i]) r.selectedFolders.push_back(zipFolders_[i]);
    return r;
}

}  // namespace kx::app
