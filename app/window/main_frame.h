// CMainFrame: the main window. Toolbar, menu bar and status bar built from
// the command table, a two-row splitter with the verifier pane's row above
// the archive list, the enable rules applied in every idle pass, the
// engine operations (Extract, Test, Abort, View Last Output) and the
// closing rules.
#pragma once
#include <cstdint>
#include <atomic>
#include <functional>
#include <optional>
#include <memory>
#include <string>
#include <vector>

#include <wx/frame.h>

#include <atomic>
#include <optional>

#include "app/add_delete/add_delete_logic.h"
#include "app/window/doc_flags.h"
#include "app/view/view_logic.h"
#include "zip/engine.h"
#include "app/shell/app_state.h"
#include "app/window/document_window.h"
#include "app/operation/engine_call.h"
#include "app/operation/last_output_logic.h"
#include "app/operation/password_dialog.h"
#include "app/window/paced_updates.h"
#include "app/listing/pellam_doc.h"
#include "sign_ui/save_as.h"

class wxGauge;
class wxSplitterEvent;
class wxSplitterWindow;
class wxToolBar;

namespace kx::app {

class CPellamView;
class LastOutputDialog;
}  // namespace kx::app
namespace kx::sign_ui {
class FormView1;
}  // namespace kx::sign_ui
namespace kx::app {

// The first window's size in device-independent pixels: a signed archive's
// pane and list whole, and room to spare on a 1280x800 screen.
inline constexpr int kMainWindowWidth = 800;
inline constexpr int kMainWindowHeight = 560;

struct WindowSize {
    int width, height;
    bool operator==(const WindowSize&) const = default;
};
struct WindowPosition {
    int x, y;
};
// Each new window opens 25 pixels below and to the right of the last one,
// starting again at 25 on an axis where a window of `size` would reach past
// the desktop's right edge (less 25) or bottom edge (less 50, the title bar's room).
WindowPosition NextWindowPosition(int last_x, int last_y, int desktop_right, int desktop_bottom, WindowSize size);
// `size` made no larger than the desktop leaves room for at 25, 25.
WindowSize FitOnDesktop(WindowSize size, int desktop_right, int desktop_bottom);

// The window size kept in "lastWndsize" ("WIDTHxHEIGHT"); `fallback` when
// the text is empty or not a size of at least 200 x 150.
WindowSize StoredWindowSize(const std::string& text, WindowSize fallback);
// The size a new main window opens at: the kept one, else the default for
// this screen, fitted on the desktop.
WindowSize MainWindowSize(const std::string& lastWndsize);
std::string WindowSizeText(WindowSize size);

// "PATH - Kestrix", or "Kestrix" while no file is open.
std::string MainWindowTitle(const std::string& current_file_path);

// Private message numbers of the main window.
enum : int { kMsgDeferredLoad = 1031, kMsgPaneResized = 1035 };
wxDECLARE_EVENT(EVT_DEFERRED_LOAD, wxCommandEvent);

class CMainFrame : public wxFrame, public DocumentWindow {
public:
    // Opens at `position` with the size of the last run ("lastWndsize").
    CMainFrame(AppState& state, WindowPosition position);
    ~CMainFrame() override;

    CPellamDoc& doc() { return doc_; }
    CPellamView* view() { return view_; }
    AppState& appState() { return state_; }
    Settings& settings() { return state_.settings; }
    const std::string& runTempDir() const { return state_.folders.RunTempDir; }

    const std::string& CurrentFilePath() const { return doc_.state().currentFilePath; }
    void SetCurrentFilePath(const std::string& path) { doc_.state().currentFilePath = path; }

    // An operation or a listing runs: every command but Abort is off.
    // (Loading and listing are the document's state.)
    bool busy() const { return state_.busy || doc_.state().listing; }
    void SetBusy(bool on) { state_.busy = on; }

    // The idle pass's part: recompute the enable words, apply them to the
    // toolbar and the drop target. RunIdlePass also refreshes every window's
    // enable state at once (used around operations).
    void RecomputeEnableState();
    void RunIdlePass();
    const EnableWords& enableWords() const { return words_; }
    bool IsEnabled(int commandId) const;

    void SetStatusPane(int pane, const std::string& text);
    // The status bar's texts as its accessible name; AnnounceStatus speaks them (an operation's result).
    std::string StatusBarText() const;
    void AnnounceStatus();

