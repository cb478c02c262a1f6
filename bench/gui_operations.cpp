// One operation of the real main window under a display, timed from the
// command to its end: the listing of an archive (from the open request to
// the last row), Extract of every entry into a folder (the Extract dialog
// answered, existing files replaced), or Test (until View Last Output, the
// window's showing of the messages, has drawn its text and the display
// server has caught up; it is then closed). Prints the seconds it took and
// the processor seconds the process spent meanwhile on standard output and
// (for Test, the same up to where the dialog is asked to show, then) on
// standard error, the summary and the longest stretch the window handled no
// events (how long a click on Abort could wait); bench/gui_vs_cli.py sets it
// beside `kestrix` on the same archives.
//
//   gui_operations list|extract|test ARCHIVE [FOLDER]    (under xvfb-run)
#include <wx/app.h>
#include <wx/checkbox.h>
#include <wx/combobox.h>
#include <wx/modalhook.h>
#include <wx/radiobut.h>
#include <wx/timer.h>
#include <gtk/gtk.h>
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <functional>
#include <memory>

#include "app/window/command_table.h"
#include "app/extract/extract_dialog.h"
#include "app/operation/last_output_dialog.h"
#include "app/window/main_frame.h"
#include "app/listing/pellam_view.h"
#include "platform/folders.h"

using namespace kx::app;
using Clock = std::chrono::steady_clock;

namespace {

// User plus system time of the whole process, every thread included.
double ProcessorSeconds() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// Answers the Extract dialog with "all files into FOLDER, replace without
// asking"; View Last Output (after Test) is let show, and `shown` is told.
class Answers : public wxModalDialogHook {
public:
    Answers(std::string folder, std::function<void(LastOutputDialog*)> shown)
        : folder_(std::move(folder)), shown_(std::move(shown)) {
        Register();
    }
    ~Answers() override { Unregister(); }

protected:
    int Enter(wxDialog* d) override {
        if (auto* output = dynamic_cast<LastOutputDialog*>(d)) {
            shown_(output);
            return wxID_NONE;
        }
        auto* dlg = dynamic_cast<ExtractDialog*>(d);
        if (!dlg) return wxID_OK;
        dlg->logic().SetFileChoice(kExtractAll);
        dlg->logic().SetOverwriteAll(true);
        static_cast<wxComboBox*>(dlg->FindWindow(IDC_EXTRACT_FOLDER))->SetValue(wxString::FromUTF8(folder_));
        static_cast<wxRadioButton*>(dlg->FindWindow(IDC_EXTRACT_ALL))->SetValue(true);
        static_cast<wxCheckBox*>(dlg->FindWindow(IDC_OVERWRITE_ALL))->SetValue(true);
        return dlg->Accept() ? wxID_OK : wxID_CANCEL;
    }
    void Exit(wxDialog*) override {}

private:
    std::string folder_;
    std::function<void(LastOutputDialog*)> shown_;
};

// Calls `drawn` once, after the toolkit has drawn `window` and the display
// server has done what it was sent.
class WhenDrawn {
public:
    WhenDrawn(wxWindow* window, std::function<void()> drawn) : drawn_(std::move(drawn)) {
        widget_ = static_cast<GtkWidget*>(window->GetHandle());
        id_ = g_signal_connect_after(widget_, "draw", G_CALLBACK(&WhenDrawn::OnDraw), this);
    }
    ~WhenDrawn() {
        if (id_) g_signal_handler_disconnect(widget_, id_);
    }

private:
    static gboolean OnDraw(GtkWidget*, cairo_t*, gpointer self) {
        auto* me = static_cast<WhenDrawn*>(self);
        gdk_display_sync(gdk_display_get_default());
        g_signal_handler_disconnect(me->widget_, me->id_);
        me->id_ = 0;
        me->drawn_();
        return FALSE;
    }
    GtkWidget* widget_;
    gulong id_ = 0;
    std::function<void()> drawn_;
};

}  // namespace

