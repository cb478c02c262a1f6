// FormView1: the verifier pane above the archive list. It shows the
// verification outcome of the open document (status text, detail text,
// status picture) and carries the signature commands as buttons and as its
// context menu; both send the main window's command numbers to it.
#pragma once
#include <wx/panel.h>

#include <functional>
#include <string>

#include "crypto/verify_on_open.h"

class wxButton;
class wxStaticBitmap;
class wxStaticText;

namespace kx::sign_ui {

// The main window's command numbers behind the pane's buttons and menu.
struct PaneCommands {
    int details, trust, unknown, distrust, list, viewCert, lookup, lastOutput;
};

class FormView1 : public wxPanel {
public:
    FormView1(wxWindow* parent, const PaneCommands& commands, wxWindow* commandTarget);

    // No picture, List and Help only.
    void Clear();
    void ShowVerifying(const std::string& path);
    void ShowOutcome(const crypto::VerifyOutcome& outcome);
    // The Last Output button follows whether there is output to view.
    void SetLastOutput(bool any);

    std::string statusText() const { return status_; }
    std::string detailText() const { return detail_; }
    crypto::PanePicture picture() const { return picture_; }
    // The button set, Last Output (512) included.
    uint32_t buttons() const { return buttons_; }

    // A click in the pane gives the focus back to the list.
    std::function<void()> onClick;
    // Whether there is last output, asked before the context menu opens.
    std::function<bool()> lastOutputNow;

private:
    void Show(const std::string& status, const std::string& detail, crypto::PanePicture picture, uint32_t buttons);
    void Send(int command);
    void OnContextMenu(wxContextMenuEvent& e);

    PaneCommands commands_;
    wxWindow* target_;
    wxStaticBitmap* pictureCtrl_;
    static constexpr int kDetailLines = 3;
    wxStaticText* statusCtrl_;
    wxStaticText* detailLines_[kDetailLines];
    struct Button {
        wxButton* button;
        uint32_t bit;
    };
    std::vector<Button> buttonCtrls_;
    std::string status_, detail_;
    crypto::PanePicture picture_ = crypto::PanePicture::kNone;
    uint32_t buttons_ = 0;
    bool lastOutput_ = false;
};

}  // namespace kx::sign_ui
