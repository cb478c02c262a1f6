// CMainFrame: the main window. Toolbar, menu bar and status bar built from
// the command table, a two-row splitter with the verifier pane's row above
// the archive list, the enable rules applied in every idle pass, the
// engine operations (Extract, Test, Abort, View Last Output) and the
// closing rules.
#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include <wx/docview.h>
#include <wx/frame.h>

#include "app/doc_flags.h"
#include "app/frame_settings.h"
#include "app/last_output.h"
#include "app/pellam_doc.h"

class wxGauge;
class wxSplitterEvent;
class wxSplitterWindow;
class wxToolBar;

namespace kx {

class CPellamView;

// Private message numbers of the main window.
enum : int { kMsgDeferredLoad = 1031, kMsgPaneResized = 1035 };
wxDECLARE_EVENT(EVT_DEFERRED_LOAD, wxCommandEvent);

class CMainFrame : public wxFrame {
public:
    CMainFrame(FrameSettings& settings, const wxPoint& position, const wxSize& size);
    ~CMainFrame() override;

    CPellamDoc& doc() { return doc_; }
    CPellamView* view() { return view_; }
    FrameSettings& settings() { return settings_; }
    wxFileHistory& recentFiles() { return recent_; }

    // Flags of Part "main window": an operation runs, a file loads, a listing runs.
    bool busy() const { return busy_; }
    bool loading() const { return loading_; }
    bool listing() const { return listing_; }
    void SetBusy(bool on) { busy_ = on; }
    void SetLoading(bool on) { loading_ = on; }
    void SetListing(bool on) { listing_ = on; }
    bool closeRequested() const { return closeRequested_; }
    void SetCloseRequested(bool on) { closeRequested_ = on; }

    // The idle pass's part: recompute the enable words, apply them to the
    // toolbar and the drop target. RunIdlePass also refreshes every window's
    // enable state at once (used around operations).
    void RecomputeEnableState();
    void RunIdlePass();
    const EnableWords& enableWords() const { return words_; }
    bool IsEnabled(int commandId) const;

    void SetTitleFromDocument();
    void SetStatusPane(int pane, const std::string& text);
    void AddRecentFile(const std::string& path);

    // Engine operations.
    LastOutputText& lastOutput() { return lastOutput_; }
    void UpdateLastOutputButton();
    int UnzipPrintMessage(std::string_view text);
    void ReportUnzipProgress(uint64_t bytesRead);
    int ConfirmOverwrite(const char* name, uint64_t existingSize, int64_t existingTime, uint32_t entrySize, int year,
                         int month, int day, int hour, int minute);
    void RunExtract();
    void RunTest();
    void AskAbort();
    void ShowLastOutput();

    // Hooks of the parts built around the window: the application's
    // start-with-wizard question before the window closes, Unsign for a
    // signed file that is not an archive (Extract runs it instead).
    std::function<void()> beforeClose;
    std::function<void()> runUnsign;

    bool verifierPaneShown() const;
    void ShowVerifierPane(bool show);

private:
    void BuildMenuBar();
    void BuildToolBar();
    void BuildStatusBar();
    void RefreshRecentMenu();
    void ApplyToolbarVisibility(const ToolbarVisibility& v);

    void OnCommand(wxCommandEvent& e);
    void OnUpdateCommand(wxUpdateUIEvent& e);
    void OnRecentFile(wxCommandEvent& e);
    void OnIdle(wxIdleEvent& e);
    void OnClose(wxCloseEvent& e);
    void OnEndSession(wxCloseEvent& e);
    void OnDeferredLoad(wxCommandEvent& e);
    void OnSashChanged(wxSplitterEvent& e);
    void OnStatusBarSize(wxSizeEvent& e);
    void FileOpen();
    void CyclePane(bool forward);

    // Operation pattern shared by Extract and Test.
    void BeginUnzipOperation();
    void EndUnzipOperation(const std::string& summary);
    void PlaceProgressBar();

    FrameSettings& settings_;
    CPellamDoc doc_;
    wxSplitterWindow* splitter_ = nullptr;
    wxWindow* verifierPane_ = nullptr;
    CPellamView* view_ = nullptr;
    wxGauge* progress_ = nullptr;
    wxFileHistory recent_;
    wxMenu* fileMenu_ = nullptr;
    ToolbarVisibility toolbarShown_;

    bool busy_ = false, loading_ = false, listing_ = false, closeRequested_ = false;
    EnableWords words_;

    LastOutputText lastOutput_;
    uint32_t progressTotal_ = 0;
    int extractedCount_ = 0, testedCount_ = 0;
    uint32_t extractedBytes_ = 0;
    bool extracting_ = false;

    wxDECLARE_EVENT_TABLE();
};

}  // namespace kx
