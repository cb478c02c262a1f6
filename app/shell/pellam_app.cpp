#include "app/shell/pellam_app.h"

#include "crypto/entropy_pool.h"

#include <wx/dialog.h>
#include <wx/display.h>
#include <wx/gdicmn.h>

#include <csignal>
#include <cstdio>

#include "app/shell/command_line.h"
#include "app/shell/startup.h"
#include "app/wizard/unzip_wizard_dialog.h"
#include "platform/prompter.h"
#include "platform/wx_accessible.h"

namespace kx::app {

namespace pf = kx::platform;

CPellamApp& PellamApp() { return *static_cast<CPellamApp*>(wxApp::GetInstance()); }

CPellamApp::CPellamApp() {
    pf::SetCurrentPrompter(&prompter_);
    Bind(wxEVT_IDLE, &CPellamApp::OnIdle, this);
    modal_dialogs_.Register();
}

CPellamApp::~CPellamApp() {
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
    std::vector<std::string> args = RawArguments();
    if (args.empty())
        for (int i = 1; i < argc; ++i) args.push_back(argv[i].utf8_string());
    SetAppDisplayName(wxString::FromUTF8(kAppTitle));
    SetAppName("pellam");
    std::signal(SIGTERM, NoteEndRequest);
    std::signal(SIGINT, NoteEndRequest);
    end_request_timer_.Bind(wxEVT_TIMER, [this](wxTimerEvent&) {
        if (!g_end_requested) return;
        // A modal dialog's loop is on the stack: it ends first (as if
        // cancelled) and the request is taken up again once it has unwound,
        // so that no window is destroyed under a running loop.
        if (EndModalDialogs()) return;
        if (main_frame) {
            main_frame->EndOnRequest();  // again at each tick until the window is gone
            return;
        }
        // Before the main loop (the start-up wizard between its pages) the
        // request stays for the start-up to see.
        if (!IsMainLoopRunning()) return;
        g_end_requested = 0;
        ExitMainLoop();
    });
    end_request_timer_.Start(kEndRequestPollMs);
    if (!StartBeforeWindows(state, args)) {
        end_status_ = state.command_line.setup ? 0 : 1;
        return true;
    }
    // The wizard runs before any main window exists.
    // An end requested during the wizard ends the program there: no window
    // opens, and nothing is asked.
    if (!RunStartupWizard(state, [this](int mode) { return g_end_requested ? 0 : RunWizard(nullptr, state, mode); }) ||
        g_end_requested) {
        end_status_ = 0;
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

// The toolkit's own dialogs (files, folders) are not all top-level windows
// it lists, so the open ones are tracked as they enter and leave their loops.
int CPellamApp::OpenModalDialogs::Enter(wxDialog* dialog) {
    open.push_back(dialog);
    // Built by now: what screen readers need that the toolkit does not say.
    kx::platform::SetDialogRole(dialog);
    kx::platform::BindGroupLabels(dialog);
    return wxID_NONE;
}

void CPellamApp::OpenModalDialogs::Exit(wxDialog* dialog) { std::erase(open, dialog); }

bool CPellamApp::EndModalDialogs() {
    if (modal_dialogs_.open.empty()) return false;
    modal_dialogs_.open.back()->EndModal(wxID_CANCEL);  // the innermost; the next at the next tick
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

int CPellamApp::FilterEvent(wxEvent& event) {
    if (event.GetEventType() == wxEVT_LEFT_DCLICK) {
        const wxPoint p = static_cast<wxMouseEvent&>(event).GetPosition();
        state.last_double_click_x = p.x;
        state.last_double_click_y = p.y;
    }
    FeedEventRing(event);
    return Event_Skip;
}

// The user's mouse and key events feed the pool's event ring with seven
// fields: the window, the kind, two parameters, the time and the pointer.
// Only input counts: the program's own events (idle, update-UI, timers,
// paints) come by themselves, carry nothing the user did, and would leave
// words to stir after every idle pass, so the idle pass would never end.
void CPellamApp::FeedEventRing(wxEvent& event) {
    uint32_t fields[crypto::EntropyPool::kFieldsPerMessage] = {
        uint32_t(reinterpret_cast<uintptr_t>(event.GetEventObject())), uint32_t(event.GetEventType()),
        uint32_t(event.GetId()), 0, uint32_t(event.GetTimestamp()), 0, 0};
    wxPoint pointer;
    if (auto* mouse = dynamic_cast<wxMouseEvent*>(&event)) {
        pointer = mouse->GetPosition();
        fields[3] = uint32_t(mouse->GetWheelRotation()) ^ (uint32_t(mouse->GetModifiers()) << 16);
    } else if (auto* key = dynamic_cast<wxKeyEvent*>(&event)) {
        pointer = key->GetPosition();
        fields[3] = uint32_t(key->GetKeyCode()) ^ (uint32_t(key->GetRawKeyFlags()) << 8);
    } else {
        return;
    }
    fields[5] = uint32_t(pointer.x);
    fields[6] = uint32_t(pointer.y);
    crypto::ProgramPool().Feed(fields);
}

void CPellamApp::OnAssertFailure(const wxChar* file, int line, const wxChar* func, const wxChar* cond,
                                 const wxChar* msg) {
    std::fprintf(stderr, "assertion failed at %s:%d in %s: %s %s\n", wxString(file).utf8_str().data(), line,
                 wxString(func).utf8_str().data(), wxString(cond).utf8_str().data(), wxString(msg).utf8_str().data());
}

void CPellamApp::OnIdle(wxIdleEvent& event) {
    event.Skip();  // the toolkit's own idle processing
    // Stir the pool while the event ring has input words it has not used.
    if (crypto::ProgramPool().IdleStir()) event.RequestMore();
    if (state.idle_count < 3 && main_frame) main_frame->RefreshTitle();
    if (state.idle_count < 3) ++state.idle_count;
    ShowStoreFailure(state);
}

void CPellamApp::CreateMainFrame() {
    wxRect desktop = wxDisplay(0u).GetClientArea();
    WindowPosition pos = NextWindowPosition(state.settings.lastWndpos_X, state.settings.lastWndpos_Y,
                                            desktop.GetRight() + 1, desktop.GetBottom() + 1,
                                            MainWindowSize(state.settings.lastWndsize));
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
