// What the GUI tests share: one wxWidgets application per test process,
// the real main frame over a throw-away run folder and registry, answered
// questions, answered dialogs, and waiting for the window to settle.
#pragma once
#include <gtest/gtest.h>

#include <wx/app.h>
#include <wx/dialog.h>
#include <wx/evtloop.h>
#include <wx/modalhook.h>

#include <chrono>
#include <cstdlib>
#include <functional>

#include "app/window/main_frame.h"
#include "app/listing/pellam_view.h"
#include "platform/prompter.h"
#include "support/testsupport.h"

namespace kx::test {
using namespace kx::app;

class GuiTestApp : public wxApp {
public:
    bool OnInit() override { return true; }
    void OnAssertFailure(const wxChar* file, int line, const wxChar* func, const wxChar* cond,
                         const wxChar* msg) override {
        ADD_FAILURE() << "wx assertion at " << wxString(file) << ":" << line << " " << wxString(cond) << " "
                      << wxString(msg);
    }
};

inline void EnsureWx() {
    static bool ready = [] {
        // Each test process on a display of its own, so that the windows of
        // tests running beside it cannot take its keyboard focus. The server
        // lives as long as the process.
        static kx::test::PrivateDisplay* display =
            kx::test::HaveProgram("Xvfb") ? new kx::test::PrivateDisplay("1280x1024x24") : nullptr;
        if (display && !display->name().empty()) setenv("DISPLAY", display->name().c_str(), 1);
        wxApp::SetInstance(new GuiTestApp);
        static int argc = 1;
        static char name[] = "app_tests";
        static char* argv[] = {name, nullptr};
        if (!wxEntryStart(argc, argv)) return false;
        return wxTheApp->CallOnInit();
    }();
    ASSERT_TRUE(ready) << "no display: run GUI tests under xvfb-run";
}

// Runs `work` with an event loop active: the one running (inside a modal
// dialog, say) or one made for the purpose.
template <typename Work>
void WithEventLoop(Work work) {
    if (wxEventLoopBase* active = wxEventLoopBase::GetActive()) return work(*active);
    wxEventLoop loop;
    wxEventLoopActivator activate(&loop);
    work(static_cast<wxEventLoopBase&>(loop));
}

// Lets the window finish everything it has to do now: the toolkit's events,
// queued and posted events, idle handlers for as long as one asks for more,
// windows waiting to be deleted, and the painting of every shown window.
// Returns when a round finds none of them; a window that never comes to
// rest fails the test instead of hanging it.
inline void Settle() {
    WithEventLoop([](wxEventLoopBase& loop) {
        for (int round = 0;; ++round) {
            if (round == 100000) {
                ADD_FAILURE() << "the window keeps finding work to do";
                return;
            }
            bool worked = false;
            while (loop.Pending()) {
                loop.Dispatch();
                worked = true;
            }
            if (wxTheApp->HasPendingEvents()) {
                wxTheApp->ProcessPendingEvents();
                worked = true;
            }
            if (wxTheApp->ProcessIdle()) worked = true;
            if (!wxPendingDelete.IsEmpty()) worked = true;
            if (worked) continue;
            // Painting waits for the toolkit's frame clock; done now, it may
            // queue more work, so the round goes again until it does not.
            for (wxWindow* top : wxTopLevelWindows)
                if (top->IsShown()) top->Update();
            if (!loop.Pending() && !wxTheApp->HasPendingEvents()) return;
        }
    });
}

// Waits until `done` holds or `seconds` have passed: the window settles,
// then waits for its next event (a worker's result, a timer) or a short
// while for a state outside it (a file another program writes).
inline bool SettleUntil(const std::function<bool()>& done, double seconds = 20) {
    auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(int(seconds * 1000));
    for (;;) {
        Settle();
        if (done()) return true;
        if (std::chrono::steady_clock::now() > until) return false;
        WithEventLoop([](wxEventLoopBase& loop) { loop.DispatchTimeout(10); });
    }
}

// Answers modal dialogs (not message boxes, which go through the prompter)
// with a handler per dialog: it may work the dialog and returns the id
// ShowModal gives back, or wxID_NONE to let it show.
class DialogAnswers : public wxModalDialogHook {
public:
    using Handler = std::function<int(wxDialog*)>;
    DialogAnswers() { Register(); }
    ~DialogAnswers() override { Unregister(); }
    DialogAnswers& Then(Handler h) {
        handlers_.push_back(std::move(h));
        return *this;
    }
    size_t shown() const { return shown_; }
    std::vector<std::string> titles;

protected:
    int Enter(wxDialog* dialog) override {
        titles.push_back(dialog->GetTitle().utf8_string());
        if (shown_ >= handlers_.size()) {
            ADD_FAILURE() << "unexpected dialog: " << titles.back();
            return wxID_CANCEL;
        }
        return handlers_[shown_++](dialog);
    }
    void Exit(wxDialog*) override {}

private:
    std::vector<Handler> handlers_;
    size_t shown_ = 0;
};

// The real main frame over a fresh run folder and registry.
class GuiTest : public ::testing::Test {
protected:
    void SetUp() override {
        EnsureWx();
        setenv("KESTRIX_REGISTRY_DIR", (dir / "registry").c_str(), 1);
        std::filesystem::create_directories(dir / "run");
        state.folders.RunTempDir = (dir / "run").string();
        state.settings.DefFileOpenDir = state.settings.DefFileNewDir = dir.path().string();
        frame = new CMainFrame(state, WindowPosition{25, 25});
        frame->Show();
        Settle();
    }
    void TearDown() override {
        if (frame) {
            frame->doc().state().unsavedChanges = false;
            frame->Destroy();
            frame = nullptr;
        }
        Settle();
    }

    // Opens `path` as a user would and waits for its load to finish.
    void Open(const std::string& path) {
        ASSERT_TRUE(frame->doc().OpenDocument(path));
        ASSERT_TRUE(SettleUntil([&] { return (frame->doc().state().docFlags & kDocLoaded) && !frame->doc().state().loading; }));
        Settle();
    }

    // Posts a command as a menu choice would.
    void Command(int id) {
        wxCommandEvent e(wxEVT_MENU, id);
        wxPostEvent(frame, e);
        Settle();
    }

    CPellamView& view() { return *frame->view(); }

    TempDir dir;
    AppState state;
    CMainFrame* frame = nullptr;
    platform::ScriptedPrompter prompter{[](const std::string& m) { ADD_FAILURE() << m; }};
    platform::ScopedPrompter scope{prompter};
};

// A zip made by Python's zipfile: name -> bytes, with fixed dates.
inline std::string PythonZip(const std::filesystem::path& path, const std::string& script) {
    auto r = RunPython(
        "import sys, zipfile\n"
        "z = zipfile.ZipFile(sys.argv[1], 'w', zipfile.ZIP_DEFLATED)\n"
        "def add(name, data, date=(2021, 3, 4, 5, 6, 0)):\n"
        "    z.writestr(zipfile.ZipInfo(name, date), data, zipfile.ZIP_DEFLATED)\n" +
            script + "\nz.close()\n",
        {path.string()});
    EXPECT_EQ(r.exit_code, 0) << r.output;
    return path.string();
}

}  // namespace kx::test
