/*
 * Carries the program from its command line to the event loop and out again. OnInit prepares the
 * shared state and opens the main window; when there is nothing to run it leaves an exit status in
 * end_status_, which OnRun returns in place of the event loop. Timer, idle and document code share
 * main_frame, which is null whenever no window exists.
 */
#include "app/pellam_app.h"

#include <wx/display.h>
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
    // Unregisters the prompter only while it is still this object's, so one set later by other
    // code stays in place.
    if (&pf::CurrentPrompter() == &prompter_) pf::SetCurrentPrompter(nullptr);
}

namespace {
// A request to end (logout, kill, Ctrl+C) is noted by the signal handler and
// acted on by a timer in the event loop, which closes the window the normal
// way so that exit's clean-up runs.
volatile std::sig_atomic_t g_end_requested = 0;
extern "C" void NoteEndRequest(int) { g_end_requested = 1; }
constexpr int kEndRequestPollMs = 200;
}  // namespace

bool CPellamApp::OnInit() {
    // Our own reading of the command line: the toolkit's parser would
    // reject "-setup" and file-type commands.
    std::vector<std::string> args;
    for (int i = 1; i < argc; ++i) args.push_back(argv[i].utf8_string());
    SetAppDisplayName(wxString::FromUTF8(kAppTitle));
    SetAppName("pellam");
    std::signal(SIGTERM, NoteEndRequest);
    std::signal(SIGINT, NoteEndRequest);
    end_request_timer_.Bind(wxEVT_TIMER, [this](wxTimerEvent&) {
        if (!g_end_requested) return;
        // Cleared first, so one request closes the window once and the next poll finds nothing to
        // do.
        g_end_requested = 0;
        if (main_frame) main_frame->Close(true);
        else ExitMainLoop();
    });
    end_request_timer_.Start(kEndRequestPollMs);
    if (!StartBeforeWindows(state, args)) {
        // OnInit still returns true here, because the toolkit skips OnRun and OnExit after a
        // false, and OnExit is what calls RunExit.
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

int CPellamApp::OnRun() {
    if (end_status_ >= 0) return end_status_;
    return wxApp::OnRun();
}

int CPellamApp::OnExit() {
    RunExit(state);
    return wxApp::OnExit();
}

// Sees events before their handlers do. The position is relative to the window that was clicked,
// and Event_Skip lets normal handling go on.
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
    ShowStoreFailure(state);
}

void CPellamApp::CreateMainFrame() {
    wxRect desktop = wxDisplay(0u).GetClientArea();
    // GetRight and GetBottom are the last pixel inside the area, hence the + 1: an area from 0
    // that is 1920 wide gives 1919, passed on as 1920.
    WindowPosition pos = NextWindowPosition(state.settings.lastWndpos_X, state.settings.lastWndpos_Y,
                                            desktop.GetRight() + 1, desktop.GetBottom() + 1);
    state.settings.lastWndpos_X = pos.x;
    state.settings.lastWndpos_Y = pos.y;
    WriteWindowPosition(pos.x, pos.y);
    main_frame = new CMainFrame(state, pos);
    main_frame->Bind(wxEVT_DESTROY, [this](wxWindowDestroyEvent& e) {
        // Destroy events of child windows also travel up to the frame, so the sender is checked
        // before the pointer is dropped.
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
