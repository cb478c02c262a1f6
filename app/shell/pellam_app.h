// The application object of pellam on wxWidgets: start-up and exit, the
// per-event hook and the idle pass, and the application-wide state.
#pragma once

#include <wx/app.h>
#include <wx/modalhook.h>
#include <wx/timer.h>

#include <string>
#include <vector>

#include "app/shell/app_state.h"
#include "app/window/main_frame.h"
#include "platform/wx_prompter.h"

namespace kx::app {

class CPellamApp : public wxApp {
public:
    CPellamApp();
    ~CPellamApp() override;

    bool OnInit() override;
    int OnRun() override;
    int OnExit() override;
    int FilterEvent(wxEvent& event) override;
    // Assertions go to standard error instead of a dialog nobody answers.
    void OnAssertFailure(const wxChar* file, int line, const wxChar* func, const wxChar* cond,
                         const wxChar* msg) override;

    // Opens `path` in the main window (making the window when there is none).
    bool OpenDocument(const std::string& path);

    AppState state;
    CMainFrame* main_frame = nullptr;

private:
    void OnIdle(wxIdleEvent& event);
    void FeedEventRing(wxEvent& event);
    void CreateMainFrame();
    // Ends every open modal dialog as cancelled; false when none was open.
    bool EndModalDialogs();

    struct OpenModalDialogs : wxModalDialogHook {
        int Enter(wxDialog* dialog) override;
        void Exit(wxDialog* dialog) override;
        std::vector<wxDialog*> open;  // innermost last
    };

    kx::platform::WxPrompter prompter_;
    OpenModalDialogs modal_dialogs_;
    wxTimer end_request_timer_;  // acts on SIGTERM and SIGINT
    // Start-up ended before the event loop: the exit status to end with.
    // (The toolkit would skip exit after a failed OnInit, so start-up
    // reports success and OnRun ends at once instead.)
    int end_status_ = -1;
};

// The running application object.
CPellamApp& PellamApp();

}  // namespace kx::app
