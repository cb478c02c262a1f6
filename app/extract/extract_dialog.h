// The Extract dialog window over ExtractDialogLogic: where to extract,
// which entries and how to treat existing files, with the remembered
// folders, Browse and New Folder.
#pragma once
#include <wx/dialog.h>

#include "app/extract/extract_logic.h"
#include "app/window/shown_names.h"

class wxCheckBox;
class wxComboBox;
class wxRadioButton;
class wxTextCtrl;

namespace kx::app {

// Control ids of the dialog's template.
enum : int {
    IDC_EXTRACT_FOLDER = 1013,
    IDC_EXTRACT_SELECTED = 1015,
    IDC_EXTRACT_ALL = 1016,
    IDC_EXTRACT_TYPED = 1017,
    IDC_EXTRACT_SPEC = 1018,
    IDC_OVERWRITE_ALL = 1020,
    IDC_OVERWRITE_OLDER = 1021,
    IDC_USE_FOLDER_NAMES = 1022,
    IDC_EXTRACT_SUMMARY = 1081,
    IDC_BROWSE = 1101,
    IDC_NEW_FOLDER = 1102,
};

// Creates every missing folder of `path`; false after showing the message.
bool EnsureExtractFolder(const std::string& path);

class ExtractDialog : public wxDialog {
public:
    ExtractDialog(wxWindow* parent, ExtractDialogLogic& logic);
    ExtractDialogLogic& logic() { return logic_; }

    // The OK step: resolve and create the folder; false keeps the dialog open.
    bool Accept();

private:
    void FromControls();
    void Refresh();
    void FillFolders();
    void OnBrowse(wxCommandEvent&);
    void OnNewFolder(wxCommandEvent&);

    ExtractDialogLogic& logic_;
    wxComboBox* folder_;
    ShownNames shown_;  // the folders, often named after the archive
    wxCheckBox *overwriteAll_, *overwriteOlder_, *useFolders_;
    wxRadioButton *all_, *selected_, *typed_;
    wxTextCtrl *spec_, *summary_;
};

}  // namespace kx::app
