// Extract and Test, the two reading commands of the main window, on its
// engine-operation pattern (operation/operation_commands.cpp).
#include <cstdio>
#include <cstdlib>

#include "app/extract/extract_dialog.h"
#include "app/listing/pellam_view.h"
#include "app/operation/engine_call.h"
#include "app/window/main_frame.h"
#include "platform/folders.h"
#include "platform/prompter.h"
#include "zip/reader.h"

namespace kx::app {

using platform::PromptAnswer;
using platform::PromptButtons;
using platform::PromptIcon;

// ---------------------------------------------------------------------------
// Extract
// ---------------------------------------------------------------------------

void CMainFrame::RunExtract() {
    const DocumentState& st = doc_.state();
    // A document that is not a ZIP archive goes to runUnsign when the signed-attributes flag is
    // set and that callback exists; otherwise the command ends silently.
    if (!(st.docFlags & kDocZip)) {
        if ((st.docFlags & kDocSignedAttrs) && runUnsign) runUnsign();
        return;
    }

    // Both sums are taken because the choice between all and selected files is known only after
    // the dialog closes.
    uint64_t packedAll = 0, packedSelected = 0;
    const EntryTable& table = view_->table();
    for (size_t i = 0; i < table.size(); ++i) packedAll += table[i].packed;
    std::vector<std::string> names;
    for (uint32_t e : view_->SelectedEntriesWithContents()) {
        packedSelected += table[e].packed;
        names.push_back(EntryFullName(table[e]));
    }

    const char* home = std::getenv("HOME");
    ExtractDialogLogic logic(DefaultExtractFolder(st.currentFilePath), state_.settings.ExtractToDirs, names,
                             home ? home : "/");
    {
        // The dialog holds a reference to logic, so logic is declared outside this scope and still
        // carries the answers once the window is destroyed.
        ExtractDialog dlg(this, logic);
        if (dlg.ShowModal() != wxID_OK) return;
    }
    state_.settings.ExtractToDirs = logic.RememberedFolders();
    const std::string folder = logic.folderText();
    if (!EnsureExtractFolder(folder)) return;

    BeginUnzipOperation();
    zip::HostServices host = UnzipHostServices();
    UnzipCall call(state_.folders.RunTempDir, st.listPath, logic.Patterns(), UnzipPrintToWindow, &host);
    zip::UnzipOptions& o = call.options;
    // The logic allows overwriteOlder only together with overwriteAll, so update is never combined
    // with prompting.
    o.update = logic.overwriteOlder();
    o.overwrite_all = logic.overwriteAll();
    o.prompt_overwrite = !logic.overwriteAll();
    o.keep_folders = logic.useFolderNames();
    // For typed patterns the matching entries are not worked out here, so the whole archive's
    // packed size serves as the total.
    progressTotal_ = logic.fileChoice() == kExtractSelected ? packedSelected : packedAll;

    // The chosen folder is not among the arguments of UnzipCall or the options set above. The
    // current folder carries it, so it must be switched before Run and put back afterwards.
    const std::string previousFolder = platform::CurrentFolder();
    platform::SetCurrentFolder(folder);
    std::string start = "Start extracting files to: " + folder + "\r\n";
    UnzipPrintMessage(start);
    // Cleared before the run so that a failure left from an earlier operation is not reported for
    // this one.
    zip::PrintWriteFailed = false;
    const int result = call.Run();

    const bool aborted = zip::UnzipAbortFlag;
    char summary[160];
    // Abort outranks a write failure, which outranks the general error. A write failure is
    // reported even when result is 0.
    if (result == 0 && !aborted && !zip::PrintWriteFailed)
        std::snprintf(summary, sizeof summary, "Extracted %ld files, %ld bytes\n", long(extractedCount_),
                      long(extractedBytes_));
    else if (aborted)
        std::snprintf(summary, sizeof summary, "Operation aborted by  user.");
    else if (zip::PrintWriteFailed)
        std::snprintf(summary, sizeof summary, "Write Error. Disk full?");
    else
        std::snprintf(summary, sizeof summary, "Total %ld files. Some error has occurred.\n", long(extractedCount_));
    UnzipPrintMessage(summary);
    platform::SetCurrentFolder(previousFolder);
    EndUnzipOperation(summary);

    // The question needs a nonzero result; after an abort, or a write failure with result 0, the
    // summary is all the user gets.
    if (result != 0 && !aborted &&
        platform::Ask("Some error occurred during extracting.\nDo you want to view the output messages?",
                      "Error or Warnings", PromptButtons::YesNo, PromptIcon::Question) == PromptAnswer::Yes)
        ShowLastOutput();
}

// ---------------------------------------------------------------------------
// Test
// ---------------------------------------------------------------------------

void CMainFrame::RunTest() {
    const DocumentState& st = doc_.state();
    // The file tested is listPath. When unsaved changes make it differ from the document's own
    // path, a phrase is shown in place of a path the user did not open.
    zip::TestDisplayName =
        st.unsavedChanges && st.currentFilePath != st.listPath ? "the current archive" : st.currentFilePath;
    const std::string previousFolder = platform::CurrentFolder();
    platform::SetCurrentFolder(state_.folders.RunTempDir);

    BeginUnzipOperation();
    zip::HostServices host = UnzipHostServices();
    UnzipCall call(state_.folders.RunTempDir, st.listPath, {"*"}, UnzipPrintToWindow, &host);
    call.options.test = 1;
    progressTotal_ = view_->table().totalPacked();
    UnzipPrintMessage("Start testing....\r\n");
    call.Run();

    char summary[64];
    std::snprintf(summary, sizeof summary, "%ld files tested.\n", long(testedCount_));
    platform::SetCurrentFolder(previousFolder);
    EndUnzipOperation(summary);
    ShowLastOutput();
}

}  // namespace kx::app
