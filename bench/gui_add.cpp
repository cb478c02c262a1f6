// Add of a folder tree in the real main window under a display, timed from
// the command to its summary: the Add dialog answered with "Add with wild
// cards" for "*" with subfolders at "Normal", into an existing archive.
// Prints the seconds on standard output and, on standard error, the summary
// and the longest stretch the window handled no events (how long a click
// on Abort could wait); bench/gui_add_vs_cli.py sets it beside `kestrix add`.
//
//   gui_add ARCHIVE FOLDER    (under xvfb-run)
#include <wx/app.h>
#include <wx/checkbox.h>
#include <wx/modalhook.h>
#include <wx/statusbr.h>
#include <wx/textctrl.h>
#include <wx/timer.h>

#include <chrono>
#include <cstdio>

#include "app/add_delete/add_delete_dialog.h"
#include "app/window/command_table.h"
#include "app/window/main_frame.h"
#include "platform/folders.h"

using namespace kx::app;
using Clock = std::chrono::steady_clock;

namespace {

class Answers : public wxModalDialogHook {
public:
    Answers() { Register(); }
    ~Answers() override { Unregister(); }

protected:
    int Enter(wxDialog* d) override {
        auto* dlg = dynamic_cast<AddDialog*>(d);
        if (!dlg) return wxID_OK;
        static_cast<wxCheckBox*>(dlg->FindWindow(IDC_ADD_SUBFOLDERS))->SetValue(true);
        dlg->nameField()->ChangeValue("*");
        return dlg->PressWildcards();
    }
    void Exit(wxDialog*) override {}
};

}  // namespace

class BenchApp : public wxApp {
public:
    bool OnInit() override {
        if (argc < 3) {
            std::fprintf(stderr, "usage: gui_add ARCHIVE FOLDER\n");
            return false;
        }
        archive_ = argv[1].utf8_string();
        state_.folders.RunTempDir = kx::platform::TempPath();
        state_.settings.DefAddDir = argv[2].utf8_string();
        frame_ = new CMainFrame(state_, WindowPosition{25, 25});
        frame_->Show();
        ticker_.Bind(wxEVT_TIMER, [this](wxTimerEvent&) {
            const Clock::time_point now = Clock::now();
            longestGap_ = std::max(longestGap_, std::chrono::duration<double, std::milli>(now - lastTick_).count());
            lastTick_ = now;
        });
        CallAfter([this] {
            frame_->doc().OpenDocument(archive_);
            Bind(wxEVT_IDLE, &BenchApp::WhenLoaded, this);
        });
        return true;
    }

private:
    void WhenLoaded(wxIdleEvent& e) {
        if (frame_->doc().state().loading || !(frame_->doc().state().docFlags & kDocLoaded)) {
            e.RequestMore();
            return;
        }
        Unbind(wxEVT_IDLE, &BenchApp::WhenLoaded, this);
        CallAfter([this] { Run(); });
    }
    void Run() {
        Answers answers;
        wxCommandEvent command(wxEVT_MENU, ID_ADD);
        lastTick_ = Clock::now();
        const Clock::time_point t0 = lastTick_;
        ticker_.Start(5);
        frame_->GetEventHandler()->ProcessEvent(command);
        const double seconds = std::chrono::duration<double>(Clock::now() - t0).count();
        ticker_.Stop();
        std::fprintf(stderr, "%s\nlongest time without events %.1f ms\n",
                     frame_->GetStatusBar()->GetStatusText(0).utf8_string().c_str(), longestGap_);
        std::printf("%.3f\n", seconds);
        frame_->Destroy();
        ExitMainLoop();
    }

    AppState state_;
    CMainFrame* frame_ = nullptr;
    std::string archive_;
    wxTimer ticker_;
    Clock::time_point lastTick_;
    double longestGap_ = 0;
};

wxIMPLEMENT_APP(BenchApp);
