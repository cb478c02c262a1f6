#include "app/pellam_app.h"

#include <wx/display.h>
#include <wx/evtloop.h>
#include <wx/gdicmn.h>

#include <csignal>
#include <cstdio>

#include "app/startup.h"
#include "platform/prompter.h"

namespace kx::app {

namespace pf = kx::platform;

CPellamApp& PellamApp() { return *static_cast<CPellamApp*>(wxApp::GetInstance()); }

CPellamApp::CPellamApp() {
    pf::SetCurrentPrompter(&prompter_);
    Bind(wxEVT_IDLE, &CPellamApp::OnIdle, this);
}

CPellamApp::~CPellamApp() {
    if (&pf::CurrentPrompter() == &prompter_) pf::SetCurrentPrompter(nullptr);
}

namespace {
// A request to end (logout, kill) closes the window the normal way, so that
// exit's clean-up runs. wxWidgets calls this from the event loop.
void OnTerminate(int) {
    CPellamApp& app = PellamApp();
    app.CallAfter([&app] {
        if (app.main_frame) app.main_frame->Close(true);
        else app.ExitMainLoop();
    });
    app.WakeUpIdle();
}
}  // namespace

bool CPellamApp::OnInit() {
    // Our own reading of the command line: the toolkit's parser would
    // reject "-setup" and file-type commands.
    std::vector<std::string> args;
    for (int i = 1; i < argc; ++i) args.push_back(argv[i].utf8_string());
    SetAppDisplayName(wxString::FromUTF8(kAppTitle));
    SetAppName("pellam");
    if (!StartBeforeWindows(state, args)) {
        end_status_ = state.command_line.setup ? 0 : 1;
        return true;
    }
    if (state.command_line.command == ShellCommand::New) {
        CreateMainFrame();
    } else if (!OpenDocument(state.command_line.file)) {
        end_status_ = 1;
        return true;
    }
    return true;
}

void CPellamApp::OnEventLoopEnter(wxEventLoopBase* loop) {
    wxApp::OnEventLoopEnter(loop);
    // Set once the main loop runs, which is what watches for the signals.
    if (loop && loop->IsMain()) {
        SetSignalHandler(SIGTERM, OnTerminate);
        SetSignalHandler(SIGINT, OnTerminate);
    }
}

int CPellamApp::OnRun() {
    if (end_status_ >= 0) return end_status_;
    return wxApp::OnRun();
}

int CPellamApp::OnExit() {
    RunExit(state);
    return wxApp::OnExit();
}

int CPellamApp::FilterEvent(wxEvent& event) {
    if (event.GetEventType() == wxEVT_LEFT_DCLICK) {
        const wxPoint p = static_cast<wxMouseEvent&>(event).GetPosition();
        state.last_double_click_x = p.x;
        state.last_double_click_y = p.y;
    }
    return Event_Skip;
}

void CPellamApp::OnAssertFailure(const wxChar* file, int line, const wxChar* func, const wxChar* cond,
                                 const wxChar* msg) {
    std::fprintf(stderr, "assertion failed at %s:%d in %s: %s %s\n", wxString(file).utf8_str().data(), line,
                 wxString(func).utf8_str().data(), wxString(cond).utf8_str().data(), wxString(msg).utf8_str().data());
}

void CPellamApp::OnIdle(wxIdleEvent& event) {
    event.Skip();  // the toolkit's own idle processing
    if (state.idle_count < 3 && main_frame) main_frame->RefreshTitle();
    if (state.idle_count < 3) ++state.idle_count;
}

void CPellamApp::CreateMainFrame() {
    wxRect desktop = wxDisplay(0u).GetClientArea();
    WindowPosition pos = NextWindowPosition(state.settings.lastWndpos_X, state.settings.lastWndpos_Y,
                                            desktop.GetRight() + 1, desktop.GetBottom() + 1);
    state.settings.lastWndpos_X = pos.x;
    state.settings.lastWndpos_Y = pos.y;
    WriteWindowPosition(pos.x, pos.y);
    main_frame = new CMainFrame(state, pos);
    main_frame->Bind(wxEVT_DESTROY, [this](wxWindowDestroyEvent& e) {
        if (e.GetEventObject() == main_frame) main_frame = nullptr;
        e.Skip();
    });
    SetTopWindow(main_frame);
    main_frame->Show();
}

bool CPellamApp::OpenDocument(const std::string& path) {
    if (!main_frame) CreateMainFrame();
    return main_frame->doc().OpenDocument(path);
}

}  // namespace kx::app
