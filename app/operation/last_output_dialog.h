// "View Last Output": the engine messages of the latest operation.
#pragma once
#include <string>

#include <wx/dialog.h>

class wxTextCtrl;

namespace kx::app {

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

}  // namespace kx::app
