/*
 * Searches disks for archives and lets the user pick one from two linked lists, folders on the
 * left and their files on the right. logic_ holds the folders, their selection and the file rows,
 * and the list controls repeat them index for index, so a change goes to logic_ first and the
 * lists are refilled from it. During a search walk_ gathers files while a timer moves them into
 * logic_ and the lists, until FinishSearch rebuilds both. Finish saves the result and ends the
 * dialog; the functions at the end open it and take over the chosen path.
 */
#include "app/search/smart_search_dialog.h"

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/combobox.h>
#include <wx/dirdlg.h>
#include <wx/listctrl.h>
#include <wx/sizer.h>
#include <wx/stattext.h>

#include <algorithm>
#include <cstdlib>

#include "app/shell/app_state.h"
#include "app/window/dialog_help.h"
#include "app/listing/pellam_doc.h"
#include "app/shell/settings.h"
#include "platform/folders.h"
#include "platform/profile.h"
#include "platform/prompter.h"
#include "platform/text.h"
#include "platform/wx_accessible.h"
#include "platform/wx_accessible_table.h"
#include "platform/wx_visible_text.h"

namespace kx::app {

namespace pf = kx::platform;

namespace {

constexpr const char* kAllHardDisks = "All Hard Disk(s)";
constexpr const char* kFilesLabel = "List of ZIP Files in Selected ZIP Folders: ";
constexpr const char* kSortHint = "(click column header to sort)";
constexpr int kColumnWidths[3] = {120, 100, 114};
constexpr int kPollMs = 100;  // how often the lists take in what the walk found

}  // namespace


SmartSearchDialog::SmartSearchDialog(wxWindow* parent, bool showZip, bool showKxe, const std::string& userDataDir,
                                     std::vector<std::string>& pending)
    : wxDialog(parent, wxID_ANY, "Smart Search", wxDefaultPosition, wxDefaultSize,
               wxDEFAULT_DIALOG_STYLE | wxRESIZE_BORDER),
      logic_(showZip, showKxe),
      userDataDir_(userDataDir),
      hardDisks_(HardDisks()),
      timer_(this) {
    SetName("SmartSearchDialog");
    // Beside the disks, the home folder alone: the quick search most users want.
    places_ = hardDisks_;
    if (const char* home = std::getenv("HOME"); home && *home) {
        const std::string h = pf::WithSlash(home);
        // The home folder is left out when it is already among the disks, so no place is offered
        // twice.
        if (std::find(places_.begin(), places_.end(), h) == places_.end()) places_.push_back(h);
    }
    const int gap = FromDIP(6);

    // With a fixed width and an ellipsis, the progress line can change ten times a second without
    // moving the layout.
    summary_ = new wxStaticText(this, IDC_SUMMARY_LINE, "", wxDefaultPosition, FromDIP(wxSize(560, -1)),
                                wxST_NO_AUTORESIZE | wxST_ELLIPSIZE_END);

    auto* left = new wxBoxSizer(wxVERTICAL);
    left->Add(new wxStaticText(this, wxID_ANY, "List of ZIP Folders:\n(Folders containing ZIP files)"));
    // A list control rather than a list box: it takes thousands of folders
    // and their selection at once, where the toolkit's list box needs
    // seconds. Click, Ctrl and Shift select as in a list box.
    folders_ = new wxListCtrl(this, IDC_FOLDER_LIST, wxDefaultPosition, FromDIP(wxSize(200, 220)),
                              wxLC_REPORT | wxLC_NO_HEADER);
    folders_->AppendColumn("");
    pf::ExposeAsTable(folders_, "List of ZIP Folders");
    left->Add(folders_, 1, wxEXPAND | wxTOP, gap / 2);
    auto* folderButtons = new wxBoxSizer(wxHORIZONTAL);
    delete_ = new wxButton(this, IDC_DELETE_FOLDERS, "&Delete");
    browse_ = new wxButton(this, IDC_BROWSE_ADD, "&Browse and Add");
    folderButtons->Add(delete_);
    folderButtons->Add(browse_, 0, wxLEFT, gap);
    left->Add(folderButtons, 0, wxTOP, gap);

    auto* right = new wxBoxSizer(wxVERTICAL);
    filesLabel_ = new wxStaticText(this, IDC_FILES_LABEL, kFilesLabel, wxDefaultPosition, wxDefaultSize,
                                   wxST_NO_AUTORESIZE | wxST_ELLIPSIZE_END);
    right->Add(filesLabel_, 0, wxEXPAND);
    files_ = new wxListCtrl(this, IDC_FILE_LIST, wxDefaultPosition, FromDIP(wxSize(360, 220)),
                            wxLC_REPORT | wxLC_SINGLE_SEL);
    files_->AppendColumn("File", wxLIST_FORMAT_LEFT, FromDIP(kColumnWidths[0]));
    files_->AppendColumn("Last Modified", wxLIST_FORMAT_LEFT, FromDIP(kColumnWidths[1]));
    files_->AppendColumn("Path", wxLIST_FORMAT_LEFT, FromDIP(kColumnWidths[2]));
    pf::ExposeAsTable(files_, "List of ZIP Files");
    right->Add(files_, 1, wxEXPAND | wxTOP, gap / 2);
    auto* boxes = new wxBoxSizer(wxHORIZONTAL);
    showZipBox_ = new wxCheckBox(this, IDC_SHOW_ZIP, "Show *.zip");
    showKxeBox_ = new wxCheckBox(this, IDC_SHOW_KXE, "Show *.kxe");
    boxes->Add(showZipBox_);
    boxes->Add(showKxeBox_, 0, wxLEFT, gap * 2);
    right->Add(boxes, 0, wxTOP, gap);

    auto* lists = new wxBoxSizer(wxHORIZONTAL);
    lists->Add(left, 2, wxEXPAND);
    lists->Add(right, 3, wxEXPAND | wxLEFT, gap * 2);

    auto* bottom = new wxBoxSizer(wxHORIZONTAL);
    auto* searchInLabel = new wxStaticText(this, wxID_ANY, "Search in:");
    bottom->Add(searchInLabel, 0, wxALIGN_CENTER_VERTICAL);
    wxArrayString drives;
    drives.Add(kAllHardDisks);
    // Entry 0 stands for all disks, so entry n is places_[n - 1]; OnSearch relies on this order.
    for (const std::string& d : places_) drives.Add(pf::VisibleLabel(d));
    searchIn_ = new wxComboBox(this, IDC_SEARCH_IN, kAllHardDisks, wxDefaultPosition, FromDIP(wxSize(180, -1)), drives,
                               wxCB_READONLY);
    searchIn_->SetSelection(0);
    pf::SetLabelledBy(searchIn_, searchInLabel);
    bottom->Add(searchIn_, 0, wxLEFT | wxALIGN_CENTER_VERTICAL, gap);
    search_ = new wxButton(this, IDC_SEARCH, "&Search");
    bottom->Add(search_, 0, wxLEFT, gap);
    bottom->AddStretchSpacer();
    open_ = new wxButton(this, wxID_OK, "&Open");
    cancel_ = new wxButton(this, wxID_CANCEL, "Cancel");
    bottom->Add(open_, 0, wxLEFT, gap);
    bottom->Add(cancel_, 0, wxLEFT, gap);
    bottom->Add(new wxButton(this, wxID_HELP, "&Help"), 0, wxLEFT, gap);

    auto* top = new wxBoxSizer(wxVERTICAL);
    top->Add(summary_, 0, wxEXPAND | wxALL, gap * 2);
    top->Add(lists, 1, wxEXPAND | wxLEFT | wxRIGHT, gap * 2);
    top->Add(bottom, 0, wxEXPAND | wxALL, gap * 2);
    SetSizerAndFit(top);
    open_->SetDefault();
    BindHelpButton(this, kSmartSearchTemplate);

    Bind(wxEVT_BUTTON, &SmartSearchDialog::OnSearch, this, IDC_SEARCH);
    Bind(wxEVT_BUTTON, &SmartSearchDialog::OnDelete, this, IDC_DELETE_FOLDERS);
    Bind(wxEVT_BUTTON, &SmartSearchDialog::OnBrowseAdd, this, IDC_BROWSE_ADD);
    Bind(wxEVT_BUTTON, &SmartSearchDialog::OnOpen, this, wxID_OK);
    Bind(wxEVT_BUTTON, &SmartSearchDialog::OnCancel, this, wxID_CANCEL);
    Bind(wxEVT_CLOSE_WINDOW, &SmartSearchDialog::OnClose, this);
    Bind(wxEVT_LIST_ITEM_SELECTED, &SmartSearchDialog::OnFolderSelection, this, IDC_FOLDER_LIST);
    Bind(wxEVT_LIST_ITEM_DESELECTED, &SmartSearchDialog::OnFolderSelection, this, IDC_FOLDER_LIST);
    Bind(wxEVT_CHECKBOX, &SmartSearchDialog::OnShowBox, this, IDC_SHOW_ZIP);
    Bind(wxEVT_CHECKBOX, &SmartSearchDialog::OnShowBox, this, IDC_SHOW_KXE);
    Bind(wxEVT_LIST_COL_CLICK, &SmartSearchDialog::OnColumnClick, this, IDC_FILE_LIST);
    Bind(wxEVT_LIST_ITEM_SELECTED, &SmartSearchDialog::OnRowSelected, this, IDC_FILE_LIST);
    // chosen_ keeps its path when a row loses its selection, so OnOpen also checks that a row is
    // selected.
    Bind(wxEVT_LIST_ITEM_DESELECTED, [this](wxListEvent&) { EnableControls(); }, IDC_FILE_LIST);
    Bind(wxEVT_LIST_ITEM_ACTIVATED, &SmartSearchDialog::OnRowActivated, this, IDC_FILE_LIST);
    Bind(wxEVT_TIMER, &SmartSearchDialog::OnTimer, this);

    // The profile entry is the path that Finish stored when the dialog last closed. This comes
    // after the controls are built, since the calls below fill them from logic_.
    logic_.Open(pf::ProfileGetString(kSettingsSection, "srchrsltfile", ""), pending);
    summary_->SetLabel(pf::VisibleLabel(logic_.summaryLine()));
    FillFolderList();
    FillFileList();
    EnableControls();
    CentreOnParent();
}

SmartSearchDialog::~SmartSearchDialog() {
    // The timer goes first so that no tick reads a walk being shut down. Wait then holds the
    // destructor until the walk has ended, before the members it belongs with are destroyed.
    timer_.Stop();
    walk_.Stop();
    walk_.Wait();
}

// ---------------------------------------------------------------------------
// The lists
// ---------------------------------------------------------------------------

void SmartSearchDialog::FillFolderList() {
    // Selecting rows from code raises the same events as a click. The flag makes OnFolderSelection
    // ignore them; otherwise filling the list would schedule a rebuild of the file list.
    syncing_ = true;
    folders_->Freeze();
    folders_->DeleteAllItems();
    // AppendFolder only ever widens the column, so the width starts again from zero here and can
    // shrink once a long folder name is gone.
    folderWidth_ = 0;
    for (size_t i = 0; i < logic_.zipFolders().size(); ++i) AppendFolder(i);
    folders_->Thaw();
    syncing_ = false;
    // The first selected folder on top.
    if (int first = logic_.firstSelected(); first >= 0) {
        // EnsureVisible scrolls no further than it must. Coming back up from the last row, it
        // stops as soon as the wanted row reaches the top edge: with 100 folders and the first
        // selected at 40, showing 99 and then 40 leaves 40 on top.
        folders_->EnsureVisible(folders_->GetItemCount() - 1);
        folders_->EnsureVisible(first);
    }
}

// The row must land at index i, the folder's index in logic_, because FolderSelection and OnTimer
// use the two interchangeably.
void SmartSearchDialog::AppendFolder(size_t i) {
    const wxString text = pf::VisibleLabel(logic_.zipFolders()[i]);
    const long item = folders_->InsertItem(long(i), text);
    if (logic_.isSelected(i)) folders_->SetItemState(item, wxLIST_STATE_SELECTED, wxLIST_STATE_SELECTED);
    // Scrolls sideways as far as the widest folder plus 20.
    const int width = folders_->GetTextExtent(text).x + FromDIP(20);
    // With a widest entry of 180 so far, a folder needing 150 changes nothing and one needing 210
    // sets the column to 210.
    if (width > folderWidth_) {
        folderWidth_ = width;
        folders_->SetColumnWidth(0, width);
    }
}

// Reads the selection from the control, not from logic_. The result has one entry for each folder
// in logic_, and folders without a row yet count as not selected.
std::vector<bool> SmartSearchDialog::FolderSelection() const {
    std::vector<bool> selected(logic_.zipFolders().size());
    for (size_t i = 0; i < selected.size() && long(i) < folders_->GetItemCount(); ++i)
        selected[i] = folders_->GetItemState(long(i), wxLIST_STATE_SELECTED) != 0;
    return selected;
}

void SmartSearchDialog::AddFileRow(size_t row) {
    // `row` is a place in the displayed order and rows() turns it into a file index: with rows {4,
    // 0}, row 0 shows file 4 and row 1 shows file 0.
    const size_t f = logic_.rows()[row];
    long item = files_->InsertItem(long(row), pf::VisibleLabel(logic_.fileName(f)));
    files_->SetItem(item, 1, wxString::FromUTF8(logic_.fileDate(f)));
    files_->SetItem(item, 2, pf::VisibleLabel(logic_.fileFolder(f)));
}

void SmartSearchDialog::FillFileList() {
    files_->Freeze();
    files_->DeleteAllItems();
    for (size_t r = 0; r < logic_.rows().size(); ++r) AddFileRow(r);
    files_->Thaw();
    FitColumns();
    // The second argument is true for an ascending arrow. A positive direction means ascending
    // except in the date column, where it is reversed: direction 1 gives true for the file name
    // but false for the date, and -1 gives true for the date.
    files_->ShowSortIndicator(logic_.sortColumn(),
                              (logic_.direction(logic_.sortColumn()) > 0) != (logic_.sortColumn() == kColumnDate));
    SetFilesLabel();
    EnableControls();
}

void SmartSearchDialog::FitColumns() {
    // Each column as wide as its widest text plus 20, or the template's widths.
    if (logic_.rows().empty()) {
        for (int c = 0; c < 3; ++c) files_->SetColumnWidth(c, FromDIP(kColumnWidths[c]));
        return;
    }
    // Header texts are not measured, just the cells. A widest cell of 200 pixels gives a column of
    // 220 at normal scaling.
    int widest[3] = {0, 0, 0};
    for (long i = 0; i < files_->GetItemCount(); ++i)
        for (int c = 0; c < 3; ++c) widest[c] = std::max(widest[c], files_->GetTextExtent(files_->GetItemText(i, c)).x);
    for (int c = 0; c < 3; ++c) files_->SetColumnWidth(c, widest[c] + FromDIP(20));
}

void SmartSearchDialog::SetFilesLabel() {
    if (searching_) {
        filesLabel_->SetLabel("ZIP Files Found:");
        return;
    }
    wxString label = kFilesLabel;
    // Sorting means nothing for one row or none, so the hint needs at least two.
    if (logic_.rows().size() > 1) label += kSortHint;
    filesLabel_->SetLabel(label);
}

// Brings the buttons and boxes in line with searching_, the row selection and logic_, so it has to
// run after any of these change. The Show boxes stay usable during a search. Setting their values
// here raises no checkbox event, so OnShowBox is not entered again.
void SmartSearchDialog::EnableControls() {
    searchIn_->Enable(!searching_);
    search_->Enable(!searching_);
    delete_->Enable(!searching_);
    browse_->Enable(!searching_);
    open_->Enable(!searching_ && files_->GetSelectedItemCount() > 0);
    // The same button serves both purposes; OnCancel tells them apart by searching_ too.
    cancel_->SetLabel(searching_ ? "Stop" : "Cancel");
    showZipBox_->SetValue(logic_.showZip());
    showKxeBox_->SetValue(logic_.showKxe());
}

// ---------------------------------------------------------------------------
// Searching
// ---------------------------------------------------------------------------

void SmartSearchDialog::OnSearch(wxCommandEvent&) {
    if (searching_) return;
    std::vector<std::string> roots;
    const int choice = searchIn_->GetSelection();
    // Covers entry 0 and also -1, the value for no selection.
    if (choice <= 0) {
        roots = hardDisks_;
        searched_.clear();
        // Each disk is followed by a comma, the last one included: "/" and "/mnt/" give
        // "/,/mnt/,". EndSearch receives this text.
        for (const std::string& d : roots) searched_ += d + ",";
    } else {
        roots = {places_[size_t(choice - 1)]};
        searched_ = roots[0];
    }
    // Set before the refills below, because SetFilesLabel and EnableControls choose their state by
    // it.
    searching_ = true;
    // Forgets the earlier choice, whose row is about to disappear.
    chosen_.clear();
    logic_.BeginSearch();
    files_->DeleteAllItems();
    FillFolderList();
    SetFilesLabel();
    EnableControls();
    // Started last, when the lists and logic_ are ready to take in results.
    walk_.Start(std::move(roots));
    timer_.Start(kPollMs);
}

void SmartSearchDialog::OnTimer(wxTimerEvent&) {
    std::vector<FoundFile> found;
    // Hands over the files found since the last tick together with the progress so far. A tick
    // with no new files still updates the summary line.
    WalkProgress p = walk_.Take(found);
    if (!found.empty()) {
        files_->Freeze();
        // Keeps the row selections made in this loop from being taken for clicks.
        syncing_ = true;
        for (const FoundFile& f : found) {
            // A grown folder count shows that AddFound met a new folder: with 5 before and 6
            // after, the new one has index 5, which is the old count.
            const size_t knownFolders = logic_.zipFolders().size();
            const bool listed = logic_.AddFound(f.path, f.modified);
            if (logic_.zipFolders().size() > knownFolders) {
                AppendFolder(knownFolders);
            } else {
                // No folder was added, so the row of the last file's folder is looked up and
                // selected.
                const int folder = logic_.folderIndex(logic_.fileFolder(logic_.fileCount() - 1));
                if (folder >= 0) folders_->SetItemState(folder, wxLIST_STATE_SELECTED, wxLIST_STATE_SELECTED);
            }
            // AddFound returns whether the file has a row under the current Show boxes. If so,
            // that row is the last one and is appended; column widths wait for the next full
            // refill.
            if (listed) AddFileRow(logic_.rows().size() - 1);
        }
        syncing_ = false;
        files_->Thaw();
    }
    summary_->SetLabel(pf::VisibleLabel(SearchProgressLine(p.folders, p.files, p.lastWasFound, p.lastPath)));
    // Checked after the loop, so the final batch is in logic_ before the search is closed.
    if (p.finished) FinishSearch(p);
}

// Runs once per search, from the tick that sees the walk finished, whether it ran to its end or
// was stopped. searching_ must be false before FillFileList, which sets the label and the buttons
// by it.
void SmartSearchDialog::FinishSearch(const WalkProgress& p) {
    timer_.Stop();
    // Waits for the walk to end completely before stopped() is read and another search can be
    // started.
    walk_.Wait();
    searching_ = false;
    logic_.EndSearch(p.folders, searched_, walk_.stopped());
    summary_->SetLabel(pf::VisibleLabel(logic_.summaryLine()));
    FillFolderList();
    FillFileList();
}

// ---------------------------------------------------------------------------
// Folder list, Show boxes, sorting, rows
// ---------------------------------------------------------------------------

void SmartSearchDialog::OnFolderSelection(wxListEvent&) {
    // A Shift click changes many rows, one event each: the file list is
    // rebuilt once, after the last of them.
    if (syncing_ || rebuildPending_) return;
    // Stays set until the delayed call runs, so further events of the same click return at once.
    rebuildPending_ = true;
    CallAfter([this] {
        rebuildPending_ = false;
        if (searching_) {
            // Redraws the selection held in logic_, which undoes the click.
            FillFolderList();  // clicks are ignored while searching
            return;
        }
        // Read here rather than in the event, when the control has its final selection. The folder
        // list itself is left alone, so its scroll position stays.
        logic_.SetSelection(FolderSelection());
        FillFileList();
    });
}

void SmartSearchDialog::OnDelete(wxCommandEvent&) {
    if (searching_) return;
    // Works on the selection in logic_, which OnFolderSelection copies from the control. Both
    // lists are refilled because the files of those folders go too.
    logic_.DeleteSelectedFolders();
    FillFolderList();
    FillFileList();
}

void SmartSearchDialog::OnBrowseAdd(wxCommandEvent&) {
    if (searching_) return;
    wxDirDialog dlg(this, "Add a Folder to ZIP Folder List", "", wxDD_DEFAULT_STYLE | wxDD_DIR_MUST_EXIST);
    if (dlg.ShowModal() != wxID_OK) return;
    logic_.AddFolder(dlg.GetPath().utf8_string());
    FillFolderList();
    FillFileList();
}

// Allowed during a search as well: the refill shows the files known so far, and later ticks append
// to it.
void SmartSearchDialog::OnShowBox(wxCommandEvent& e) {
    if (e.GetId() == IDC_SHOW_ZIP) logic_.SetShowZip(showZipBox_->GetValue());
    else logic_.SetShowKxe(showKxeBox_->GetValue());
    FillFileList();
}

void SmartSearchDialog::OnColumnClick(wxListEvent& e) {
    // Ignored while searching, since OnTimer adds new rows at the end of the list.
    if (searching_) return;
    logic_.ClickColumn(e.GetColumn());
    FillFileList();
}

void SmartSearchDialog::OnRowSelected(wxListEvent& e) {
    const long row = e.GetIndex();
    // Keeps the path rather than the row number, so the choice stays correct when sorting or a
    // Show box moves the rows. The range check guards against an event for a row that logic_ no
    // longer has.
    if (row >= 0 && size_t(row) < logic_.rows().size()) chosen_ = logic_.RowPath(size_t(row));
    EnableControls();
}

void SmartSearchDialog::OnRowActivated(wxListEvent& e) {
    // Stores the path first, so OnOpen finds it. Going through OnOpen also gives a double click
    // its check for a running search.
    OnRowSelected(e);
    wxCommandEvent open(wxEVT_BUTTON, wxID_OK);
    OnOpen(open);
}

// ---------------------------------------------------------------------------
// Open, Cancel and Stop
// ---------------------------------------------------------------------------

bool SmartSearchDialog::AskStop() {
    // A Yes merely tells the walk to stop. searching_ stays true until a later tick takes progress
    // marked as finished and calls FinishSearch, so the dialog remains open and the user has to
    // close it again.
    if (pf::Ask("I am busy searching for more ZIP files. Do you want to stop now?", "Searching For ZIP files",
                pf::PromptButtons::YesNo, pf::PromptIcon::Question) == pf::PromptAnswer::Yes)
        walk_.Stop();
    return true;
}

void SmartSearchDialog::OnOpen(wxCommandEvent&) {
    // The Open button is disabled during a search, but activating a row still leads here.
    if (searching_) {
        AskStop();
        return;
    }
    // Both tests are needed: refilling the file list drops the row selection while chosen_ still
    // holds the earlier path.
    if (chosen_.empty() || files_->GetSelectedItemCount() == 0) return;
    Finish(wxID_OK);
}

void SmartSearchDialog::OnCancel(wxCommandEvent&) {
    if (searching_) {
        AskStop();
        return;
    }
    Finish(wxID_CANCEL);
}

void SmartSearchDialog::OnClose(wxCloseEvent& e) {
    // A close that cannot be refused goes straight to Finish, and the destructor then stops the
    // walk.
    if (searching_ && e.CanVeto()) {
        AskStop();
        e.Veto();
        return;
    }
    Finish(wxID_CANCEL);
}

// Reached by Open, Cancel and the window's close box alike, so a cancelled dialog keeps its search
// for next time too.
void SmartSearchDialog::Finish(int result) {
    // The result file keeps the search for the next opening; a failure to
    // write it costs only that.
    const std::vector<bool> selected = FolderSelection();
    // Picks up a click whose delayed rebuild has not run yet. One difference is enough, because
    // SetSelection takes the whole vector; with none, logic_ is left untouched.
    for (size_t i = 0; i < selected.size(); ++i)
        if (selected[i] != logic_.isSelected(i)) {
            logic_.SetSelection(selected);
            break;
        }
    // Without a user data folder nothing is saved and the profile entry keeps its old value.
    if (!userDataDir_.empty()) {
        const std::string file = pf::WithSlash(userDataDir_) + kSearchResultFileName;
        WriteSearchResultFile(file, logic_.Results());
        pf::ProfileWriteString(kSettingsSection, "srchrsltfile", file);
    }
    // Driven without being shown (tests), the result is the return code.
    if (IsModal()) EndModal(result);
    else SetReturnCode(result);
}

// ---------------------------------------------------------------------------
// The callers
// ---------------------------------------------------------------------------

bool ChooseZipFileBySearch(wxWindow* parent, AppState& state, std::string& chosen) {
    // Starts with *.zip shown and *.kxe hidden, whatever the settings say, and does not store what
    // the user does with the boxes.
    SmartSearchDialog dlg(parent, true, false, state.folders.UserDataDir, state.PendingZipFolders);
    if (dlg.ShowModal() != wxID_OK) return false;
    chosen = dlg.chosenFile();
    return !chosen.empty();
}

void TakeOverDocumentFolders(AppState& state, DocumentState& doc) {
    for (const std::string& folder : doc.pendingZipFolders) state.AddPendingZipFolder(folder);
    // Emptied after the handover, so the next call does not add the same folders again.
    doc.pendingZipFolders.clear();
}

void RunFindZipFiles(wxWindow* parent, AppState& state, CPellamDoc& doc) {
    // Has to come before the dialog is built, which reads the pending folders from `state`.
    TakeOverDocumentFolders(state, doc.state());
    Settings& s = state.settings;
    std::string chosen;
    {
        // Bit 1 of the setting stands for *.zip and bit 2 for *.kxe, so 3 shows both. The inner
        // block destroys the dialog, and with it the walk and the timer, before the document is
        // opened.
        SmartSearchDialog dlg(parent, s.SrchShowZIP_KXE & 1, s.SrchShowZIP_KXE & 2, state.folders.UserDataDir,
                              state.PendingZipFolders);
        const int result = dlg.ShowModal();
        // Stored before the result is looked at, so the boxes are remembered after a cancel as
        // well. With *.zip off and *.kxe on this gives 2.
        s.SrchShowZIP_KXE = (dlg.showZip() ? 1 : 0) | (dlg.showKxe() ? 2 : 0);
        if (result != wxID_OK) return;
        chosen = dlg.chosenFile();
    }
    if (!chosen.empty()) doc.OpenDocument(chosen);
}

}  // namespace kx::app
