// The small modal dialogs of engine operations: "Confirm File Overwrite"
// and "View Last Output".
#pragma once
#include <string>

#include <wx/dialog.h>

#include "app/overwrite_question.h"

namespace kx::app {

// Button ids of the overwrite question; ShowModal returns one of them.
enum : int { kOverwriteButtonYesToAll = 20001 };

class OverwriteDialog : public wxDialog {
public:
    OverwriteDialog(wxWindow* parent, const OverwriteTexts& texts);
};

class LastOutputDialog : public wxDialog {
public:
    LastOutputDialog(wxWindow* parent, const std::string& text);
};

// Text with CR LF line ends as a multi-line control shows it.
wxString ForTextControl(const std::string& crlf);

}  // namespace kx::app
