#include "platform/wx_prompter.h"

#include <wx/app.h>
#include <wx/dcclient.h>
#include <wx/msgdlg.h>
#include <wx/generic/msgdlgg.h>
#include <wx/settings.h>
#include <wx/sizer.h>
#include <wx/toplevel.h>
#include <wx/window.h>

namespace kx::platform {

namespace {

// wxMessageDialog offers OK, Yes/No and Cancel buttons with custom captions;
// the other sets are mapped onto those slots.
struct Layout {
    long style = 0;
    PromptAnswer ok = PromptAnswer::Ok, yes = PromptAnswer::Yes, no = PromptAnswer::No, cancel = PromptAnswer::Cancel;
};

Layout LayoutOf(PromptButtons b) {
    Layout l;
    switch (b) {
    case PromptButtons::Ok: l.style = wxOK; break;
    case PromptButtons::OkCancel: l.style = wxOK | wxCANCEL; break;
    case PromptButtons::YesNo: l.style = wxYES_NO; break;
    case PromptButtons::YesNoCancel: l.style = wxYES_NO | wxCANCEL; break;
    case PromptButtons::RetryCancel: l.style = wxOK | wxCANCEL; l.ok = PromptAnswer::Retry; break;
    case PromptButtons::AbortRetryIgnore:
        l.style = wxYES_NO | wxCANCEL;
        l.yes = PromptAnswer::Abort;
        l.no = PromptAnswer::Retry;
        l.cancel = PromptAnswer::Ignore;
        break;
    }
    return l;
}

long IconStyle(PromptIcon icon) {
    switch (icon) {
    case PromptIcon::Information: return wxICON_INFORMATION;
    case PromptIcon::Question: return wxICON_QUESTION;
    case PromptIcon::Warning: return wxICON_WARNING;
    case PromptIcon::Error: return wxICON_ERROR;
    case PromptIcon::None: break;
    }
    return 0;  // the generic box shows no icon without one (and refuses wxICON_NONE)
}

wxString Label(PromptAnswer a) { return wxString::FromUTF8(AnswerLabel(a)); }

// A message box sized to its contents is often narrower than its title, and
// the window manager then cuts the title. This one is at least as wide as
// the title drawn in the desktop font, bold, with room for the title bar's
// buttons. The toolkit's native message box has no size of its own to set,
// so the generic one is used.
class TitledMessageDialog : public wxGenericMessageDialog {
public:
    using wxGenericMessageDialog::wxGenericMessageDialog;

protected:
    void AddMessageDialogDetails(wxSizer* sizer) override {
        sizer->Add(TitleBarWidth(*this, GetTitle()), 0);
    }
};

}  // namespace

int TitleBarWidth(wxWindow& window, const wxString& title) {
    wxClientDC dc(&window);
    wxFont font = wxSystemSettings::GetFont(wxSYS_DEFAULT_GUI_FONT);
    if (!font.IsOk()) font = window.GetFont();
    dc.SetFont(font.Bold());  // title bars often draw their text bold
    const wxSize text = dc.GetTextExtent(title);
    return text.x + 5 * text.y;  // the close, maximise and minimise buttons and the padding
}

PromptAnswer WxPrompter::Ask(const Prompt& prompt) {
    Layout l = LayoutOf(prompt.buttons);
    PromptAnswer def = DefaultAnswer(prompt);
    long style = l.style | IconStyle(prompt.icon) | wxCENTRE;
    if (def == l.no && (l.style & wxYES_NO)) style |= wxNO_DEFAULT;
    else if (def == l.cancel && (l.style & wxCANCEL)) style |= wxCANCEL_DEFAULT;
    else if (l.style & wxOK) style |= wxOK_DEFAULT;
    else style |= wxYES_DEFAULT;

    wxWindow* owner = wxGetActiveWindow();
    if (!owner && wxTheApp) owner = wxTheApp->GetTopWindow();
    if (owner && !owner->IsShown()) owner = nullptr;
    TitledMessageDialog dlg(owner, wxString::FromUTF8(WrapMessageText(prompt.text)), wxString::FromUTF8(prompt.title),
                            style);
    if (l.style & wxYES_NO) {
        if (l.style & wxCANCEL) dlg.SetYesNoCancelLabels(Label(l.yes), Label(l.no), Label(l.cancel));
        else dlg.SetYesNoLabels(Label(l.yes), Label(l.no));
    } else if (l.style & wxCANCEL) {
        dlg.SetOKCancelLabels(Label(l.ok), Label(l.cancel));
    }
    switch (dlg.ShowModal()) {
    case wxID_OK: return l.ok;
    case wxID_YES: return l.yes;
    case wxID_NO: return l.no;
    case wxID_CANCEL: return (l.style & wxCANCEL) ? l.cancel : DismissAnswer(prompt);
    default: return DismissAnswer(prompt);
    }
}

}  // namespace kx::platform
