/*
 * Builds the Add and Delete dialogs and moves the Add dialog's state between its controls and an
 * AddChoices that the caller owns. The constructor fills the controls from the choices. PressAdd
 * and PressWildcards copy them back through FromControls, then set the mode and file list and give
 * the id to end with. The folder takes another path: an event handler records it whenever the user
 * changes folder. The Delete dialog shows the names and reports the button pressed, leaving the
 * deleting to its caller.
 */
#include "app/add_delete/add_delete_dialog.h"

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/generic/filectrlg.h>
#include <wx/radiobut.h>
#include <wx/sizer.h>
#include <wx/statbox.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include <sys/stat.h>

#include "app/window/dialog_help.h"
#include "platform/folders.h"
#include "platform/wx_visible_text.h"

namespace kx::app {

namespace {

// The chooser's own file-name field: what the user typed or picked.
wxTextCtrl* NameFieldOf(wxWindow* control) {
    // Looks at direct children and takes the first text field. Null is a possible answer, which
    // FromControls turns into an empty typed text.
    for (wxWindow* child : control->GetChildren())
        if (auto* text = dynamic_cast<wxTextCtrl*>(child)) return text;
    return nullptr;
}

// stat follows links, so a link to a regular file counts as a file. Folders, missing paths and
// unreadable ones do not.
bool IsFile(const std::string& path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

}  // namespace

// The choices are held by reference, so they must outlive the dialog. The folder in them is
// written here and on each folder change, which means it can differ even after Cancel; the other
// fields wait for a button.
AddDialog::AddDialog(wxWindow* parent, AddChoices& choices, const std::string& title,
                     const CustomFilterBuffer& filter)
    : wxDialog(parent, wxID_ANY, platform::VisibleLabel(title), wxDefaultPosition, wxDefaultSize,
               wxDEFAULT_DIALOG_STYLE | wxRESIZE_BORDER),
      choices_(choices) {
    SetName("AddDialog");
    const int gap = FromDIP(6);
    std::string start = choices_.folder.empty() ? platform::CurrentFolder() : choices_.folder;
    // Stored at once, so that the folder is set and ends in a slash even if the user never leaves
    // the starting folder and no change event comes.
    choices_.folder = platform::WithSlash(start);
    files_ = new wxGenericFileCtrl(this, wxID_ANY, wxString::FromUTF8(start), "",
                                   wxString::FromUTF8(FilterWildcard(filter)), wxFC_OPEN | wxFC_MULTIPLE,
                                   wxDefaultPosition, FromDIP(wxSize(460, 320)));
    name_ = NameFieldOf(files_);

    auto* side = new wxBoxSizer(wxVERTICAL);
    auto* add = new wxButton(this, wxID_OK, "Add/Filter");
    add->SetDefault();
    side->Add(add, 0, wxEXPAND);
    side->Add(new wxButton(this, wxID_CANCEL, "Cancel"), 0, wxEXPAND | wxTOP, gap);
    side->Add(new wxButton(this, wxID_HELP, "&Help"), 0, wxEXPAND | wxTOP, gap);
    side->Add(new wxButton(this, IDC_ADD_WILDCARDS, "Add with\nwild cards"), 0, wxEXPAND | wxTOP, gap * 2);

    side->Add(new wxStaticText(this, wxID_ANY, "Compression:"), 0, wxTOP, gap * 2);
    compression_ = new wxChoice(this, IDC_ADD_COMPRESSION);
    for (const char* c : kCompressionChoices) compression_->Append(c);
    side->Add(compression_, 0, wxEXPAND | wxTOP, gap / 2);
    side->Add(new wxStaticText(this, wxID_ANY, "Action:"), 0, wxTOP, gap);
    action_ = new wxChoice(this, IDC_ADD_ACTION);
    // The strings go in by the order of the AddAction values, because the selected position is
    // stored as the action: position 1 is kAddFreshen. Reordering the list would change what gets
    // done.
    for (const char* a : kAddActionChoices) action_->Append(a);
    side->Add(action_, 0, wxEXPAND | wxTOP, gap / 2);

    auto* paths = new wxStaticBoxSizer(wxVERTICAL, this, "Path");
    wxWindow* box = paths->GetStaticBox();
    // wxRB_GROUP starts a new group and the next two buttons join it, so choosing one clears the
    // others.
    fullPath_ = new wxRadioButton(box, IDC_ADD_FULL_PATH, "Store Full Path", wxDefaultPosition, wxDefaultSize,
                                  wxRB_GROUP);
    relativePath_ = new wxRadioButton(box, IDC_ADD_RELATIVE_PATH, "Store Relative Path");
    noPath_ = new wxRadioButton(box, IDC_ADD_NO_PATH, "No Path");
    for (wxRadioButton* r : {fullPath_, relativePath_, noPath_}) paths->Add(r, 0, wxALL, gap / 2);
    side->Add(paths, 0, wxEXPAND | wxTOP, gap);

    subfolders_ = new wxCheckBox(this, IDC_ADD_SUBFOLDERS, "Include Subfolders");
    hidden_ = new wxCheckBox(this, IDC_ADD_HIDDEN, "Include System and Hidden Files");
    shortNames_ = new wxCheckBox(this, IDC_ADD_SHORT_NAMES, "Store File Names in 8.3 Format");
    encrypt_ = new wxCheckBox(this, IDC_ADD_ENCRYPT, "&Encrypt with a password");
    for (wxCheckBox* c : {subfolders_, hidden_, shortNames_, encrypt_}) side->Add(c, 0, wxTOP, gap);

    auto* all = new wxBoxSizer(wxHORIZONTAL);
    all->Add(files_, 1, wxEXPAND | wxALL, FromDIP(10));
    all->Add(side, 0, wxTOP | wxRIGHT | wxBOTTOM, FromDIP(10));
    SetSizerAndFit(all);

    compression_->SetSelection(choices_.compression);
    action_->SetSelection(choices_.action);
    (choices_.pathOption == kStoreFullPath ? fullPath_ : choices_.pathOption == kStoreNoPath ? noPath_
                                                                                           : relativePath_)
        ->SetValue(true);
    subfolders_->SetValue(choices_.includeSubfolders);
    hidden_->SetValue(choices_.includeHidden);
    shortNames_->SetValue(choices_.shortNames);
    encrypt_->SetValue(choices_.encrypt);

    BindHelpButton(this, kAddDialogTemplate);
    // Takes the place of the dialog's standard closing on OK. With wxID_NONE nothing ends the
    // dialog, so it stays open after a filter or when no file is chosen.
    Bind(wxEVT_BUTTON, [this](wxCommandEvent&) {
        if (int id = PressAdd(); id != wxID_NONE) EndModal(id);
    }, wxID_OK);
    Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { EndModal(PressWildcards()); }, IDC_ADD_WILDCARDS);
    // The folder the user went to; the name field may hold a relative path
    // that the chooser reads as a folder of its own, so it is not asked at the end.
    files_->Bind(wxEVT_FILECTRL_FOLDERCHANGED, [this](wxFileCtrlEvent& e) {
        choices_.folder = platform::WithSlash(e.GetDirectory().utf8_string());
    });
    // Activating a file in the list goes through the same steps as the Add/Filter button.
    files_->Bind(wxEVT_FILECTRL_FILEACTIVATED, [this](wxFileCtrlEvent&) {
        if (int id = PressAdd(); id != wxID_NONE) EndModal(id);
    });
    CentreOnParent();
}

void AddDialog::FromControls() {
    // GetSelection is negative when nothing is selected. The fallbacks are "Normal" and plain
    // adding, the same as the defaults in AddChoices.
    choices_.compression = compression_->GetSelection() < 0 ? 1 : compression_->GetSelection();
    choices_.action = action_->GetSelection() < 0 ? kAddReplace : action_->GetSelection();
    choices_.pathOption = fullPath_->GetValue() ? kStoreFullPath : noPath_->GetValue() ? kStoreNoPath
                                                                                       : kStoreRelativePath;
    choices_.includeSubfolders = subfolders_->GetValue();
    choices_.includeHidden = hidden_->GetValue();
    choices_.shortNames = shortNames_->GetValue();
    choices_.encrypt = encrypt_->GetValue();
    choices_.typedText = name_ ? name_->GetValue().utf8_string() : std::string();
}

int AddDialog::PressAdd() {
    FromControls();
    choices_.wildcardMode = false;
    // A typed "*.txt" becomes the list's filter, and the method returns before the file list is
    // touched.
    if (choices_.typedText.find_first_of("*?") != std::string::npos) {
        files_->SetWildcard(wxString::FromUTF8(choices_.typedText));
        return wxID_NONE;
    }
    wxArrayString paths;
    files_->GetPaths(paths);
    choices_.files.clear();
    // Keeps regular files alone, so a selected folder or a typed name that does not exist is
    // dropped. If nothing is left, the dialog stays open.
    for (const wxString& p : paths)
        if (IsFile(p.utf8_string())) choices_.files.push_back(p.utf8_string());
    return choices_.files.empty() ? wxID_NONE : wxID_OK;
}

int AddDialog::PressWildcards() {
    FromControls();
    choices_.wildcardMode = true;
    // PlanAdd works from the typed text in this mode, so files from an earlier press must not
    // linger.
    choices_.files.clear();
    return IDC_ADD_WILDCARDS;
}

// Needs no handler for OK or Cancel: the standard wxDialog handling ends it with the button's id,
// and RunDelete goes on for wxID_OK alone.
DeleteDialog::DeleteDialog(wxWindow* parent, const std::vector<std::string>& names)
    : wxDialog(parent, wxID_ANY, "Delete Files from ZIP Archive") {
    SetName("DeleteDialog");
    const int gap = FromDIP(6);
    auto* all = new wxBoxSizer(wxVERTICAL);
    all->Add(new wxStaticText(this, wxID_ANY, wxString::FromUTF8(DeleteCountLine(names.size()))), 0,
             wxLEFT | wxRIGHT | wxTOP, FromDIP(10));
    // Lines are not wrapped, so a long entry name stays on one line and cannot be taken for two.
    auto* list = new wxTextCtrl(this, IDC_DELETE_LIST, platform::VisibleLabelLines(DeleteListText(names)), wxDefaultPosition,
                                FromDIP(wxSize(380, 160)), wxTE_MULTILINE | wxTE_READONLY | wxTE_DONTWRAP);
    all->Add(list, 1, wxEXPAND | wxALL, FromDIP(10));
    auto* buttons = new wxBoxSizer(wxHORIZONTAL);
    buttons->Add(new wxButton(this, wxID_OK, "&OK"), 0);
    auto* cancel = new wxButton(this, wxID_CANCEL, "Cancel");
    // Cancel is the default and gets the focus below, so pressing Enter straight away deletes
    // nothing.
    cancel->SetDefault();
    buttons->Add(cancel, 0, wxLEFT, gap);
    buttons->Add(new wxButton(this, wxID_HELP, "&Help"), 0, wxLEFT, gap);
    all->Add(buttons, 0, wxALIGN_RIGHT | wxLEFT | wxRIGHT | wxBOTTOM, FromDIP(10));
    SetSizerAndFit(all);
    BindHelpButton(this, kDeleteDialogTemplate);
    cancel->SetFocus();
    CentreOnParent();
}

}  // namespace kx::app
