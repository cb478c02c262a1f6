/*
 * Works out names, viewer lists and file states for the view, unsign and shortcut commands.
 * ViewFileDialogLogic proposes the front item of its list, and a viewer that is browsed for,
 * selected or newly typed is put there for next time. The other functions share no state.
 * NoteViewedCopy and ViewedCopyChanged form a pair: one records a file's time and size, the other
 * takes the same record again and compares.
 */
#include "app/view/view_logic.h"

#include <sys/stat.h>

#include <algorithm>
#include <vector>

#include "crypto/signed_file.h"
#include "platform/folders.h"
#include "platform/text.h"
#include "platform/visible_text.h"

namespace kx::app {

namespace pf = kx::platform;

std::string ViewFolderPath(const std::string& runTempDir) {
    return runTempDir.empty() ? std::string() : pf::WithSlash(runTempDir) + "VIE";
}

bool SetViewedCopyRunnable(const std::string& path, bool run) {
    struct stat st;
    if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
    // The mask 07777 drops the file type that st_mode also carries. A copy with mode 0755 becomes
    // 0644, or 0744 when run is true.
    const mode_t mode = (st.st_mode & 07777 & ~mode_t(S_IXUSR | S_IXGRP | S_IXOTH | S_ISUID | S_ISGID)) |
                        (run ? S_IXUSR : 0);
    return ::chmod(path.c_str(), mode) == 0;
}

std::string DirectoryEntryRefusal(const std::string& entryPath) {
    if (entryPath.empty() || entryPath.back() == '/') return "Cannot view directory entry:" + platform::VisibleText(entryPath) + ".";
    return {};
}

ViewFileDialogLogic::ViewFileDialogLogic(std::string fileName, std::vector<std::string> viewers)
    : fileName_(std::move(fileName)), viewers_(std::move(viewers)) {
    if (!viewers_.empty()) program = viewers_.front();
}

bool ViewFileDialogLogic::runsProgram() const {
    for (const char* ext : {".exe", ".com", ".bat", ".sh"})
        if (pf::EndsWithNoCase(fileName_, ext)) return true;
    return false;
}

std::string ViewFileDialogLogic::associatedLabel() const {
    return runsProgram() ? "&Run it." : "View with the &Associated Program.";
}

void ViewFileDialogLogic::Browsed(const std::string& path) {
    program = path;
    viewers_.insert(viewers_.begin(), path);
}

std::vector<std::string> ViewFileDialogLogic::Accept(int selected) {
    // Item 0 is already on top and -1 means none, so neither moves anything. With {a, b, c} and
    // selected 2 the list becomes {c, a, b}.
    if (selected > 0 && size_t(selected) < viewers_.size()) {
        std::string item = viewers_[size_t(selected)];
        viewers_.erase(viewers_.begin() + selected);
        viewers_.insert(viewers_.begin(), item);
    }
    // A typed program that differs from an entry only in case counts as listed: the stored
    // spelling and its place stay.
    const bool listed = std::any_of(viewers_.begin(), viewers_.end(),
                                    [&](const std::string& v) { return pf::EqualsNoCase(v, program); });
    if (!listed && !program.empty()) viewers_.insert(viewers_.begin(), program);
    return viewers_;
}

std::vector<std::string> UnsignFilterPairs(const std::string& name) {
    const size_t slash = name.rfind('/');
    // The folders go first, so that a dot in a folder name is not taken for an extension:
    // "/a.b/report" gives "*.", "/a.b/report.txt" gives "*.txt".
    const std::string base = slash == std::string::npos ? name : name.substr(slash + 1);
    const size_t dot = base.rfind('.');
    const std::string pattern = "*" + (dot == std::string::npos ? std::string(".") : base.substr(dot));
    return {pattern, pattern, "*.*", "*"};
}

std::string OriginalFileName(const std::string& recorded) {
    const size_t cut = recorded.find_last_of("/\\");
    return cut == std::string::npos ? recorded : recorded.substr(cut + 1);
}

std::string RecordedOriginalName(const std::string& signedPath) {
    crypto::SignatureInfo info;
    const int r = crypto::ReadSignedFile(signedPath, "", "", info);
    if (r != 0 && r != crypto::kSignedMismatch && info.original_name.empty()) return {};
    return OriginalFileName(info.original_name);
}

std::string FreeShortcutPath(const std::string& folder, std::string& title,
                             const std::function<bool(const std::string&)>& exists) {
    // Each try starts from the title as given, so a second clash gives title_2 and not title_1_2.
    const std::string base = title;
    std::string path = pf::WithSlash(folder) + title + ".desktop";
    for (int n = 1; exists(path); ++n) {
        title = base + "_" + std::to_string(n);
        path = pf::WithSlash(folder) + title + ".desktop";
    }
    return path;
}

ViewedCopy NoteViewedCopy(const std::string& entry, const std::string& path, const std::string& archive) {
    ViewedCopy c;
    c.entry = entry;
    c.path = path;
    c.archive = archive;
    struct stat st;
    // When stat fails, size keeps its -1, which ViewedCopyChanged reads as no file.
    if (::stat(path.c_str(), &st) == 0) {
        c.mtimeNs = int64_t(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
        c.size = st.st_size;
    }
    return c;
}

bool ViewedCopyChanged(const ViewedCopy& copy) {
    ViewedCopy now = NoteViewedCopy(copy.entry, copy.path, copy.archive);
    // A deleted copy does not count as changed; one that was missing when noted and exists now
    // does.
    return now.size >= 0 && (now.mtimeNs != copy.mtimeNs || now.size != copy.size);
}

}  // namespace kx::app
