// The Add dialog ("Add Files to be Compressed"): a file chooser with the
// compression, action, path and subfolder choices beside it, "Add/Filter"
// and "Add with\nwild cards"; and the Delete dialog listing the entries to
// delete. Both mirror their logic (add_delete_logic.h).
#pragma once
#include <string>
#include <vector>

#include <wx/dialog.h>

#include "app/add_delete/add_delete_logic.h"

class wxCheckBox;
class wxChoice;
class wxGenericFileCtrl;
class wxRadioButton;
class wxTextCtrl;

namespace kx::app {

// Control ids of the templates.
enum : int {
    IDC_ADD_WILDCARDS = 1000,
    IDC_ADD_ACTION = 1038,
    IDC_ADD_COMPRESSION = 1039,
    IDC_ADD_SUBFOLDERS = 1040,
    IDC_ADD_HIDDEN = 1042,
    IDC_ADD_SHORT_NAMES = 1043,
    IDC_ADD_ENCRYPT = 1044,
    IDC_ADD_FULL_PATH = 1050,
    IDC_ADD_RELATIVE_PATH = 1051,
    IDC_ADD_NO_PATH = 1052,
    IDC_DELETE_LIST = 1080,
};
enum : int { kAddDialogTemplate = 104, kDeleteDialogTemplate = 158 };

class AddDialog : public wxDialog {
public:
    AddDialog(wxWindow* parent, AddChoices& choices, const std::string& title, const CustomFilterBuffer& filter);
    AddChoices& choices() { return choices_; }
    wxGenericFileCtrl* fileControl() { return files_; }
    wxTextCtrl* nameField() { return name_; }

    // The two ways out with a result: "Add/Filter" (wxID_OK when files are
    // chosen; a typed wild card filters the list instead and the dialog
    // stays) and "Add with\nwild cards" (IDC_ADD_WILDCARDS). The id the
    // dialog ends with, or wxID_NONE while it stays.
    int PressAdd();
    int PressWildcards();

private:
    void FromControls();

    AddChoices& choices_;
    wxGenericFileCtrl* files_;
    wxTextCtrl* name_;
    wxChoice *compression_, *action_;
    wxRadioButton *fullPath_, *relativePath_, *noPath_;
    wxCheckBox *subfolders_, *hidden_, *shortNames_, *encrypt_;
};

class DeleteDialog : public wxDialog {
public:
    DeleteDialog(wxWindow* parent, const std::vector<std::string>& names);
};

}  // namespace kx::app
