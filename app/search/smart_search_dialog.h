// The Smart Search dialog: the window over SmartSearch (smart_search_logic.h) and
// the walk over the disks (smart_search_walk.h). The walk runs on worker
// threads; a timer brings what they found into the lists, so Stop and
// every other control answer at once while a search runs.
#pragma once
#include <string>
#include <vector>

#include <wx/dialog.h>
#include <wx/timer.h>

#include "app/search/smart_search_logic.h"
#include "app/search/smart_search_walk.h"

class wxButton;
class wxCheckBox;
class wxComboBox;
class wxListCtrl;
class wxListEvent;
class wxStaticText;

namespace kx::app {

// Control ids, the template's numbers.
enum : int {
    IDC_SEARCH_IN = 1047,
    IDC_SEARCH_HELP = 1070,
    IDC_FILE_LIST = 1072,
    IDC_SUMMARY_LINE = 1073,
    IDC_SEARCH = 1074,
    IDC_FOLDER_LIST = 1078,
    IDC_FILES_LABEL = 1080,
    IDC_SHOW_ZIP = 1153,
    IDC_SHOW_KXE = 1154,
    IDC_DELETE_FOLDERS = 1186,
    IDC_BROWSE_ADD = 1187,
};
inline constexpr int kSmartSearchTemplate = 156;

class SmartSearchDialog : public wxDialog {
public:
    // Opens with the previous search from `srchrsltfile` and takes over
    // `pending` (PendingZipFolders). On close the result file is written to
    // `userDataDir` and `srchrsltfile` names it.
    SmartSearchDialog(wxWindow* parent, bool showZip, bool showKxe, const std::string& userDataDir,
                      std::vector<std::string>& pending);
    ~SmartSearchDialog() override;

    // After Open: the chosen file (folder and name, the bytes on disk).
    const std::string& chosenFile() const { return chosen_; }
    bool showZip() const { return logic_.showZip(); }
    bool showKxe() const { return logic_.showKxe(); }
    bool searching() const { return searching_; }
    SmartSearch& logic() { return logic_; }

private:
    void FillFolderList();
    void AppendFolder(size_t index);
    std::vector<bool> FolderSelection() const;
    void FillFileList();
    void FitColumns();
    void AddFileRow(size_t row);
    void SetFilesLabel();
    void EnableControls();

    void OnSearch(wxCommandEvent&);
    void OnTimer(wxTimerEvent&);
    void FinishSearch(const WalkProgress& p);
    void OnFolderSelection(wxListEvent&);
    void OnDelete(wxCommandEvent&);
    void OnBrowseAdd(wxCommandEvent&);
    void OnShowBox(wxCommandEvent& e);
    void OnColumnClick(wxListEvent& e);
    void OnRowSelected(wxListEvent& e);
    void OnRowActivated(wxListEvent& e);
    void OnOpen(wxCommandEvent&);
    void OnCancel(wxCommandEvent&);
    void OnClose(wxCloseEvent&);
    bool AskStop();
    void Finish(int result);

    SmartSearch logic_;
    std::string userDataDir_;
    std::vector<std::string> hardDisks_;  // "All Hard Disk(s)"
    std::vector<std::string> places_;     // the "Search in" choices after it
    std::string chosen_;
    std::string searched_;  // what the summary says was searched

    DiskWalk walk_;
    wxTimer timer_;
    bool searching_ = false;
    bool syncing_ = false;         // the folder list's selection is being set from the state
    bool rebuildPending_ = false;  // a selection change waits to rebuild the file list
    int folderWidth_ = 0;

    wxStaticText* summary_ = nullptr;
    wxStaticText* filesLabel_ = nullptr;
    wxListCtrl* folders_ = nullptr;  // the ZIP folders, one column
    wxListCtrl* files_ = nullptr;
    wxComboBox* searchIn_ = nullptr;
    wxButton *search_ = nullptr, *delete_ = nullptr, *browse_ = nullptr, *open_ = nullptr, *cancel_ = nullptr;
    wxCheckBox *showZipBox_ = nullptr, *showKxeBox_ = nullptr;
};

class CPellamDoc;
struct AppState;
struct DocumentState;

// The dialog as the Unzip Wizard's open page uses it: ZIP files only. True
// after Open, with the chosen file in `chosen`.
bool ChooseZipFileBySearch(wxWindow* parent, AppState& state, std::string& chosen);
// The folders of the archives the document opened join PendingZipFolders.
void TakeOverDocumentFolders(AppState& state, DocumentState& doc);
// The Find ZIP Files command: the Show boxes from and back to
// "SrchShowZIP_KXE"; the chosen file opens as the document.
void RunFindZipFiles(wxWindow* parent, AppState& state, CPellamDoc& doc);

}  // namespace kx::app
