// The Extract dialog's state without a window: the remembered folders of
// the drop-down, the option rules, the summary text and the resolution of
// typed folder names. The dialog window (extract_dialog.h) mirrors it.
#pragma once
#include <string>
#include <string_view>
#include <vector>

namespace kx::app {

// The Extract command's default folder: the open file's path with its last
// "." made "_" (or "_" appended when there is none), ending in "/".
std::string DefaultExtractFolder(const std::string& currentFilePath);

enum ExtractFileChoice : int { kExtractAll = 0, kExtractSelected = 1, kExtractTyped = 2 };

class ExtractDialogLogic {
public:
    static constexpr size_t kMaxRemembered = 10;

    // `home` stands in for a missing base folder when a relative name is typed.
    ExtractDialogLogic(std::string defaultFolder, std::vector<std::string> remembered,
                       std::vector<std::string> selectedNames, std::string home);

    // The drop-down.
    const std::vector<std::string>& folders() const { return folders_; }
    int selectedFolder() const { return selected_; }  // -1: none chosen
    void SelectFolder(int index);
    const std::string& folderText() const { return folderText_; }
    void SetFolderText(std::string text) { folderText_ = std::move(text); }

    // Resolves `path` against the selected item, puts it at the top (an equal
    // item is removed first), selects it and makes it the folder text.
    const std::string& AddFolder(std::string_view path);
    // A name typed in the Create Folder dialog, resolved against the folder text.
    std::string ResolveNewFolder(std::string_view name) const;

    // Options.
    bool overwriteAll() const { return overwriteAll_; }
    bool overwriteOlder() const { return overwriteOlder_; }
    bool overwriteOlderEnabled() const { return overwriteAll_; }
    void SetOverwriteAll(bool on);
    void SetOverwriteOlder(bool on) { overwriteOlder_ = on && overwriteAll_; }
    bool useFolderNames() const { return useFolderNames_; }
    void SetUseFolderNames(bool on) { useFolderNames_ = on; }

    int fileChoice() const { return fileChoice_; }
    bool selectedChoiceEnabled() const { return !selectedNames_.empty(); }
    void SetFileChoice(int choice);
    bool fileSpecEnabled() const { return fileChoice_ == kExtractTyped; }
    const std::string& fileSpec() const { return fileSpec_; }
    void SetFileSpec(std::string spec) { fileSpec_ = std::move(spec); }

    std::string Summary() const;
    // The engine's name patterns for the current choice.
    std::vector<std::string> Patterns() const;
    // What the settings keep after OK: the drop-down's first ten items.
    std::vector<std::string> RememberedFolders() const;

private:
    std::vector<std::string> folders_;
    int selected_ = -1;
    std::string folderText_;
    std::vector<std::string> selectedNames_;
    std::string home_;
    bool overwriteAll_ = false, overwriteOlder_ = false, useFolderNames_ = true;
    int fileChoice_ = kExtractAll;
    std::string fileSpec_;
};

}  // namespace kx::app
