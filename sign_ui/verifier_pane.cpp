#include "sign_ui/verifier_pane.h"

#include <algorithm>

#include <wx/button.h>
#include <wx/menu.h>
#include <wx/sizer.h>
#include <wx/statbmp.h>
#include <wx/stattext.h>

#include "sign_ui/pane_pictures.h"
#include "sign_ui/sign_help.h"
#include "platform/wx_accessible.h"
#include "platform/wx_visible_text.h"

namespace kx::sign_ui {

using namespace crypto;

namespace {
constexpr int kPictureSize = 32;
}

FormView1::FormView1(wxWindow* parent, const PaneCommands& commands, wxWindow* commandTarget)
    : wxPanel(parent, wxID_ANY), commands_(commands), target_(commandTarget) {
    SetName("FormView1");
    SetFont(GetFont().Smaller());
    auto* row = new wxBoxSizer(wxHORIZONTAL);
    pictureCtrl_ = new wxStaticBitmap(this, wxID_ANY, wxNullBitmap, wxDefaultPosition,
                                      FromDIP(wxSize(kPictureSize, kPictureSize)));
    pictureCtrl_->SetName("picture");
    platform::SetAccessibleName(pictureCtrl_, "Signature status");
    row->Add(pictureCtrl_, 0, wxALIGN_CENTER_VERTICAL | wxALL, FromDIP(4));
    statusCtrl_ = new wxStaticText(this, wxID_ANY, "");
    statusCtrl_->SetName("status");
    statusCtrl_->SetFont(GetFont().Bold());
    row->Add(statusCtrl_, 0, wxALIGN_CENTER_VERTICAL | wxRIGHT, FromDIP(6));
    // One control per detail line, each cut with an ellipsis when the
    // window is narrow; the whole text is the tooltip.
    auto* lines = new wxBoxSizer(wxVERTICAL);
    for (int i = 0; i < kDetailLines; ++i) {
        detailLines_[i] = new wxStaticText(this, wxID_ANY, "", wxDefaultPosition, wxDefaultSize,
                                           wxST_NO_AUTORESIZE | wxST_ELLIPSIZE_END);
        detailLines_[i]->SetName("detail" + std::to_string(i));
        // No width of their own (a long path while verifying would keep one):
        // the buttons keep their room and the lines take what is left.
        detailLines_[i]->SetMinSize(wxSize(0, -1));
        lines->Add(detailLines_[i], 0, wxEXPAND);
    }
    row->Add(lines, 1, wxALIGN_CENTER_VERTICAL | wxRIGHT, FromDIP(6));

    struct Def {
        const char* label;
        int command;
        uint32_t bit;
    } defs[] = {
        {"Details", commands.details, kPaneDetails}, {"Trust", commands.trust, kPaneTrust},
        {"Unknown", commands.unknown, kPaneUnknown}, {"Distrust", commands.distrust, kPaneDistrust},
        {"List", commands.list, kPaneList},          {"View Cert", commands.viewCert, kPaneViewCert},
        {"Lookup", commands.lookup, kPaneLookup},    {"Last Output", commands.lastOutput, kPaneLastOutput},
        {"Help", 0, kPaneHelp},
    };
    // Each column as wide as its widest label, so "Last Output" fits on one
    // line without widening every button.
    auto* grid = new wxFlexGridSizer(2, 5, FromDIP(1), FromDIP(1));
    for (const Def& d : defs) {
        auto* b = new wxButton(this, wxID_ANY, d.label, wxDefaultPosition, wxDefaultSize, wxBU_EXACTFIT);
        b->SetName(d.label);
        // Fitted to the label, with room beside it so that it does not touch the border.
        b->SetMinSize(wxSize(b->GetBestSize().x + FromDIP(8), -1));
        // Tab and F6 reach the buttons from the archive list (the main
        // window keeps the order); a click on the pane elsewhere hands the
        // focus back to the list.
        const int command = d.command;
        b->Bind(wxEVT_BUTTON, [this, command](wxCommandEvent&) {
            if (command) Send(command);
            else OpenSignHelp(kVerifierPaneTemplate);
        });
        grid->Add(b, 0, wxEXPAND);
        buttonCtrls_.push_back({b, d.bit});
    }
    row->Add(grid, 0, wxALIGN_CENTER_VERTICAL | wxRIGHT, FromDIP(2));
    SetSizer(row);

    Bind(wxEVT_CONTEXT_MENU, &FormView1::OnContextMenu, this);
    auto click = [this](wxMouseEvent& e) {
        if (onClick) onClick();
        e.Skip();
    };
    for (wxWindow* w : {static_cast<wxWindow*>(this), static_cast<wxWindow*>(statusCtrl_),
                        static_cast<wxWindow*>(pictureCtrl_)})
        w->Bind(wxEVT_LEFT_DOWN, click);
    for (wxStaticText* line : detailLines_) line->Bind(wxEVT_LEFT_DOWN, click);
    Clear();
}

void FormView1::Show(const std::string& status, const std::string& detail, PanePicture picture, uint32_t buttons) {
    status_ = status;
    detail_ = detail;
    picture_ = picture;
    buttons_ = buttons | (lastOutput_ ? uint32_t(kPaneLastOutput) : 0);
    // Markup is off: a signer's name is shown as it stands, its control and
    // bidirectional characters made visible. The status keeps its lines.
    statusCtrl_->SetLabelText(platform::VisibleLabelLines(status));
    statusCtrl_->SetMinSize(wxSize(std::max(FromDIP(86), statusCtrl_->GetBestSize().x), -1));
    size_t from = 0;
    for (int i = 0; i < kDetailLines; ++i) {
        size_t end = i + 1 < kDetailLines ? detail.find('\n', from) : std::string::npos;
        std::string line = from < detail.size() ? detail.substr(from, end == std::string::npos ? end : end - from) : "";
        while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.pop_back();
        detailLines_[i]->SetLabelText(platform::VisibleLabel(line));
        detailLines_[i]->SetToolTip(platform::VisibleLabelLines(detail));
        from = end == std::string::npos ? detail.size() : end + 1;
    }
    pictureCtrl_->SetBitmap(PanePictureBitmap(picture, FromDIP(kPictureSize)));
    for (const Button& b : buttonCtrls_) b.button->Enable(buttons_ & b.bit);
    Layout();
}

void FormView1::Clear() { Show("", "", PanePicture::kNone, kPaneList | kPaneHelp); }

void FormView1::ShowVerifying(const std::string& path) {
    // No result exists yet, so the commands that need a signature stay disabled while the check
    // runs.
    Show("", VerifyingText(path), PanePicture::kNone, kPaneList | kPaneHelp);
}

void FormView1::ShowOutcome(const VerifyOutcome& o) {
    Show(PaneStatusText(o), PaneDetailText(o), PanePictureOf(o, true), PaneButtons(o, true));
}

void FormView1::SetLastOutput(bool any) {
    lastOutput_ = any;
    buttons_ = (buttons_ & ~uint32_t(kPaneLastOutput)) | (any ? uint32_t(kPaneLastOutput) : 0);
    for (const Button& b : buttonCtrls_)
        if (b.bit == kPaneLastOutput) b.button->Enable(any);
}

void FormView1::Send(int command) {
    // Looks to the target like a choice from its own menu, so one handler serves both.
    // ProcessEvent returns after that handler has run.
    wxCommandEvent e(wxEVT_MENU, command);
    e.SetEventObject(this);
    target_->GetEventHandler()->ProcessEvent(e);
}

void FormView1::OnContextMenu(wxContextMenuEvent& e) {
    // Asks for the current state when the menu opens, so the Last Output button is up to date as
    // well.
    if (lastOutputNow) SetLastOutput(lastOutputNow());
    wxMenu menu;
    struct Item {
        int command;
        const char* label;
        uint32_t bit;
    } items[] = {
        {commands_.trust, "Mark Signature &Trusted", kPaneTrust},
        {commands_.unknown, "Mark Signature &Unknown", kPaneUnknown},
        {commands_.distrust, "Mark Signature &Distrusted", kPaneDistrust},
        {commands_.list, "&List All Signature IDs", kPaneList},
        {0, nullptr, 0},
        {commands_.viewCert, "View Notary Certificates", kPaneViewCert},
        {commands_.lookup, "Look up Signature ID ", kPaneLookup},
        {commands_.details, "Show Signature Details", kPaneDetails},
    };
    for (const Item& i : items) {
        // The entry without a label stands for the separator.
        if (!i.label) {
            menu.AppendSeparator();
            continue;
        }
        // Uses the same mask as the buttons, so a command is available in both places or in
        // neither.
        menu.Append(i.command, i.label)->Enable(buttons_ & i.bit);
    }
    // Catches the choice at the menu and forwards it, so it reaches the target wherever that
    // window stands in the hierarchy.
    menu.Bind(wxEVT_MENU, [this](wxCommandEvent& m) { Send(m.GetId()); });
    // A menu opened from the keyboard has no mouse position, so it appears at the pane's top left
    // corner. Otherwise the event gives screen coordinates, while PopupMenu expects the pane's
    // own.
    wxPoint at = e.GetPosition() == wxDefaultPosition ? wxPoint(0, 0) : ScreenToClient(e.GetPosition());
    PopupMenu(&menu, at);
}

}  // namespace kx::sign_ui
