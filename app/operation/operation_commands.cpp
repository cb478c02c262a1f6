// The engine-operation pattern of the main window (Extract and Test in
// extract/extract_commands.cpp build on it). Operations run on the user-interface thread; the
// print callback and the progress service pump pending messages, so the
// window repaints and Abort can be pressed while the engine works.
#include <wx/gauge.h>
#include <wx/statusbr.h>

#include <cctype>
#include <filesystem>

#include "app/window/command_table.h"
#include "app/operation/last_output_dialog.h"
#include "app/operation/overwrite_dialog.h"
#include "app/window/main_frame.h"
#include "sign_ui/verifier_pane.h"
#include "app/window/message_pump.h"
#include "platform/folders.h"
#include "platform/prompter.h"
#include "zip/reader.h"

namespace kx::app {

using platform::PromptAnswer;
using platform::PromptButtons;
using platform::PromptIcon;

namespace {

CMainFrame* g_operationFrame = nullptr;  // the window whose operation is running

int UnzipPrint(void*, unsigned length, char* text) {
    return g_operationFrame ? g_operationFrame->UnzipPrintMessage(std::string_view(text, length)) : 0;
}

std::string WithoutLineEnd(std::string s) {
    while (!s.empty() && (s.back() == '\n' || s.back() == '\r')) s.pop_back();
    return s;
}

// The host services every unzip-side operation of the window gives the engine.
zip::HostServices WindowServices(CMainFrame& frame) {
    zip::HostServices host;
    host.ConfirmOverwrite = [&frame](const char* name, uint64_t size, int64_t time, uint64_t entrySize, int year,
                                     int month, int day, int hour, int minute) {
        return frame.ConfirmOverwrite(name, size, time, entrySize, year, month, day, hour, minute);
    };
    host.ReportUnzipProgress = [&frame](uint64_t bytes) { frame.ReportUnzipProgress(bytes); };
    host.GetPassword = [&frame](const char* archive, const char* entry, bool after_wrong, std::string& password) {
        return AskArchivePassword(&frame, frame.archivePasswords(), archive, entry, after_wrong, password);
    };
    host.ReportArchiveWait = [&frame](const std::string& text) { frame.ReportArchiveWait(text); };
    return host;
}

}  // namespace

// ---------------------------------------------------------------------------
// Print callback, progress, overwrite question
// ---------------------------------------------------------------------------

zip::HostServices CMainFrame::UnzipHostServices() { return WindowServices(*this); }

int CMainFrame::UnzipPrintToWindow(void* handle, unsigned length, char* text) {
    return UnzipPrint(handle, length, text);
}

int CMainFrame::UnzipPrintMessage(std::string_view text) {
    lastOutput_.Append(text);
    MessageWord m = ReadUnzipMessage(text);
    if (m.kind == MessageKind::Extracted) {
        operationUpdates_.NoteActivity(m.name);
        ++extractedCount_;
        extractedBytes_ += zip::CurrentEntrySize;
    } else if (m.kind == MessageKind::Tested) {
        operationUpdates_.NoteActivity(m.name);
        ++testedCount_;
    }
    operationUpdates_.Tick();
    return 0;
}

void CMainFrame::ReportArchiveWait(const std::string& text) {
    if (wxStatusBar* sb = GetStatusBar(); sb && sb->GetStatusText(0).utf8_string() != text) SetStatusPane(0, text);
    PumpPendingMessages();
}

void CMainFrame::ShowRemovedStaleFile(const std::string& text) {
    std::string shown = text;
    if (!shown.empty()) shown[0] = char(std::toupper(static_cast<unsigned char>(shown[0])));
    shown += ".";
    SetStatusPane(0, shown);
    lastOutput_.Append(shown + "\n");
    UpdateLastOutputButton();
}

void CMainFrame::ReportUnzipProgress(uint64_t bytesRead) {
    uint64_t percent = progressTotal_ == 0 ? 100 : bytesRead * 100 / progressTotal_;
    if (percent > 100) percent = 100;  // the count grows by whole buffers
    operationUpdates_.NotePercent(int(percent));
    operationUpdates_.Tick();
}

ProgressDisplay CMainFrame::StatusBarDisplay() {
    ProgressDisplay d;
    d.showActivity = [this](const std::string& text) { SetStatusPane(2, text); };
    d.showPercent = [this](int percent) {
        if (progress_) progress_->SetValue(percent);
        char text[16];
        std::snprintf(text, sizeof text, "%2d%%", percent);
        SetStatusPane(1, text);
    };
    d.pump = [] { PumpPendingMessages(); };
    return d;
}

int CMainFrame::ConfirmOverwrite(const char* name, uint64_t existingSize, int64_t existingTime, uint64_t entrySize,
                                 int year, int month, int day, int hour, int minute) {
    return AskOverwrite(this, name, existingSize, existingTime, entrySize, year, month, day, hour, minute);
}

void CMainFrame::UpdateLastOutputButton() {
    // The View Last Output command and the pane's button share command 32812.
    if (pane_) pane_->SetLastOutput(!lastOutput_.empty());
    UpdateWindowUI(wxUPDATE_UI_RECURSE);
}

// ---------------------------------------------------------------------------
// The operation pattern
// ---------------------------------------------------------------------------

void CMainFrame::PlaceProgressBar() {
    wxStatusBar* sb = GetStatusBar();
    if (!progress_ || !sb) return;
    wxRect r;
    if (!sb->GetFieldRect(0, r)) return;
    const int inset = r.height / 8;
    progress_->SetSize(r.x, r.y + inset, r.width, r.height - 2 * inset);
}

void CMainFrame::OnStatusBarSize(wxSizeEvent& e) {
    PlaceProgressBar();
    e.Skip();
}

void CMainFrame::BeginUnzipOperation() {
    SetStatusPane(0, "");  // the previous result does not stay under the progress bar
    lastOutput_.Clear();
    if (pane_) pane_->SetLastOutput(false);
    state_.busy = true;
    RunIdlePass();  // the busy state and the pane's View Last Output button at once
    zip::UnzipAbortFlag = false;
    extracting_ = true;
    zip::UnzipProgressEnabled = true;
    zip::UnzipProgressCount = 0;
    if (wxStatusBar* sb = GetStatusBar()) {
        progress_ = new wxGauge(sb, wxID_ANY, 100, wxDefaultPosition, wxDefaultSize, wxGA_HORIZONTAL | wxGA_SMOOTH);
        progress_->SetName("progress");
        PlaceProgressBar();
    }
    extractedCount_ = testedCount_ = 0;
    extractedBytes_ = 0;
    operationUpdates_.Start();
    g_operationFrame = this;
}

void CMainFrame::EndUnzipOperation(const std::string& summary) {
    if (progress_) progress_->SetValue(100);
    extracting_ = false;
    zip::UnzipProgressEnabled = false;
    state_.busy = false;
    if (pane_) pane_->SetLastOutput(!lastOutput_.empty());
    RunIdlePass();  // the enable state and the pane's View Last Output button at once
    if (progress_) {
        progress_->Destroy();
        progress_ = nullptr;
    }
    // The three panes change together: one repaint, not one per pane.
    wxStatusBar* sb = GetStatusBar();
    if (sb) sb->Freeze();
    SetStatusPane(1, "");
    SetStatusPane(2, "");
    SetStatusPane(0, WithoutLineEnd(summary));
    if (sb) sb->Thaw();
    AnnounceStatus();
    g_operationFrame = nullptr;
}

// ---------------------------------------------------------------------------
// Abort and View Last Output
// ---------------------------------------------------------------------------

void CMainFrame::AskAbort() {
    if (platform::Ask("Are you sure you want to abort the operation?", "Abort Confirm", PromptButtons::YesNo,
                      PromptIcon::Question, PromptAnswer::No) == PromptAnswer::Yes) {
        zip::UnzipAbortFlag = true;
        zip::ZipAbortFlag = true;
        signAbort_ = true;
    }
}

LastOutputDialog& CMainFrame::LastOutputWindow() {
    if (!lastOutputWindow_) lastOutputWindow_ = new LastOutputDialog(this);
    return *lastOutputWindow_;
}

void CMainFrame::ShowLastOutput() { LastOutputWindow().ShowText(lastOutput_.text()); }

}  // namespace kx::app