    // What the document uses of its window.
    CPellamView& listView() override { return *view_; }
    wxWindow* dialogParent() override { return this; }
    bool OperationRunning() const override { return busy(); }
    void PostDeferredLoad() override;
    void RefreshTitle() override;
    void AddRecentFile(const std::string& path) override;
    void SetStatusText(StatusPaneId pane, const std::string& text) override { SetStatusPane(int(pane), text); }
    void RefreshEnableState() override { RunIdlePass(); }
    void KeepListingMessages(const LastOutputText& messages) override;
    void CloseLater() override;
    // A request to terminate (logout, kill): the window asks nothing, stops
    // the work in hand and is destroyed once it has stopped. Called again
    // until then; no modal dialog may be open.
    void EndOnRequest();
    void ShowVerifying(const std::string& path) override;
    void ShowVerification(const crypto::VerifyOutcome* outcome) override;
    void BeginVerification(crypto::VerifyContext& context) override;
    void EndVerification() override;

    sign_ui::FormView1& verifierPane() { return *pane_; }
    // Save As (Ctrl+S), also run by the unsaved-changes questions.
    void SaveAs();
    // New Signature and Add Digital Certificate.
    void NewSignature();
    void AddCertificate();
    // Add Digital Certificate's open-file dialog; none: the toolkit's own.
    std::function<std::string()> chooseCertificateFile;
    // Save As's file dialog; none: the toolkit's own (tests answer it here).
    std::function<std::optional<sign_ui::SaveAsChoice>(const std::string& wildcard, int32_t mask)> chooseSaveAsTarget;
    // The Abort flag of signing and verification.
    std::atomic<bool>& signAbortFlag() { return signAbort_; }

    // Engine operations.
    LastOutputText& lastOutput() { return lastOutput_; }
    ArchivePasswords& archivePasswords() { return archivePasswords_; }
    void UpdateLastOutputButton();
    int UnzipPrintMessage(std::string_view text);
    void ReportUnzipProgress(uint64_t bytesRead);
    // The engine waits for an archive another program is using: said in
    // the status bar, with the window kept alive so Abort can end the wait.
    void ReportArchiveWait(const std::string& text) override;
    // A stopped run's file was removed: said in the status bar and kept
    // in View Last Output's text.
    void ShowRemovedStaleFile(const std::string& text);
    int ConfirmOverwrite(const char* name, uint64_t existingSize, int64_t existingTime, uint64_t entrySize, int year,
                         int month, int day, int hour, int minute);
    void RunExtract();
    void RunTest();
    void AskAbort();
    void ShowLastOutput();
    // The one View Last Output window, made when first needed; the idle pass
    // makes it ahead of time once nothing else is going on.
    LastOutputDialog& LastOutputWindow();

    // Add and Delete (add_delete_commands.cpp).
    int ZipPrintMessage(std::string_view text);
    void ReportZipProgress(uint64_t bytesDone);
    void RunAdd(bool newArchive);
    // Files and folders (full paths) added without the dialog: a drop with Ctrl held.
    void AddPaths(const std::vector<std::string>& paths);
    // Whether the run succeeded.
    bool AddNames(const AddChoices& choices, std::vector<std::string> names, bool expanded, bool newArchive);
    void RunDelete();
    // View, run and unsign (view_commands.cpp).
    void RunViewCommand(int mode);  // View/Run (kViewAsk), View with Kestrix
    void ActivateRow(long row, bool ctrlHeld);
    void ViewEntry(const std::string& entry, int mode, uint64_t packed);
    void RunSfx();
    void RunUnsignCommand();
    struct UnsignChoice {
        std::string target;
        bool viewAfter = false, shortcut = false;
    };
    // The Unsign save dialog; tests answer it here.
    std::function<std::optional<UnsignChoice>()> chooseUnsignTarget;
    // Offers to put viewed copies that were edited back into the archive.
    void OfferViewedUpdates();
    const std::vector<ViewedCopy>& viewedCopies() const { return viewedCopies_; }
    // The selected entries extracted for a drag out of the list; their paths.
    std::vector<std::string> ExtractForDrag();
    // Whether `path` lies in a folder made for a drag out of the list.
    bool IsDragCopy(const std::string& path) const;

    // Properties, Create Shortcut, File Locations, About (file_info_commands.cpp).
    void RunProperties();
    void RunCreateShortcut();
    void RunFileLocations();
    void RunAbout();

    // Install and Checkout (checkout_commands.cpp).
    void RunInstall();
    void RunCheckout();

    // The unzip side's host services and print callback, for operations of other files.
    zip::HostServices UnzipHostServices();
    static int UnzipPrintToWindow(void* handle, unsigned length, char* text);

    // Files dropped on the window; true when the drop was taken.
    bool DropFiles(const std::vector<std::string>& paths, bool ctrlHeld);

    // Unsign for a signed file that is not an archive (Extract runs it
    // instead); set by the Unsign command when it is present.
    std::function<void()> runUnsign;

    bool verifierPaneShown() const;
    void ShowVerifierPane(bool show);

