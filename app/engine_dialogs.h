// The small modal dialogs of engine operations: "Confirm File Overwrite"
// and "View Last Output".
#pragma once
#include <cstdint>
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

// The overwrite question for one file, as the engine's ConfirmOverwrite
// answers it (Cancel also sets UnzipAbortFlag).
int AskOverwrite(wxWindow* parent, const char* name, uint64_t existingSize, int64_t existingTime, uint32_t entrySize,
                 int year, int month, int day, int hour, int minute);

// Text with CR LF line ends as a multi-line control shows it.
wxString ForTextControl(const std::string& crlf);

}  // namespace kx::app
