/*
 * Asks whether an archived entry may replace a file on disk and turns the pressed button into the
 * engine's answer. AskOverwrite has the two texts formatted, shows the dialog modally and maps the
 * id it ends with. The buttons end the dialog with their own ids, except Help.
 */
#include "app/operation/overwrite_dialog.h"

#include "app/window/dialog_help.h"
#include "zip/engine.h"

#include <wx/artprov.h>
#include <wx/button.h>
#include <wx/sizer.h>
#include <wx/statbmp.h>
#include <wx/stattext.h>

#include "platform/wx_visible_text.h"

namespace kx::app {

namespace pf = kx::platform;

OverwriteDialog::OverwriteDialog(wxWindow* parent, const OverwriteTexts& texts)
    : wxDialog(parent, wxID_ANY, "Confirm File Overwrite") {
    SetName("ConfirmOverwrite");
    auto* top = new wxBoxSizer(wxHORIZONTAL);
    top->Add(new wxStaticBitmap(this, wxID_ANY, wxArtProvider::GetBitmapBundle(wxART_QUESTION, wxART_MESSAGE_BOX)), 0,
             wxALL, FromDIP(12));
    auto* texts_ = new wxBoxSizer(wxVERTICAL);
    auto addBlock = [&](const char* caption, const std::string& body) {
        auto* label = new wxStaticText(this, wxID_ANY, caption);
        label->SetFont(label->GetFont().Bold());
        texts_->Add(label, 0, wxTOP, FromDIP(8));
        // The body holds a file name, so it passes through Utf8ForDisplay before it becomes a
        // label.
        texts_->Add(new wxStaticText(this, wxID_ANY, wxString::FromUTF8(pf::Utf8ForDisplay(body))), 0, wxLEFT | wxTOP, FromDIP(6));
    };
    addBlock("Replace Existing File:", texts.existing);
    addBlock("with Archived File:", texts.archived);
    top->Add(texts_, 1, wxRIGHT | wxBOTTOM | wxEXPAND, FromDIP(12));

    auto* buttons = new wxBoxSizer(wxHORIZONTAL);
    auto add = [&](int id, const char* label) {
        auto* b = new wxButton(this, id, label);
        buttons->Add(b, 0, wxLEFT, FromDIP(6));
        // Help is left out because it must not answer the question; BindHelpButton below sets it
        // up.
        if (id != wxID_HELP) b->Bind(wxEVT_BUTTON, [this, id](wxCommandEvent&) { EndModal(id); });
        return b;
    };
    add(wxID_YES, "&Yes");
    add(kOverwriteButtonYesToAll, "Yes to &All");
    add(wxID_NO, "&No")->SetDefault();
    add(wxID_CANCEL, "Cancel");
    add(wxID_HELP, "&Help");
    BindHelpButton(this, kOverwriteDialogTemplate);
    // Escape counts as Cancel, so it asks to stop the whole extraction and not just this file,
    // while Return lands on No, the default and focused button.
    SetEscapeId(wxID_CANCEL);
    SetAffirmativeId(wxID_NO);

    auto* all = new wxBoxSizer(wxVERTICAL);
    all->Add(top, 1, wxEXPAND);
    all->Add(buttons, 0, wxALIGN_RIGHT | wxALL, FromDIP(10));
    SetSizerAndFit(all);
    FindWindow(wxID_NO)->SetFocus();
    CentreOnParent();
}

int AskOverwrite(wxWindow* parent, const char* name, uint64_t existingSize, int64_t existingTime, uint32_t entrySize,
                 int year, int month, int day, int hour, int minute) {
    OverwriteDialog dlg(parent, FormatOverwriteQuestion(name, existingSize, existingTime, entrySize, year, month, day,
                                                      hour, minute));
    switch (dlg.ShowModal()) {
    case wxID_YES: return zip::kOverwriteYes;
    case kOverwriteButtonYesToAll: return zip::kOverwriteAll;
    case wxID_CANCEL:
        // Raises the same flag as AskAbort; BeginUnzipOperation clears it for the next operation.
        zip::UnzipAbortFlag = true;
        return zip::kOverwriteCancel;
    // wxID_NO comes here along with any other result, so only the two Yes buttons permit the
    // replacement.
    default: return zip::kOverwriteNo;
    }
}

}  // namespace kx::app
