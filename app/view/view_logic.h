// What View/Run, View with Kestrix, Run SFX and Unsign decide without a
// window: the View File dialog's choices and its remembered viewer list,
// the view folder, the messages of a view, the Unsign dialog's proposal and
// filter, desktop shortcut names that do not clash, and whether a viewed
// copy was edited.
#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace kx::app {

enum ViewMode : int { kViewAssociated = 0, kViewAsk = 1, kViewWithKestrix = 2 };

// The folder "VIE" inside the run's temporary folder.
std::string ViewFolderPath(const std::string& runTempDir);
// A copy in the view folder is only looked at: its execute bits go, so that
// no opener can start it. `run` puts the owner's back for "Run it.".
bool SetViewedCopyRunnable(const std::string& path, bool run);
// An entry path that names a folder (or nothing) cannot be viewed: the message, or "".
std::string DirectoryEntryRefusal(const std::string& entryPath);

class ViewFileDialogLogic {
public:
    ViewFileDialogLogic(std::string fileName, std::vector<std::string> viewers);

    const std::string& fileName() const { return fileName_; }
    // A program (".exe", ".com", ".bat", ".sh"): the first choice runs it.
    bool runsProgram() const;
    // "&Run it." for a program, else "View with the &Associated Program.".
    std::string associatedLabel() const;
    int choice = 0;       // 0 the associated program, 1 the specified one
    std::string program;  // the specified program's text
    bool programEnabled() const { return choice == 1; }
    const std::vector<std::string>& viewers() const { return viewers_; }

    // A program chosen with "...": it becomes the text and the list's first item.
    void Browsed(const std::string& path);
    // OK: the selected item (-1 none) moves to the top, a typed program not
    // in the list (case ignored) is put there; the list to remember.
    std::vector<std::string> Accept(int selected);

private:
    std::string fileName_;
    std::vector<std::string> viewers_;
};

// The Unsign dialog's filter: "*" + the extension of `name` ("." when none)
// twice, then "*.*" twice, as description and pattern pairs.
std::vector<std::string> UnsignFilterPairs(const std::string& name);
// The original's name recorded in the trailer of a signed file, or "".
std::string RecordedOriginalName(const std::string& signedPath);
// The file name part of a recorded original name ("/" or "\\" folders dropped).
std::string OriginalFileName(const std::string& recorded);

// A shortcut path in `folder` for `title` that no file has yet: title, then
// title_1, title_2, ... each + ".desktop"; `title` gets the suffix used.
std::string FreeShortcutPath(const std::string& folder, std::string& title,
                             const std::function<bool(const std::string&)>& exists);

// A viewed copy and what it was when it was opened.
struct ViewedCopy {
    std::string entry;  // the entry's name in the archive
    std::string path;   // the copy in the view folder
    std::string archive;  // the file the list read when it was viewed
    int64_t mtimeNs = 0;
    int64_t size = -1;
};
ViewedCopy NoteViewedCopy(const std::string& entry, const std::string& path, const std::string& archive);
// True when the copy exists and its time or size differs from the note.
bool ViewedCopyChanged(const ViewedCopy& copy);

}  // namespace kx::app
