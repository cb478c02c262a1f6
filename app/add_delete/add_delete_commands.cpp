// Add and Delete: the two commands that change the open archive through the
// archive writer, on the same operation pattern as Extract (busy flag,
// progress bar over the status bar, messages into the last output, Abort
// between blocks), and the list read again afterwards. The writer replaces
// the archive only once the new one is complete, so an abort or a failure
// leaves the old one byte for byte.
#include <wx/gauge.h>
#include <wx/statusbr.h>

#include <filesystem>

#include "app/add_delete/add_delete_dialog.h"
#include "app/window/command_table.h"
#include "app/window/main_frame.h"
#include "app/window/message_pump.h"
#include "app/window/paced_updates.h"
#include "app/listing/pellam_doc.h"
#include "app/listing/pellam_view.h"
#include "app/operation/engine_call.h"
#include "platform/folders.h"
#include "platform/prompter.h"
#include "zip/entry_crypto.h"

namespace kx::app {

using platform::PromptAnswer;
using platform::PromptButtons;
using platform::PromptIcon;

namespace {

// Null between runs. RunZipOperation sets it before the first message and EndZipOperation clears
// it after the summary, so a plain function pointer given to the writer can reach the window. A
// single pointer allows one run at a time.
CMainFrame* g_zipFrame = nullptr;  // the window whose writer run is going on

// The text is taken by its length, so it need not end in a NUL. Both commands hand this function
// to ZipCall while g_zipFrame is still null; a message arriving then is dropped and answered with
// 0.
int ZipPrint(void*, unsigned length, char* text) {
    return g_zipFrame ? g_zipFrame->ZipPrintMessage(std::string_view(text, length)) : 0;
}

// Strips the whole run of CR and LF at the end, so a summary such as "Deleted 3 files, 120
// bytes\r\n" fits a status pane as one line.
std::string WithoutLineEnd(std::string s) {
    while (!s.empty() && (s.back() == '\n' || s.back() == '\r')) s.pop_back();
    return s;
}

}  // namespace

// ---------------------------------------------------------------------------
// Print callback and progress of the writer
// ---------------------------------------------------------------------------

int CMainFrame::ZipPrintMessage(std::string_view text) {
    // The output gets the text whatever its kind. Only the Added and Deleted kinds go on to count
    // a file and note its name.
    lastOutput_.Append(text);
    MessageWord m = ReadZipMessage(text);
    if (m.kind == MessageKind::Added || m.kind == MessageKind::Deleted) {
        operationUpdates_.NoteActivity(m.name);
        // The conditional yields the counter itself, so one increment serves both. These counts
        // are the file numbers in the summaries.
        ++(m.kind == MessageKind::Deleted ? deletedCount_ : addedCount_);
    }
    operationUpdates_.Tick();
    return 0;
}

// Turns bytes into the gauge's 0 to 100. A total of zero counts as finished, which also avoids
// dividing by zero, and going past the total is held at 100: 300 of 1200 gives 25, 1300 of 1200
// gives 108 and so 100.
void CMainFrame::ReportZipProgress(uint64_t bytesDone) {
    const uint64_t total = zip::ZipBytesTotal;
    uint64_t percent = total == 0 ? 100 : bytesDone * 100 / total;
    if (percent > 100) percent = 100;
    operationUpdates_.NotePercent(int(percent));
    operationUpdates_.Tick();
}

// ---------------------------------------------------------------------------
// One writer run in the window
// ---------------------------------------------------------------------------

int CMainFrame::RunZipOperation(ZipCall& call, const char* firstMessage, const char* activity) {
    // Cleared before firstMessage is printed, so that the output holds this run alone, from its
    // opening line to the summary EndZipOperation adds.
    lastOutput_.Clear();
    UpdateLastOutputButton();
    g_zipFrame = this;
    operationUpdates_.Start();
    ZipPrintMessage(firstMessage);
    // Without a status bar no gauge is made, which is why later code tests progress_ before using
    // it.
    if (wxStatusBar* sb = GetStatusBar()) {
        progress_ = new wxGauge(sb, wxID_ANY, 100, wxDefaultPosition, wxDefaultSize, wxGA_HORIZONTAL | wxGA_SMOOTH);
        progress_->SetName("progress");
        PlaceProgressBar();
    }
    SetStatusPane(2, activity);
    // Set before the idle pass so that the pass already sees the busy state. The same pair, with
    // the flag cleared, follows the run.
    state_.busy = true;
    RunIdlePass();
    // Counters and flags are global or kept from the last run. An abort flag left set would make
    // the callers, who read it after this method returns, report this run as aborted.
    addedCount_ = deletedCount_ = 0;
    zip::ZipAddedBytes = 0;
    zip::ZipAbortFlag = false;
    zip::ZipProgressEnabled = true;

    // Lives in this stack frame while the call stores its address, so the call must not be run
    // again after this method returns.
    zip::HostServices host;
    host.ReportZipProgress = [this](uint64_t done) { ReportZipProgress(done); };
    host.ReportArchiveRecovery = ShowArchiveRecovery;
    host.ReportArchiveWait = [this](const std::string& text) { ReportArchiveWait(text); };
    call.options.host = &host;
    call.options.print = ZipPrint;
    const int result = call.Run();

    // Filled up whatever the result, so a full gauge does not mean success.
    if (progress_) progress_->SetValue(100);
    zip::ZipProgressEnabled = false;
    // The run is over, but g_zipFrame and the gauge stay until EndZipOperation, which the caller
    // must call next.
    state_.busy = false;
    RunIdlePass();
    return result;
}

void CMainFrame::EndZipOperation(const std::string& summary) {
    // Pane 0 keeps the summary after the run, while panes 1 and 2 are emptied below. The output
    // gets the same text with its line end.
    SetStatusPane(0, WithoutLineEnd(summary));
    ZipPrintMessage(summary);
    g_zipFrame = nullptr;
    if (progress_) {
        progress_->Destroy();
        // Set to null so that neither a later progress test nor a second end touches the destroyed
        // gauge.
        progress_ = nullptr;
    }
    SetStatusPane(1, "");
    SetStatusPane(2, "");
    UpdateLastOutputButton();
}

void CMainFrame::AfterZipChange(int result, bool aborted) {
    auto offerOutput = [this] {
        if (platform::Ask("Some error occurred.\nDo you want to view the output messages?", "Error or Warnings",
                          PromptButtons::YesNo, PromptIcon::Question) == PromptAnswer::Yes)
            ShowLastOutput();
    };
    // Tested before the result, because an aborted run may also bring back an error code, and a
    // user who stopped it is not asked about errors.
    if (aborted) return;
    if (result != 0) {
        offerOutput();
        return;
    }
    DocumentState& st = doc_.state();
    if (!(st.docFlags & kDocPlain)) st.unsavedChanges = true;
    doc_.RelistArchive();
    // Since st is a reference, this sees the flags as they stand after the relist. If kDocZip is
    // off by then, the output is offered even though the writer returned 0.
    if (!(st.docFlags & kDocZip)) offerOutput();
}

// ---------------------------------------------------------------------------
// Add
// ---------------------------------------------------------------------------

void CMainFrame::RunAdd(bool newArchive) {
    Settings& s = state_.settings;
    AddChoices choices = InitialAddChoices(s);
    const std::string previousFolder = platform::CurrentFolder();
    // The current folder is changed for the dialog, and previousFolder is put back on each way
    // out: cancel, aborted search and normal end.
    if (!choices.folder.empty()) platform::SetCurrentFolder(choices.folder);
    int answer;
    {
        // The dialog writes into choices by reference. The block destroys it before the search or
        // the writer run begins.
        AddDialog dlg(this, choices, AddDialogTitle(CurrentFilePath()), s.CustFilter);
        answer = dlg.ShowModal();
    }
    if (answer != wxID_OK && answer != IDC_ADD_WILDCARDS) {
        platform::SetCurrentFolder(previousFolder);
        return;
    }
    SaveAddChoices(choices, s);
    AddPlan plan = PlanAdd(choices);
    if (!plan.filterToRemember.empty()) s.CustFilter = RememberCustomFilter(s.CustFilter, plan.filterToRemember);
    std::vector<std::string> names = plan.names;
    if (plan.search) {
        SetStatusPane(2, "Searching.....");
        // The search stops on this flag, and the reset in RunZipOperation comes too late for it. A
        // flag left over from an earlier abort would end the search at its first entry.
        zip::ZipAbortFlag = false;
        state_.busy = true;
        RunIdlePass();
        // SearchFiles gets an empty folder below and so reads the current one. This makes the
        // names it finds relative to the chosen folder.
        platform::SetCurrentFolder(choices.folder);
        SetStatusPane(0, "Searching:" + choices.folder);
        PaceClock pace;
        const int found = SearchFiles("", plan.patterns, names, choices.includeSubfolders, choices.includeHidden,
                                      [&pace] {
                                          if (pace.Due()) PumpPendingMessages();
                                      });
        state_.busy = false;
        RunIdlePass();
        // 600 is the search's abort code. The writer has not been started yet, so only the folder
        // needs putting back.
        if (found == 600) {
            SetStatusPane(2, "Operation Aborted.");
            platform::SetCurrentFolder(previousFolder);
            return;
        }
    }
    AddNames(choices, std::move(names), plan.search, newArchive);
    platform::SetCurrentFolder(previousFolder);
}

bool CMainFrame::AddNames(const AddChoices& choices, std::vector<std::string> names, bool expanded,
                          bool newArchive) {
    const std::string previousFolder = platform::CurrentFolder();
    // Done here as well as in RunAdd, because AddPaths comes in with a folder of its own and has
    // not changed to it.
    if (!choices.folder.empty()) platform::SetCurrentFolder(choices.folder);
    // Must follow the folder change, as the current folder is the prefix: "notes/a.txt" in
    // "/home/u" becomes "/home/u/notes/a.txt".
    if (choices.pathOption == kStoreFullPath) names = FullPathNames(names, platform::CurrentFolder());

    // The password of new encrypted entries, entered twice; wiped once added.
    std::string password;
    // Its destructor runs on each return, the early one included. Being declared after password,
    // it is destroyed first, while the string still exists.
    struct Wipe {
        std::string& s;
        ~Wipe() { zip::WipeSecret(s); }
    } wipe{password};
    if (choices.encrypt && !AskNewArchivePassword(this, password)) {
        platform::SetCurrentFolder(previousFolder);
        return false;
    }
    DocumentState& st = doc_.state();
    ZipCall call(state_.folders.RunTempDir, st.listPath, std::move(names), ZipPrint, nullptr);
    SetAddOptions(call.options, choices, expanded);
    if (choices.encrypt) {
        call.options.encryption = zip::ZipEncryption::kAes256;
        // The options hold a bare pointer into password, so the string must stay unchanged until
        // the run is over.
        call.options.password = password.c_str();
    }
    call.options.threads = state_.settings.ZipThreads;
    // A global, not an option of the call, so it is reset right after the run and cannot carry
    // over into a later add or delete.
    zip::ShortNamesFlag = choices.shortNames;
    const int result = RunZipOperation(call, "Start adding files ...\r\n", "Please Wait.....");
    zip::ShortNamesFlag = false;
    platform::SetCurrentFolder(previousFolder);

    // Copied once, so that the summary, the follow-up and the return value agree on the outcome.
    const bool aborted = zip::ZipAbortFlag;
    char summary[160];
    if (result == 0 && !aborted)
        std::snprintf(summary, sizeof summary, "Added/Updated %ld files, %ld bytes\r\n", long(addedCount_),
                      long(zip::ZipAddedBytes));
    else if (aborted)
        std::snprintf(summary, sizeof summary, "Operation aborted by  user.\r\n");
    else
        std::snprintf(summary, sizeof summary, "Total %ld files. Some error has occurred.\r\n", long(addedCount_));
    EndZipOperation(summary);
    AfterZipChange(result, aborted);

    if (result == 0 && !aborted && newArchive) {
        AddRecentFile(st.listPath);
        if (HasExtension(st.listPath, ".zip") || HasExtension(st.listPath, ".kxe")) NotePendingZipFolder(st, st.listPath);
    }
    return result == 0 && !aborted;
}

void CMainFrame::AddPaths(const std::vector<std::string>& paths) {
    // Dropped files and folders: each stored under its own name (a folder
    // with what it holds), with the compression last chosen in the dialog.
    AddChoices choices = InitialAddChoices(state_.settings);
    // These override the saved settings in a local copy that is not written back. The hidden-files
    // and short-names choices still come from the settings.
    choices.action = kAddReplace;
    choices.pathOption = kStoreRelativePath;
    choices.includeSubfolders = true;
    choices.wildcardMode = false;
    // The writer names entries relative to one folder: one run per folder dropped from.
    for (const DroppedFolder& group : GroupByFolder(paths)) {
        choices.folder = group.folder;
        // A cancelled, failed or aborted group ends the loop. Groups finished before it stay in
        // the archive, as each was a complete run.
        if (!AddNames(choices, group.names, false, false)) return;
    }
}

// ---------------------------------------------------------------------------
// Delete
// ---------------------------------------------------------------------------

void CMainFrame::RunDelete() {
    const EntryTable& table = view_->table();
    std::vector<std::string> names;
    uint64_t packedSelected = 0;
    // A selected folder row deletes the folder with everything below it.
    for (uint32_t e : view_->SelectedEntriesWithContents()) {
        names.push_back(EntryFullName(table[e]));
        // The byte figure in the summary is this packed size of the selection, whereas the file
        // count comes from the writer's messages.
        packedSelected += table[e].packed;
    }
    if (names.empty()) return;
    {
        DeleteDialog dlg(this, names);
        if (dlg.ShowModal() != wxID_OK) return;
    }
    DocumentState& st = doc_.state();
    std::vector<std::string> patterns;
    // The writer takes patterns, so the names are quoted here, after the dialog has shown them
    // plain.
    for (const std::string& n : names) patterns.push_back(EntryNamePattern(n));
    ZipCall call(state_.folders.RunTempDir, st.listPath, std::move(patterns), ZipPrint, nullptr);
    SetDeleteOptions(call.options);
    const int result = RunZipOperation(call, "Start deleting files ...\r\n", "Searching.....");

    const bool aborted = zip::ZipAbortFlag;
    char summary[160];
    if (result == 0 && !aborted)
        std::snprintf(summary, sizeof summary, "Deleted %ld files, %ld bytes\r\n", long(deletedCount_),
                      long(packedSelected));
    else if (aborted)
        std::snprintf(summary, sizeof summary, "Operation aborted by  user.\r\n");
    else
        std::snprintf(summary, sizeof summary, "Total %ld files. Some error has occurred.\r\n", long(deletedCount_));
    // Ends the run before AfterZipChange, which may open a question or read the list again; the
    // gauge is gone by then.
    EndZipOperation(summary);
    AfterZipChange(result, aborted);
}

}  // namespace kx::app