    // Submit to ID Server (idserver_commands.cpp).
    void SubmitToIdServer();

private:
    void BuildMenuBar();
    void BuildToolBar();
    void BuildStatusBar();
    void RefreshRecentMenu();
    void ApplyToolbarVisibility(const ToolbarVisibility& v);
    void KeepRoomForTheBars();
    // The window's size without the window manager's frame.
    WindowSize SizeInsideTheFrame() const;

    void OnCommand(wxCommandEvent& e);
    void OnUpdateCommand(wxUpdateUIEvent& e);
    void OnRecentFile(wxCommandEvent& e);
    void OnUpdateRecentFile(wxUpdateUIEvent& e);
    bool AskStartWithNormalWindow();
    void OnIdle(wxIdleEvent& e);
    void OnClose(wxCloseEvent& e);
    void OnEndSession(wxCloseEvent& e);
    void OnDeferredLoad(wxCommandEvent& e);
    void OnSashChanged(wxSplitterEvent& e);
    void OnStatusBarSize(wxSizeEvent& e);
    void FileOpen();
    void CyclePane(bool forward);
    std::vector<wxWindow*> FocusStops() const;
    int FocusStopIndex(const std::vector<wxWindow*>& stops) const;  // -1: the focus is elsewhere
    bool MoveFocus(bool forward);
    void FocusStop(wxWindow* stop);
    void OnCharHook(wxKeyEvent& e);

    // The signature commands (sign_commands.cpp).
    void BindSignatureCommands();
    void OnSignatureCommand(wxCommandEvent& e);
    void MarkCurrentSigner(int32_t status);
    void ShowCurrentCertificates();
    void RefreshVerification();
    // The busy state, progress bar and Abort flag of signing work.
    void BeginSignatureWork(crypto::DigestProgress& progress);
    void EndSignatureWork();
    crypto::SignatureSettings SignatureSettingsNow() const;
    void KeepSignatureChoices(const crypto::SignatureSettings& sig);

    // Operation pattern shared by Extract and Test.
    void BeginUnzipOperation();
    void EndUnzipOperation(const std::string& summary);
    void PlaceProgressBar();
    // The status bar's activity pane, percentage and progress bar, for paced updates.
    ProgressDisplay StatusBarDisplay();
    struct ExtractRun {
        int result = 0;
        bool aborted = false, writeFailed = false;
        long files = 0, bytes = 0;
    };
    // Extracts the listed archive's matching entries into `folder` on the
    // unzip operation pattern; the caller ends the operation with its summary.
    ExtractRun ExtractInto(const std::string& folder, std::vector<std::string> patterns, bool keepFolders,
                           bool askBeforeOverwrite, const std::string& startMessage, uint64_t progressTotal);
    long ViewRow() const;
    std::string EntryPathOfRow(long row) const;
    void ViewContent(int mode, bool fromDoubleClick);
    void StartViewed(const std::string& file, const std::string& folder, int mode, const ViewFileDialogLogic& choice);
    void OfferExtractInstead(const std::string& program);
    std::optional<UnsignChoice> AskUnsignTarget();
    void BeginDragOut();
    std::string DragFolderPrefix() const;
    std::string CheckoutSummary(const ExtractRun& run);
    int RunZipOperation(ZipCall& call, const char* firstMessage, const char* activity);
    void EndZipOperation(const std::string& summary);
    void AfterZipChange(int result, bool aborted);

    AppState& state_;
    CPellamDoc doc_;
    wxSplitterWindow* splitter_ = nullptr;
    wxWindow* verifierPane_ = nullptr;
    sign_ui::FormView1* pane_ = nullptr;
    std::atomic<bool> signAbort_{false};
    CPellamView* view_ = nullptr;
    wxGauge* progress_ = nullptr;
    wxMenu* fileMenu_ = nullptr;
    ToolbarVisibility toolbarShown_;

    EnableWords words_;

    LastOutputText lastOutput_;
    ArchivePasswords archivePasswords_;  // the open archive's, once asked
    LastOutputDialog* lastOutputWindow_ = nullptr;  // a child: goes with the window
    PacedProgress operationUpdates_{StatusBarDisplay()};
    uint64_t progressTotal_ = 0;
    int extractedCount_ = 0, testedCount_ = 0;
    uint32_t extractedBytes_ = 0;
    int addedCount_ = 0, deletedCount_ = 0;
    std::vector<ViewedCopy> viewedCopies_;
    bool offeringUpdates_ = false;
    std::atomic<bool> unsignAbort_{false};
    bool endRequested_ = false;
    int dragCount_ = 0;
    bool extracting_ = false;

    wxDECLARE_EVENT_TABLE();
};

}  // namespace kx::app