class BenchApp : public wxApp {
public:
    bool OnInit() override {
        if (argc < 3) {
            std::fprintf(stderr, "usage: gui_operations list|extract|test ARCHIVE [FOLDER]\n");
            return false;
        }
        mode_ = argv[1].utf8_string();
        archive_ = argv[2].utf8_string();
        folder_ = argc > 3 ? argv[3].utf8_string() : kx::platform::TempPath();
        state_.folders.RunTempDir = kx::platform::TempPath();
        frame_ = new CMainFrame(state_, WindowPosition{25, 25});
        frame_->Show();
        ticker_.Bind(wxEVT_TIMER, [this](wxTimerEvent&) {
            const Clock::time_point now = Clock::now();
            longestGap_ = std::max(longestGap_, std::chrono::duration<double, std::milli>(now - lastTick_).count());
            lastTick_ = now;
        });
        CallAfter([this] { Start(); });
        return true;
    }

private:
    bool Loaded() const { return !frame_->doc().state().loading && (frame_->doc().state().docFlags & kDocLoaded); }

    void Start() {
        lastTick_ = start_ = Clock::now();
        startCpu_ = ProcessorSeconds();
        ticker_.Start(5);
        frame_->doc().OpenDocument(archive_);
        Bind(wxEVT_IDLE, &BenchApp::WhenLoaded, this);
    }
    void WhenLoaded(wxIdleEvent& e) {
        if (!Loaded()) {
            e.RequestMore();
            return;
        }
        Unbind(wxEVT_IDLE, &BenchApp::WhenLoaded, this);
        // The listing ends here: the rest of this idle pass is the window's
        // own (it makes View Last Output ahead of time now).
        listed_ = std::chrono::duration<double>(Clock::now() - start_).count();
        listedCpu_ = ProcessorSeconds() - startCpu_;
        CallAfter([this] { Run(); });
    }
    void Run() {
        double seconds = 0, cpu = 0;
        if (mode_ == "list") {
            seconds = listed_;
            cpu = listedCpu_;
            std::fprintf(stderr, "%zu rows\n", frame_->view()->rowCount());
        } else {
            // A user's click comes to a window at rest: what the end of the
            // listing left to do (idle work, View Last Output made ahead)
            // is done before the clock starts.
            for (bool worked = true; worked;) {
                worked = false;
                while (Pending()) {
                    Dispatch();
                    worked = true;
                }
                if (ProcessIdle()) worked = true;
            }
            std::unique_ptr<WhenDrawn> watch;
            Clock::time_point asked, drawn;
            double askedCpu = 0, drawnCpu = 0;
            Answers answers(folder_, [&](LastOutputDialog* dialog) {
                asked = Clock::now();
                askedCpu = ProcessorSeconds();
                watch = std::make_unique<WhenDrawn>(dialog->FindWindow("output"), [&, dialog] {
                    drawn = Clock::now();
                    drawnCpu = ProcessorSeconds();
                    dialog->CallAfter([dialog] { dialog->EndModal(wxID_OK); });
                });
            });
            wxCommandEvent command(wxEVT_MENU, mode_ == "extract" ? ID_EXTRACT : ID_TEST);
            const Clock::time_point t0 = Clock::now();
            const double cpu0 = ProcessorSeconds();
            lastTick_ = t0;
            longestGap_ = 0;
            frame_->GetEventHandler()->ProcessEvent(command);
            Clock::time_point end = Clock::now();
            double endCpu = ProcessorSeconds();
            if (drawn != Clock::time_point()) {
                std::fprintf(stderr, "View Last Output asked for after %.4f s (%.4f s processor)\n",
                             std::chrono::duration<double>(asked - t0).count(), askedCpu - cpu0);
                end = drawn;
                endCpu = drawnCpu;
            }
            seconds = std::chrono::duration<double>(end - t0).count();
            cpu = endCpu - cpu0;
            std::fprintf(stderr, "%s\n", frame_->GetStatusBar()->GetStatusText(0).utf8_string().c_str());
        }
        ticker_.Stop();
        std::fprintf(stderr, "longest time without events %.1f ms\n", longestGap_);
        std::printf("%.4f %.4f\n", seconds, cpu);
        frame_->Destroy();
        ExitMainLoop();
    }

    AppState state_;
    CMainFrame* frame_ = nullptr;
    std::string mode_, archive_, folder_;
    wxTimer ticker_;
    Clock::time_point start_, lastTick_;
    double startCpu_ = 0;
    double listed_ = 0, listedCpu_ = 0;  // when the listing was seen to end
    double longestGap_ = 0;
};

wxIMPLEMENT_APP(BenchApp);
