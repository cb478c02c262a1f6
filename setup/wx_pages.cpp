// Each page is one modal dialog with the picture at the left, the page's
// texts and controls at the right, and "< Back", "Next >" (or "Finish") and
// "Cancel" below. The dialog's result is the button's number: 1 Next or
// Finish, 2 Cancel (also closing the window), 3 Back.
#include "setup/wx_pages.h"

#include <wx/bmpbndl.h>
#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/dirdlg.h>
#include <wx/sizer.h>
#include <wx/statbmp.h>
#include <wx/textctrl.h>
#include <wx/utils.h>

#include "setup/setup_picture.h"

namespace kx::setup {

namespace {

// The first three are both button identifiers and dialog results, so a button's handler can pass
// its own id to EndModal.
enum { kIdNext = 1, kIdCancel = 2, kIdBack = 3, kIdFolder = 1000, kIdBrowse = 1007 };
constexpr int kTextWidth = 460;

class Page : public wxDialog {
public:
    explicit Page(bool back_enabled, const char* next_label) : wxDialog(nullptr, wxID_ANY, wxString::FromUTF8(PageTitle())) {
        auto* top = new wxBoxSizer(wxHORIZONTAL);
        top->Add(new wxStaticBitmap(this, wxID_ANY, wxBitmapBundle::FromSVG(kSetupPictureSvg, wxSize(96, 96))), 0,
                 wxALL, 12);
        body_ = new wxBoxSizer(wxVERTICAL);
        top->Add(body_, 1, wxEXPAND | wxTOP | wxRIGHT, 12);
        auto* buttons = new wxBoxSizer(wxHORIZONTAL);
        auto* back = new wxButton(this, kIdBack, "< &Back");
        auto* next = new wxButton(this, kIdNext, wxString::FromUTF8(next_label));
        auto* cancel = new wxButton(this, kIdCancel, "&Cancel");
        back->Enable(back_enabled);
        next->SetDefault();
        next->SetFocus();  // Enter goes on; a page with an edit box takes the focus there
        buttons->Add(back, 0, wxRIGHT, 4);
        buttons->Add(next, 0, wxRIGHT, 12);
        buttons->Add(cancel);
        auto* all = new wxBoxSizer(wxVERTICAL);
        all->Add(top, 1, wxEXPAND);
        all->Add(buttons, 0, wxALIGN_RIGHT | wxALL, 12);
        SetSizer(all);
        for (int id : {kIdNext, kIdCancel, kIdBack})
            Bind(wxEVT_BUTTON, [this, id](wxCommandEvent&) { EndModal(id); }, id);
        Bind(wxEVT_CLOSE_WINDOW, [this](wxCloseEvent&) { EndModal(kIdCancel); });
        SetEscapeId(kIdCancel);
        SetAffirmativeId(kIdNext);
    }
    void Text(const std::string& text, int id = wxID_ANY, int gap = 10) {
        auto* t = new wxStaticText(this, id, wxString::FromUTF8(text));
        t->Wrap(kTextWidth);
        body_->Add(t, 0, wxBOTTOM, gap);
    }
    wxBoxSizer* body() { return body_; }
    PageChoice Show() {
        GetSizer()->SetSizeHints(this);
        CentreOnScreen();
        const int r = ShowModal();
        return r == kIdNext ? PageChoice::Next : r == kIdBack ? PageChoice::Back : PageChoice::Cancel;
    }

private:
    wxBoxSizer* body_;
};

}  // namespace

PageChoice WxPages::Welcome(std::string& folder) {
    Page page(false, "&Next >");
    page.Text(WelcomeText());
    page.Text(kWelcomeHowText);
    page.Text(kFolderLabel, wxID_ANY, 4);
    auto* row = new wxBoxSizer(wxHORIZONTAL);
    auto* edit = new wxTextCtrl(&page, kIdFolder, wxString::FromUTF8(folder));
    row->Add(edit, 1, wxRIGHT, 6);
    auto* browse = new wxButton(&page, kIdBrowse, "B&rowse...");
    row->Add(browse);
    page.body()->Add(row, 0, wxEXPAND | wxBOTTOM, 10);
    page.Text(kFolderHelpText);
    browse->Bind(wxEVT_BUTTON, [&](wxCommandEvent&) {
        wxString start = edit->GetValue();
        if (start.length() > 1 && start.EndsWith("/")) start.RemoveLast();
        wxDirDialog chooser(&page, "Select a Folder", start, wxDD_DEFAULT_STYLE | wxDD_DIR_MUST_EXIST);
        if (chooser.ShowModal() == wxID_OK) edit->SetValue(chooser.GetPath() + "/");
    });
    edit->SetFocus();
    const PageChoice c = page.Show();
    if (c == PageChoice::Next) folder = edit->GetValue().utf8_string();
    return c;
}

PageChoice WxPages::Options(const std::string& folder, bool& desktop, bool& start_menu) {
    Page page(true, "&Next >");
    page.Text(kOptionsText);
    page.Text(kOptionsFolder, wxID_ANY, 2);
    page.Text("      " + folder, 1004);
    page.Text(std::string("2)  ") + kOptionsSubmenu, wxID_ANY, 6);
    auto* d = new wxCheckBox(&page, 1006, wxString::FromUTF8(std::string("3)  ") + kOptionsDesktop));
    auto* s = new wxCheckBox(&page, 1007, wxString::FromUTF8(std::string("4)  ") + kOptionsStartMenu));
    d->SetValue(desktop);
    s->SetValue(start_menu);
    page.body()->Add(d, 0, wxBOTTOM, 6);
    page.body()->Add(s, 0, wxBOTTOM, 10);
    page.Text(kOptionsHowText);
    const PageChoice c = page.Show();
    // The boxes are read only on Next, so Back and Cancel leave both options as they came in.
    if (c == PageChoice::Next) {
        desktop = d->GetValue();
        start_menu = s->GetValue();
    }
    return c;
}

PageChoice WxPages::Summary(const std::string& folder, const SummaryLines& lines) {
    Page page(true, "&Finish");
    page.Text(kSummaryText);
    page.Text(kSummaryFolder, wxID_ANY, 2);
    page.Text("      " + folder, 1004);
    page.Text(std::string("*  ") + kOptionsSubmenu, wxID_ANY, 4);
    // Both lines are added even when empty, so the page always has its two statics; an unused one
    // shows no text.
    page.Text(lines.line1006, 1006, 4);
    page.Text(lines.line1007, 1007, 10);
    page.Text(kSummaryHowText);
    return page.Show();
}

void WxProgress::Open(const std::string& title, const std::string& text) {
    // Made with new, since a modeless window must outlive this call; Close destroys it. Open
    // shouldn't be called again before Close, as the pointer to the first window would be lost.
    dialog_ = new wxDialog(nullptr, 102, wxString::FromUTF8(title));
    auto* sizer = new wxBoxSizer(wxVERTICAL);
    text_ = new wxStaticText(dialog_, 1002, wxString::FromUTF8(text));
    bar_ = new wxGauge(dialog_, 1001, 128, wxDefaultPosition, wxSize(420, -1));
    entry_ = new wxStaticText(dialog_, 1003, "Unzipping Files. Please wait.....");
    sizer->Add(text_, 0, wxALL, 10);
    sizer->Add(bar_, 0, wxEXPAND | wxLEFT | wxRIGHT, 10);
    sizer->Add(entry_, 0, wxALL, 10);
    dialog_->SetSizerAndFit(sizer);
    dialog_->CentreOnScreen();
    dialog_->Show();
    // Handles the waiting events once, so the window can be drawn before the work starts.
    Pump();
}

void WxProgress::SetEntry(const std::string& text) {
    // The null checks here and below make these calls do nothing before Open and after Close.
    if (entry_) entry_->SetLabel(wxString::FromUTF8(text));
}
void WxProgress::SetPosition(int position) {
    // The gauge's range is 128, so a larger position is held there: 130 shows as a full bar.
    if (bar_) bar_->SetValue(std::min(position, 128));
}
void WxProgress::Pump() {
    // The window has no modal loop of its own, so it repaints during the work only when events are
    // handled here. The IfNeeded form returns quietly when a yield is already running.
    if (dialog_) wxYieldIfNeeded();
}
void WxProgress::Close() {
    if (dialog_) dialog_->Destroy();
    // Destroying the dialog also destroys its child controls, so all four pointers are cleared
    // together; a second Close then does nothing.
    dialog_ = nullptr;
    text_ = entry_ = nullptr;
    bar_ = nullptr;
}

}  // namespace kx::setup
