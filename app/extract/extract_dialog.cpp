/*
 * Shows the Extract dialog and keeps it in step with an ExtractDialogLogic owned by the caller. A
 * change to an option or to the file pattern sends the controls' values into the logic, which
 * applies its rules, and the result is then written back to the controls that depend on it. Typed
 * folder text is read later, when OK or New Folder needs it. OK, Browse and New Folder put a
 * resolved folder at the top of the logic's list and rebuild the drop-down from it. The caller
 * reads the answers from the logic, not from the window.
 */
#include "app/extract/extract_dialog.h"

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/combobox.h>
#include <wx/dirdlg.h>
#include <wx/radiobut.h>
#include <wx/sizer.h>
#include <wx/statbox.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>
#include <wx/textdlg.h>

#include "app/window/dialog_help.h"
#include "platform/folders.h"
#include "platform/prompter.h"
#include "platform/wx_accessible.h"
#include "platform/visible_text.h"
#include "platform/wx_visible_text.h"

namespace kx::app {

// Every result of MakeFolders except Failed counts as success. An empty path is refused without
// trying, and the message then shows (NULL) in its place.
bool EnsureExtractFolder(const std::string& path) {
    if (!path.empty() && platform::MakeFolders(path) != platform::FolderResult::Failed) return true;
    platform::Ask("Folder: " + (path.empty() ? std::string("(NULL)") : platform::VisibleText(path)) +
                      "\ndoes not exist and cannot be created.\n",
                  "ERROR - Cannot Create New Folder.", platform::PromptButtons::Ok, platform::PromptIcon::Error);
    return false;
}

ExtractDialog::ExtractDialog(wxWindow* parent, ExtractDialogLogic& logic)
    : wxDialog(parent, wxID_ANY, "Extract"), logic_(logic) {
    SetName("ExtractDialog");
    const int gap = FromDIP(6);

    auto* left = new wxBoxSizer(wxVERTICAL);
    auto* folderLabel = new wxStaticText(this, wxID_ANY, "Extract to:");
    left->Add(folderLabel, 0);
    folder_ = new wxComboBox(this, IDC_EXTRACT_FOLDER, shown_.Show(logic_.folderText()), wxDefaultPosition,
                             FromDIP(wxSize(340, -1)));
    left->Add(folder_, 0, wxEXPAND | wxTOP, gap / 2);

    auto* filesBox = new wxStaticBoxSizer(wxVERTICAL, this, "Files");
    wxWindow* box = filesBox->GetStaticBox();
    // wxRB_GROUP starts the group, and the two radio buttons created next join it. Creating
    // another radio button between them, or moving the flag, would change which buttons exclude
    // each other.
    all_ = new wxRadioButton(box, IDC_EXTRACT_ALL, "&All Files", wxDefaultPosition, wxDefaultSize, wxRB_GROUP);
    selected_ = new wxRadioButton(box, IDC_EXTRACT_SELECTED, "&Selected Files");
    typed_ = new wxRadioButton(box, IDC_EXTRACT_TYPED, "&File: (wild card (*) allowed)");
    spec_ = new wxTextCtrl(box, IDC_EXTRACT_SPEC, "");
    filesBox->Add(all_, 0, wxALL, gap / 2);
    filesBox->Add(selected_, 0, wxALL, gap / 2);
    filesBox->Add(typed_, 0, wxALL, gap / 2);
    filesBox->Add(spec_, 0, wxEXPAND | wxLEFT | wxRIGHT | wxBOTTOM, gap);
    left->Add(filesBox, 0, wxEXPAND | wxTOP, gap * 2);

    overwriteAll_ = new wxCheckBox(this, IDC_OVERWRITE_ALL, "&Overwrite Existing Files without Prompting.");
    overwriteOlder_ = new wxCheckBox(this, IDC_OVERWRITE_OLDER, "O&verwrite Older Files Only.");
    useFolders_ = new wxCheckBox(this, IDC_USE_FOLDER_NAMES, "&Use Folder Name");
    left->Add(overwriteAll_, 0, wxTOP, gap * 2);
    left->Add(overwriteOlder_, 0, wxTOP | wxLEFT, gap);
    left->Add(useFolders_, 0, wxTOP, gap);

    auto* summaryLabel = new wxStaticText(this, wxID_ANY, "Files to Extract:");
    left->Add(summaryLabel, 0, wxTOP, gap * 2);
    summary_ = new wxTextCtrl(this, IDC_EXTRACT_SUMMARY, "", wxDefaultPosition, FromDIP(wxSize(-1, 90)),
                              wxTE_MULTILINE | wxTE_READONLY);
    left->Add(summary_, 1, wxEXPAND | wxTOP, gap / 2);

    auto* right = new wxBoxSizer(wxVERTICAL);
    auto* extract = new wxButton(this, wxID_OK, "&Extract");
    extract->SetDefault();
    right->Add(extract, 0, wxEXPAND);
    right->Add(new wxButton(this, wxID_CANCEL, "&Cancel"), 0, wxEXPAND | wxTOP, gap);
    right->Add(new wxButton(this, wxID_HELP, "&Help"), 0, wxEXPAND | wxTOP, gap);
    right->AddSpacer(gap * 3);
    right->Add(new wxButton(this, IDC_BROWSE, "&Browse"), 0, wxEXPAND | wxTOP, gap);
    right->Add(new wxButton(this, IDC_NEW_FOLDER, "&New Folder"), 0, wxEXPAND | wxTOP, gap);

    auto* all = new wxBoxSizer(wxHORIZONTAL);
    all->Add(left, 1, wxEXPAND | wxALL, FromDIP(12));
    all->Add(right, 0, wxTOP | wxRIGHT | wxBOTTOM, FromDIP(12));
    SetSizerAndFit(all);

    // The controls are filled from the logic before the handlers below are bound, so this first
    // filling cannot run changed on a half-built state.
    FillFolders();
    folder_->SetValue(shown_.Show(logic_.folderText()));
    selected_->Enable(logic_.selectedChoiceEnabled());
    (logic_.fileChoice() == kExtractSelected ? selected_ : all_)->SetValue(true);
    useFolders_->SetValue(logic_.useFolderNames());
    overwriteAll_->SetValue(logic_.overwriteAll());
    Refresh();

    // Every option goes through this one handler: the logic takes all values, then Refresh shows
    // what its rules made of them. Clearing the overwrite-all box, for example, also clears and
    // disables the older-files box.
    auto changed = [this](wxCommandEvent&) {
        FromControls();
        Refresh();
    };
    for (wxWindow* w : {static_cast<wxWindow*>(all_), static_cast<wxWindow*>(selected_), static_cast<wxWindow*>(typed_)})
        w->Bind(wxEVT_RADIOBUTTON, changed);
    overwriteAll_->Bind(wxEVT_CHECKBOX, changed);
    overwriteOlder_->Bind(wxEVT_CHECKBOX, changed);
    useFolders_->Bind(wxEVT_CHECKBOX, changed);
    spec_->Bind(wxEVT_TEXT, changed);
    platform::SetLabelledBy(folder_, folderLabel);
    // The pattern field has no static label of its own, so the radio button in front of it gives
    // it its accessible name.
    platform::SetLabelledBy(spec_, typed_);
    platform::SetLabelledBy(summary_, summaryLabel);
    // The keyboard starts where the dialog does, not at its default button.
    folder_->SetFocus();
    // Picking an item also sets the logic's selected index, which AddFolder later uses as the base
    // for a relative name.
    folder_->Bind(wxEVT_COMBOBOX, [this](wxCommandEvent&) {
        logic_.SelectFolder(folder_->GetSelection());
    });
    BindHelpButton(this, kExtractDialogTemplate);
    Bind(wxEVT_BUTTON, &ExtractDialog::OnBrowse, this, IDC_BROWSE);
    Bind(wxEVT_BUTTON, &ExtractDialog::OnNewFolder, this, IDC_NEW_FOLDER);
    // The event is not skipped, so the default OK handling of wxDialog does not run, and the
    // dialog stays open when Accept returns false.
    Bind(wxEVT_BUTTON, [this](wxCommandEvent&) {
        if (Accept()) EndModal(wxID_OK);
    }, wxID_OK);
    CentreOnParent();
}

// Rebuilds the drop-down from the logic. The text is set last because clearing the list and
// selecting an item both change it, while the logic's folder text need not equal any item.
void ExtractDialog::FillFolders() {
    folder_->Clear();
    for (const std::string& f : logic_.folders()) folder_->Append(shown_.Show(f));
    if (logic_.selectedFolder() >= 0) folder_->SetSelection(logic_.selectedFolder());
    folder_->SetValue(shown_.Show(logic_.folderText()));
}

void ExtractDialog::FromControls() {
    logic_.SetFolderText(shown_.Read(folder_->GetValue()));
    // This must come before SetOverwriteOlder, which accepts true only while overwriteAll is
    // already on. In the other order, ticking both would lose the second one.
    logic_.SetOverwriteAll(overwriteAll_->GetValue());
    logic_.SetOverwriteOlder(overwriteOlder_->GetValue());
    logic_.SetUseFolderNames(useFolders_->GetValue());
    // With neither of the other two buttons set, the choice falls back to all files.
    logic_.SetFileChoice(typed_->GetValue() ? kExtractTyped : selected_->GetValue() ? kExtractSelected : kExtractAll);
    logic_.SetFileSpec(spec_->GetValue().utf8_string());
}

// Hides wxWindow::Refresh, so a plain Refresh() in this class updates the dependent controls and
// does not ask for a repaint.
void ExtractDialog::Refresh() {
    overwriteOlder_->Enable(logic_.overwriteOlderEnabled());
    overwriteOlder_->SetValue(logic_.overwriteOlder());
    spec_->Enable(logic_.fileSpecEnabled());
    // Setting this text raises a text event from summary_, but changed is bound to the text of
    // spec_, so the update does not call itself again.
    summary_->SetValue(platform::VisibleLabelLines(logic_.Summary()));
}

// A relative name is resolved by AddFolder before anything is created, and the drop-down then
// shows the full path. If creation fails, that path stays at the top of the list for the user to
// correct.
bool ExtractDialog::Accept() {
    FromControls();
    logic_.AddFolder(logic_.folderText());
    FillFolders();
    return EnsureExtractFolder(logic_.folderText());
}

void ExtractDialog::OnBrowse(wxCommandEvent&) {
    // Trailing slashes are removed from the starting folder, but the last character is kept so
    // that "/" stays the root.
    std::string start = shown_.Read(folder_->GetValue());
    while (start.size() > 1 && start.back() == '/') start.pop_back();
    wxDirDialog dlg(this, "Select Folder to Extract to", wxString::FromUTF8(platform::Utf8ForDisplay(start)), wxDD_DEFAULT_STYLE | wxDD_DIR_MUST_EXIST);
    if (dlg.ShowModal() != wxID_OK) return;
    logic_.AddFolder(dlg.GetPath().utf8_string());
    FillFolders();
}

void ExtractDialog::OnNewFolder(wxCommandEvent&) {
    // The folder text is read first, so the new name is resolved against what the field shows now,
    // even if it was just typed.
    FromControls();
    wxTextEntryDialog dlg(this, "Currently selected folder:\n" + platform::VisibleLabel(logic_.folderText()) + "\n\nName:",
                          "Create Folder");
    dlg.SetName("CreateFolder");
    if (dlg.ShowModal() != wxID_OK) return;
    std::string folder = logic_.ResolveNewFolder(dlg.GetValue().utf8_string());
    // An empty name ends quietly. The folder is created before it is added, so one that could not
    // be made does not enter the list.
    if (folder.empty() || !EnsureExtractFolder(folder)) return;
    logic_.AddFolder(folder);
    FillFolders();
}

}  // namespace kx::app
