// Checkout (the whole archive into a folder, with a program group of
// launchers for chosen files) and Install (the archive into a temporary
// folder, then its setup program started there).
#include <sys/stat.h>

#include <filesystem>

#include "app/shell/app_title.h"
#include "app/checkout/checkout_dialog.h"
#include "app/checkout/empty_folder.h"
#include "app/extract/extract_dialog.h"
#include "app/window/main_frame.h"
#include "app/listing/pellam_view.h"
#include "app/checkout/setup_program.h"
#include "platform/folders.h"
#include "platform/prompter.h"
#include "platform/shortcuts.h"
#include "platform/special_folders.h"
#include "platform/visible_text.h"

namespace kx::app {

namespace pf = kx::platform;
using pf::PromptAnswer;
using pf::PromptButtons;
using pf::PromptIcon;

namespace {

// stat follows symbolic links, so a link to a program counts. A folder gives false although its
// execute bit is usually set, and so does a missing file. Only the owner's execute bit is looked
// at.
bool IsExecutableFile(const std::string& path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && (st.st_mode & S_IXUSR);
}

// Asks before a folder that is already there is emptied; false ends the command.
bool MayReplace(const std::string& question) {
    // Only an explicit Yes lets the caller go on to empty the folder; every other answer counts as
    // a refusal.
    return pf::Ask(question + "\n\nDo you want to continue?", kAppTitle, PromptButtons::YesNo, PromptIcon::Warning,
                   PromptAnswer::No) == PromptAnswer::Yes;
}

}  // namespace

// Turns the outcome of an extraction into one text, prints it to the output and ends the unzip
// operation with it. An abort is reported ahead of a write failure, and an error code with neither
// of them gets the general text. RunCheckout and RunInstall call it right after ExtractInto,
// before they look at the result themselves.
std::string CMainFrame::CheckoutSummary(const ExtractRun& run) {
    char summary[160];
    if (run.result == 0 && !run.aborted && !run.writeFailed)
        std::snprintf(summary, sizeof summary, "Extracted %ld files, %ld bytes\n", run.files, run.bytes);
    else if (run.aborted)
        std::snprintf(summary, sizeof summary, "Operation aborted by  user.");
    else if (run.writeFailed)
        std::snprintf(summary, sizeof summary, "Write Error. Disk full?");
    else
        std::snprintf(summary, sizeof summary, "Total %ld files. Some error has occurred.\n", run.files);
    UnzipPrintMessage(summary);
    EndUnzipOperation(summary);
    return summary;
}

// ---------------------------------------------------------------------------
// Checkout
// ---------------------------------------------------------------------------

void CMainFrame::RunCheckout() {
    CheckoutDialogLogic logic(CurrentFilePath(), view_->anySelected());
    {
        // The dialog writes into `logic` by reference, so the values outlive it. The block
        // destroys the dialog before the prompts and the extraction that follow.
        CheckoutDialog dlg(this, logic);
        if (dlg.ShowModal() != wxID_OK) return;
    }
    const std::string folder = logic.folder, group = logic.group;
    // The root and the home folder are turned down before MakeFolders or EmptyFolder touches the
    // disk. A path without a leading slash cannot get this far, because the dialog's Check keeps
    // the dialog open for it.
    if (const std::string refusal = CheckoutFolderRefusal(folder); !refusal.empty()) {
        pf::Ask(refusal, kAppTitle, PromptButtons::Ok, PromptIcon::Warning);
        return;
    }
    // The result tells a new folder from one that was there before: only the latter needs the
    // question and the emptying.
    const pf::FolderResult made = pf::MakeFolders(folder);
    if (made == pf::FolderResult::Failed) {
        EnsureExtractFolder(folder);  // says why
        return;
    }
    if (made == pf::FolderResult::Existed) {
        if (!MayReplace("Folder: " + pf::VisibleText(folder) + " already exists. All files originally in this folder will be removed "
                        "and replaced with the extracted files."))
            return;
        EmptyFolder(folder);
    }
    const std::string programs = pf::SpecialFolderPath(pf::SpecialFolder::Programs);
    if (programs.empty()) {
        pf::Ask("Cannot create program group: " + pf::VisibleText(group) + ".\nSystem program folder not found.", kAppTitle,
                PromptButtons::Ok, PromptIcon::Error);
        return;
    }
    // The program group is a plain folder below the programs folder, so the group "tools_zip"
    // becomes the subfolder "tools_zip", and the launchers are written there.
    const std::string groupFolder = pf::WithSlash(programs) + group;
    const pf::FolderResult groupMade = pf::MakeFolders(groupFolder);
    if (groupMade == pf::FolderResult::Failed) {
        pf::Ask("Error creating program group: " + (group.empty() ? std::string("(NULL)") : pf::VisibleText(group)), kAppTitle,
                PromptButtons::Ok, PromptIcon::Error);
        return;
    }
    if (groupMade == pf::FolderResult::Existed) {
        if (!MayReplace("The program group " + pf::VisibleText(group) + " already exists. It will be replaced by the newly created group."))
            return;
        EmptyFolder(groupFolder);
    }

    // "*" takes the whole archive, whatever is selected in the list. The selection matters only
    // further down, for the launchers.
    ExtractRun run = ExtractInto(folder, {"*"}, true, true, "Start extracting files to: " + folder + "\r\n",
                                 view_->table().totalPacked());
    CheckoutSummary(run);
    if (run.result != 0 || run.aborted) {
        if (pf::Ask("The checkout process has encountered some errors or has been aborted.\nDo you want to view the "
                    "output messages?",
                    "Error or Warnings", PromptButtons::YesNo, PromptIcon::Question) == PromptAnswer::Yes)
            ShowLastOutput();
        // Both folders go whichever answer was given, and the return skips the launchers, so a
        // partial checkout is not kept.
        EmptyAndRemoveFolder(folder);
        EmptyAndRemoveFolder(groupFolder);
        return;
    }
    if (logic.temporary) {
        state_.AddRemoveAtExit(folder);
        state_.AddRemoveAtExit(groupFolder);
    } else {
        // The same folder may still be listed from an earlier temporary checkout. Without this, a
        // checkout meant to stay would be removed at exit.
        state_.ForgetRemoveAtExit(folder);
        state_.ForgetRemoveAtExit(groupFolder);
    }

    const EntryTable& table = view_->table();
    // Indexed by entry number, not by row, so the lookup in the loop holds whatever order the rows
    // are shown in.
    std::vector<bool> selected(table.size(), false);
    for (uint32_t e : view_->SelectedEntriesWithContents()) selected[e] = true;
    int made_count = 0;
    // Rows are taken in the order of the list, so the limit favours those at the top: with 25
    // matching files and a limit of 20, the last 5 get no launcher. A limit of 0 makes none.
    for (long row = 0; row < long(view_->rowCount()) && made_count < logic.maxIcons; ++row) {
        const uint32_t e = view_->EntryAt(row);
        const ListEntry& entry = table[e];
        if (entry.name.empty()) continue;  // a folder entry
        const std::string target = JoinCheckoutPath(folder, entry.path, entry.name);
        // The execute bit is read from the extracted file on disk, so this step has to come after
        // ExtractInto.
        if (!WantsLauncher(logic, entry.name, IsExecutableFile(target), selected[e])) continue;
        if (pf::CreateShortcut(target, groupFolder + "/" + entry.name + ".lnk", entry.name) != 0) {
            pf::Ask("Error creating link to: " + pf::VisibleText(entry.name), kAppTitle, PromptButtons::Ok, PromptIcon::Error);
            continue;
        }
        // Counts only launchers that were really made; a failed one does not use up the limit.
        ++made_count;
    }
}

// ---------------------------------------------------------------------------
// Install
// ---------------------------------------------------------------------------

void CMainFrame::RunInstall() {
    const std::string setup = view_->table().installerEntryName();
    if (setup.empty()) return;
    bool minimize;
    {
        InstallDialog dlg(this, setup);
        if (dlg.ShowModal() != wxID_OK) return;
        // Read while the dialog still exists, since its check box is destroyed with it at the end
        // of the block.
        minimize = dlg.minimize();
    }
    const std::string folder = pf::WithSlash(state_.folders.RunTempDir) + "ins";
    if (!EnsureExtractFolder(folder)) return;
    ExtractRun run = ExtractInto(folder, {"*"}, true, false, "Start extracting files to: " + folder + "\r\n",
                                 view_->table().totalPacked());
    CheckoutSummary(run);
    if (run.result != 0 || run.aborted) {
        if (pf::Ask("The installation has encountered some errors or has been aborted.\nDo you want to view the output "
                    "messages?",
                    "Error or Warnings", PromptButtons::YesNo, PromptIcon::Question) == PromptAnswer::Yes)
            ShowLastOutput();
        EmptyAndRemoveFolder(folder);
        return;
    }
    // Listed before the setup program starts, so the folder stays marked for removal even when the
    // start fails.
    state_.AddRemoveAtExit(folder);
    if (minimize) Iconize(true);
    const int r = StartSetupProgram(folder + "/" + setup, folder);
    // Has to be tested before the general failure below: kSetupNeedsWine is -1 and would also
    // satisfy r <= 32.
    if (r == kSetupNeedsWine) {
        if (minimize) Iconize(false);
        OfferExtractInstead(setup);
    } else if (r <= 32) {
        pf::Ask("Error executing setup or install program.", kAppTitle, PromptButtons::Ok, PromptIcon::Error);
    }
}

}  // namespace kx::app
