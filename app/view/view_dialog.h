// The View File dialog: view with the file's own program or with one from
// the remembered viewer list (ViewFileDialogLogic holds its state).
#pragma once
#include <wx/dialog.h>

#include "app/view/view_logic.h"

class wxComboBox;
class wxRadioButton;

namespace kx::app {

enum : int {
    IDC_VIEW_FILE_NAME = 1063,
    IDC_VIEW_ASSOCIATED = 1064,
    IDC_VIEW_SPECIFIED = 1065,
    IDC_VIEW_PROGRAM = 1046,
    IDC_VIEW_BROWSE = 1066,
};
enum : int { kViewFileDialogTemplate = 154 };

class ViewFileDialog : public wxDialog {
public:
    ViewFileDialog(wxWindow* parent, ViewFileDialogLogic& logic);
    ViewFileDialogLogic& logic() { return logic_; }
    // The OK step: the choice and the program into the logic; the viewer list to remember.
    std::vector<std::string> Accept();

private:
    void Refresh();
    ViewFileDialogLogic& logic_;
    wxRadioButton *associated_, *specified_;
    wxComboBox* program_;
};

}  // namespace kx::app
