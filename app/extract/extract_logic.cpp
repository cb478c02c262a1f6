/*
 * Holds the Extract dialog's choices and turns them into a target folder, name patterns and a list
 * of folders to remember, without touching a window. Typed folder names are made absolute against
 * the selected folder, the newest folder or the home folder, and the result moves to the top of
 * the list. The setters keep the options consistent, so Summary and Patterns can rely on a valid
 * file choice.
 */
#include "app/extract/extract_logic.h"

#include <algorithm>

#include "app/shell/list_syntax.h"
#include "platform/folders.h"

using kx::platform::WithSlash;

namespace kx::app {

// The result is a view into the caller's text and must not outlive it. For " a b " the bounds are
// 1 and 3, so three characters, "a b", remain; text of blanks alone gives an empty view.
static std::string_view Trim(std::string_view s) {
    size_t b = s.find_first_not_of(" \t\r\n");
    if (b == std::string_view::npos) return {};
    return s.substr(b, s.find_last_not_of(" \t\r\n") - b + 1);
}

std::string DefaultExtractFolder(const std::string& currentFilePath) {
    // The last "." is searched over the whole path, folders included.
    std::string folder = currentFilePath;
    // "/docs/pack.zip" becomes "/docs/pack_zip/" and "/docs/pack" becomes "/docs/pack_/". A dot at
    // position 0 is not replaced, so ".zip" gives ".zip_/".
    size_t dot = folder.rfind('.');
    if (dot != std::string::npos && dot > 0)
        folder[dot] = '_';
    else
        folder += '_';
    return folder + '/';
}

ExtractDialogLogic::ExtractDialogLogic(std::string defaultFolder, std::vector<std::string> remembered,
                                       std::vector<std::string> selectedNames, std::string home)
    : folders_(std::move(remembered)),
      folderText_(std::move(defaultFolder)),
      selectedNames_(std::move(selectedNames)),
      home_(std::move(home)) {
    if (folders_.size() > kMaxRemembered) folders_.resize(kMaxRemembered);
    fileChoice_ = selectedNames_.empty() ? kExtractAll : kExtractSelected;
}

void ExtractDialogLogic::SelectFolder(int index) {
    // A control with no selection reports -1, which leaves the current folder as it is.
    if (index < 0 || index >= int(folders_.size())) return;
    selected_ = index;
    folderText_ = folders_[index];
}

const std::string& ExtractDialogLogic::AddFolder(std::string_view typed) {
    std::string path(Trim(typed));
    std::string base;
    // With nothing selected, the first item, which is the one added last, serves as the base. For
    // base "/data", typing "new" gives "/data/new/", and typing nothing gives the base itself.
    if (!folders_.empty()) base = folders_[selected_ >= 0 ? selected_ : 0];
    std::string result;
    if (!path.empty() && path[0] == '/')
        result = path;
    else if (base.empty() || base[0] != '/')
        result = WithSlash(home_) + path;
    else
        result = WithSlash(base) + path;
    result = WithSlash(result);

    // Paths are case-sensitive here, so only an identical item is a duplicate.
    folders_.erase(std::remove(folders_.begin(), folders_.end(), result), folders_.end());
    // The list may grow past kMaxRemembered while the dialog is open; RememberedFolders cuts it
    // when the settings are stored.
    folders_.insert(folders_.begin(), result);
    selected_ = 0;
    folderText_ = result;
    return folderText_;
}

std::string ExtractDialogLogic::ResolveNewFolder(std::string_view typed) const {
    std::string name(Trim(typed));
    if (name.empty()) return {};
    if (name[0] == '/') return name;
    return WithSlash(folderText_) + name;
}

void ExtractDialogLogic::SetOverwriteAll(bool on) {
    overwriteAll_ = on;
    // Ticking overwrite-all again later does not bring the older-files option back.
    if (!on) overwriteOlder_ = false;
}

void ExtractDialogLogic::SetFileChoice(int choice) {
    // Refused choices leave the previous one in force, so fileChoice_ stays one of the three enum
    // values.
    if (choice == kExtractSelected && !selectedChoiceEnabled()) return;
    if (choice < kExtractAll || choice > kExtractTyped) return;
    fileChoice_ = choice;
}

std::string ExtractDialogLogic::Summary() const {
    std::string s;
    switch (fileChoice_) {
    case kExtractAll: return "All files in the archive.";
    case kExtractSelected:
        for (const std::string& n : selectedNames_) s += n + "\r\n";
        return s;
    default:
        s = "All files matching the following\r\n(wild card) file specifications:\r\n";
        for (const std::string& item : SplitListSyntax(fileSpec_)) s += item + "\r\n";
        return s;
    }
}

std::vector<std::string> ExtractDialogLogic::Patterns() const {
    switch (fileChoice_) {
    case kExtractSelected: return selectedNames_;
    case kExtractTyped: return SplitListSyntax(fileSpec_);
    // The default here stands for all files, while in Summary it stands for typed patterns, so a
    // new choice needs its own case in both.
    default: return {"*"};
    }
}

std::vector<std::string> ExtractDialogLogic::RememberedFolders() const {
    std::vector<std::string> kept(folders_.begin(), folders_.begin() + std::min(folders_.size(), kMaxRemembered));
    return kept;
}

}  // namespace kx::app
