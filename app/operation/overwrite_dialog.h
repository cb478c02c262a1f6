// The small modal dialogs of engine operations: "Confirm File Overwrite"
// and "View Last Output".
#pragma once
#include <cstdint>
#include <string>

#include <wx/dialog.h>

class wxTextCtrl;

#include "app/operation/overwrite_logic.h"

namespace kx::app {

// Button ids of the overwrite question; ShowModal returns one of them.
enum : int { kOverwriteButtonYesToAll = 20001 };

class OverwriteDialog : public wxDialog {
public:
    OverwriteDialog(wxWindow* parent, const OverwriteTexts& texts);
};

// Making this window costs more than a small Test takes, so the main window
// makes one ahead of time and shows it again for every operation.
class LastOutputDialog : public wxDialog {
public:
    explicit LastOutputDialog(wxWindow* parent);
    LastOutputDialog(wxWindow* parent, const std::string& text);
    // Text with CR LF line ends, scrolled to its end.
    void SetText(const std::string& crlf);
    // Modal with `crlf`, at the size and place a new one would have.
    int ShowText(const std::string& crlf);

private:
    wxTextCtrl* field_ = nullptr;
    wxSize fitted_;      // the client size the layout gave
    std::string shown_;  // what the field holds, so showing it again sets nothing
};

// The overwrite question for one file, as the engine's ConfirmOverwrite
// answers it (Cancel also sets UnzipAbortFlag).
int AskOverwrite(wxWindow* parent, const char* name, uint64_t existingSize, int64_t existingTime, uint32_t entrySize,
                 int year, int month, int day, int hour, int minute);

// Text with CR LF line ends as a multi-line control shows it.
wxString ForTextControl(const std::string& crlf);

}  // namespace kx::app
