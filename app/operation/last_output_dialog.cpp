#include "app/operation/last_output_dialog.h"

#include <wx/button.h>
#include <wx/sizer.h>
#include <wx/textctrl.h>

#include "app/window/dialog_help.h"
#include "platform/wx_native_window.h"
#include "platform/wx_visible_text.h"

namespace kx::app {

namespace pf = kx::platform;

LastOutputDialog::LastOutputDialog(wxWindow* parent)
    : wxDialog(parent, wxID_ANY, "View Last Output", wxDefaultPosition, wxDefaultSize,
               wxDEFAULT_DIALOG_STYLE | wxRESIZE_BORDER) {
    SetName("ViewLastOutput");
    field_ = new wxTextCtrl(this, wxID_ANY, wxEmptyString, wxDefaultPosition, FromDIP(wxSize(560, 320)),
                            wxTE_MULTILINE | wxTE_READONLY | wxTE_DONTWRAP);
    field_->SetName("output");
    // The font before the text, so the text is laid out once.
    field_->SetFont(wxFont(wxFontInfo(9).Family(wxFONTFAMILY_TELETYPE)));
    auto* buttons = new wxBoxSizer(wxHORIZONTAL);
    buttons->Add(new wxButton(this, wxID_OK, "OK"), 0);
    buttons->Add(new wxButton(this, wxID_HELP, "&Help"), 0, wxLEFT, FromDIP(6));
    BindHelpButton(this, kLastOutputDialogTemplate);
    auto* all = new wxBoxSizer(wxVERTICAL);
    all->Add(field_, 1, wxEXPAND | wxALL, FromDIP(10));
    all->Add(buttons, 0, wxALIGN_RIGHT | wxLEFT | wxRIGHT | wxBOTTOM, FromDIP(10));
    SetSizerAndFit(all);
    fitted_ = GetClientSize();
    // The read-only text has the focus and would swallow Return; it closes
    // the window as OK does.
    Bind(wxEVT_CHAR_HOOK, [this](wxKeyEvent& e) {
        if (e.GetKeyCode() == WXK_RETURN || e.GetKeyCode() == WXK_NUMPAD_ENTER)
            EndModal(wxID_OK);
        else
            e.Skip();
    });
    CentreOnParent();
    // Its first showing would otherwise make the native windows and load
    // the field's font, much of its cost: done now, while the window is idle.
    pf::PrepareHiddenWindow(this);
    wxString printable;
    for (char c = ' '; c < 127; ++c) printable += c;
    field_->GetTextExtent(printable);
}

LastOutputDialog::LastOutputDialog(wxWindow* parent, const std::string& text) : LastOutputDialog(parent) {
    SetText(text);
}

void LastOutputDialog::SetText(const std::string& crlf) {
    if (crlf != shown_) {
        field_->ChangeValue(pf::VisibleLabelLines(crlf));  // names and comments from archives in it
        shown_ = crlf;
    } else {
        field_->SetInsertionPoint(0);  // where new text leaves the caret, no selection
    }
    field_->ShowPosition(field_->GetLastPosition());
}

int LastOutputDialog::ShowText(const std::string& crlf) {
    SetText(crlf);
    // As it was first laid out, whatever an earlier showing was resized to.
    SetClientSize(fitted_);
    CentreOnParent();
    field_->SetFocus();
    return ShowModal();
}

}  // namespace kx::app
