// DocumentWindow: what the document needs from the window that shows it.
// The main frame implements it; the document knows nothing else of it.
#pragma once
#include <string>

#include "crypto/verify_on_open.h"

class wxWindow;

namespace kx::app {

class CPellamView;
class LastOutputText;

// The status bar's panes: the message pane, the percentage, the activity.
enum class StatusPaneId : int { Message = 0, Percent = 1, Activity = 2 };
// The message pane's text when nothing has been reported.
inline constexpr const char* kIdlePrompt = "For Help, press F1";

class DocumentWindow {
public:
    virtual ~DocumentWindow() = default;

    // The archive list the document fills.
    virtual CPellamView& listView() = 0;
    // The parent of the document's own dialogs.
    virtual wxWindow* dialogParent() = 0;

    // An engine operation runs in the window; nothing may be opened.
    virtual bool OperationRunning() const = 0;

    // Queues the load of the current file behind what is waiting, so the
    // open request returns before the load begins.
    virtual void PostDeferredLoad() = 0;
    // The title, the recent files, the status bar and the enable state
    // follow a change of the document.
    virtual void RefreshTitle() = 0;
    virtual void AddRecentFile(const std::string& path) = 0;
    virtual void SetStatusText(StatusPaneId pane, const std::string& text) = 0;
    virtual void RefreshEnableState() = 0;
    // The messages of a listing that met errors become View Last Output's text.
    virtual void KeepListingMessages(const LastOutputText& messages) = 0;
    // A close asked for during a listing is carried out once it ends.
    virtual void CloseLater() = 0;
    // Reading waits for a file another program is updating: the text says
    // so, and the window stays alive meanwhile so Abort can end the wait.
    virtual void ReportArchiveWait(const std::string& text) = 0;

    // Verification on open: the verifier pane shows "Verifying..." for the
    // path, then the outcome (none: the pane is cleared); meanwhile the
    // window gives the check its progress bar, its Abort flag, the status
    // text and the decryption questions.
    virtual void ShowVerifying(const std::string& path) = 0;
    virtual void ShowVerification(const crypto::VerifyOutcome* outcome) = 0;
    virtual void BeginVerification(crypto::VerifyContext& context) = 0;
    virtual void EndVerification() = 0;
};

}  // namespace kx::app
