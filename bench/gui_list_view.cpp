// Opening a large archive in the real main window under a display: the
// time from the open request to the list's first paint with rows, to the
// end of the listing, the longest stretch the window could not handle
// events during the listing, and a full sort by each key.
//
//   gui_list_view ARCHIVE    (run under xvfb-run; bench/gui_list_view.sh makes the archive)
#include <wx/app.h>
#include <wx/timer.h>

#include <chrono>
#include <cstdio>
#include <filesystem>

#include "app/window/command_table.h"
#include "app/window/main_frame.h"
#include "app/listing/pellam_view.h"
#include "platform/folders.h"

using namespace kx::app;
using Clock = std::chrono::steady_clock;

static double Ms(Clock::time_point a, Clock::time_point b) { return std::chrono::duration<double, std::milli>(b - a).count(); }

class BenchApp : public wxApp {
public:
    bool OnInit() override {
        if (argc < 2) {
            std::fprintf(stderr, "usage: gui_list_view ARCHIVE\n");
            return false;
        }
        archive_ = argv[1].utf8_string();
        state_.folders.RunTempDir = kx::platform::TempPath();
        frame_ = new CMainFrame(state_, WindowPosition{25, 25});
        frame_->SetSize(900, 600);
        frame_->Show();
        // Every paint of the list's windows; the first one with rows counts.
        for (wxWindow* w : frame_->view()->GetChildren()) w->Bind(wxEVT_PAINT, &BenchApp::OnListPaint, this);
        frame_->view()->Bind(wxEVT_PAINT, &BenchApp::OnListPaint, this);
        ticker_.Bind(wxEVT_TIMER, &BenchApp::OnTick, this);
        CallAfter([this] { Start(); });
        return true;
    }

private:
    void OnListPaint(wxPaintEvent& e) {
        if (!painted_ && frame_->view()->GetItemCount() > 0) {
            painted_ = true;
            firstPaint_ = Clock::now();
        }
        e.Skip();
    }
    void Start() {
        ticker_.Start(5);
        lastTick_ = start_ = Clock::now();
        frame_->doc().OpenDocument(archive_);
    }
    void OnTick(wxTimerEvent&) {
        auto now = Clock::now();
        if (frame_->doc().state().listing) longestGap_ = std::max(longestGap_, Ms(lastTick_, now));
        lastTick_ = now;
        if (!done_ && !frame_->doc().state().loading && (frame_->doc().state().docFlags & kx::app::kDocLoaded)) {
            done_ = true;
            ticker_.Stop();
            CallAfter([this] { Report(); });
        }
    }
    void Report() {
        listed_ = Clock::now();
        std::printf("entries listed                 %zu\n", frame_->view()->rowCount());
        std::printf("open to first paint with rows  %8.1f ms\n", painted_ ? Ms(start_, firstPaint_) : -1.0);
        std::printf("open to listing complete       %8.1f ms\n", Ms(start_, listed_));
        std::printf("longest time without events    %8.1f ms (during the listing)\n", longestGap_);
        const int sorts[] = {ID_SORT_NAME, ID_SORT_DATE, ID_SORT_SIZE, ID_SORT_RATIO,
                             ID_SORT_PACKED, ID_SORT_PATH, ID_SORT_TYPE, ID_SORT_ORIGINAL};
        const char* names[] = {"name", "date", "size", "ratio", "packed", "path", "type", "original order"};
        for (int i = 0; i < 8; ++i) {
            auto t0 = Clock::now();
            frame_->view()->Sort(SortKeyOfCommand(sorts[i]));
            frame_->view()->Update();  // includes repainting the visible rows
            std::printf("full sort by %-17s %8.1f ms\n", names[i], Ms(t0, Clock::now()));
        }
        frame_->Destroy();
        ExitMainLoop();
    }

    AppState state_;
    CMainFrame* frame_ = nullptr;
    std::string archive_;
    wxTimer ticker_;
    bool painted_ = false, done_ = false;
    Clock::time_point start_, firstPaint_, listed_, lastTick_;
    double longestGap_ = 0;
};

wxIMPLEMENT_APP(BenchApp);
