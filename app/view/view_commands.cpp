// The commands that open what the document holds: View/Run and View with
// Kestrix (one entry extracted into the view folder and opened), a
// double-click on a row, Run SFX, Unsign; the offer to put an edited viewed
// copy back into the archive; and dragging entries out of the list.
#include <wx/checkbox.h>
#include <wx/dnd.h>
#include <wx/filedlg.h>
#include <wx/panel.h>
#include <wx/sizer.h>
#include <wx/utils.h>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <sys/stat.h>

#include "app/shell/app_title.h"
#include "app/add_delete/add_delete_logic.h"
#include "app/window/command_table.h"
#include "app/checkout/empty_folder.h"
#include "app/window/main_frame.h"
#include "app/listing/pellam_view.h"
#include "app/checkout/setup_program.h"
#include "app/window/shown_names.h"
#include "app/view/start_program.h"
#include "app/operation/engine_call.h"
#include "app/view/drag_files.h"
#include "app/view/view_dialog.h"
#include "crypto/unsign.h"
#include "platform/folders.h"
#include "platform/prompter.h"
#include "platform/shortcuts.h"
#include "platform/special_folders.h"
#include "platform/visible_text.h"
#include "zip/entry_names.h"

namespace kx::app {

namespace fs = std::filesystem;
namespace pf = kx::platform;
using pf::PromptAnswer;
using pf::PromptButtons;
using pf::PromptIcon;

namespace {

bool MakeFolder(const std::string& folder) {
    return !folder.empty() && pf::MakeFolders(folder) != pf::FolderResult::Failed;
}

bool FileExists(const std::string& path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0;
}

}  // namespace

// ---------------------------------------------------------------------------
// Extracting into a folder of the program's own
// ---------------------------------------------------------------------------

CMainFrame::ExtractRun CMainFrame::ExtractInto(const std::string& folder, std::vector<std::string> patterns,
                                               bool keepFolders, bool askBeforeOverwrite,
                                               const std::string& startMessage, uint64_t progressTotal) {
    BeginUnzipOperation();
    zip::HostServices host = UnzipHostServices();
    UnzipCall call(state_.folders.RunTempDir, doc_.state().listPath, std::move(patterns), UnzipPrintToWindow, &host);
    call.options.keep_folders = keepFolders;
    call.options.overwrite_all = !askBeforeOverwrite;
    call.options.prompt_overwrite = askBeforeOverwrite;
    progressTotal_ = progressTotal;
    const std::string previousFolder = pf::CurrentFolder();
    pf::SetCurrentFolder(folder);
    UnzipPrintMessage(startMessage);
    zip::PrintWriteFailed = false;
    ExtractRun run;
    run.result = call.Run();
    run.aborted = zip::UnzipAbortFlag;
    run.writeFailed = zip::PrintWriteFailed;
    run.files = extractedCount_;
    run.bytes = extractedBytes_;
    pf::SetCurrentFolder(previousFolder);
    return run;
}

// ---------------------------------------------------------------------------
// View/Run, View with Kestrix, double-click
// ---------------------------------------------------------------------------

long CMainFrame::ViewRow() const {
    long row = view_->GetNextItem(-1, wxLIST_NEXT_ALL, wxLIST_STATE_SELECTED);
    return row < 0 ? 0 : row;
}

std::string CMainFrame::EntryPathOfRow(long row) const {
    if (row < 0 || size_t(row) >= view_->table().size()) return {};
    return EntryFullName(view_->table()[view_->EntryAt(row)]);
}

void CMainFrame::RunViewCommand(int mode) {
    if (doc_.state().docFlags & kDocZip) {
        if (view_->rowCount() == 0) return;
        const long row = ViewRow();
        ViewEntry(EntryPathOfRow(row), mode, view_->table()[view_->EntryAt(row)].packed);
    } else {
        ViewContent(mode, false);
    }
}

void CMainFrame::ActivateRow(long row, bool ctrlHeld) {
    RecomputeEnableState();
    if (state_.busy || row < 0) return;
    if (!(doc_.state().docFlags & kDocZip)) {
        if (words_.view & kViewView) ViewContent(ctrlHeld ? kViewWithKestrix : kViewAssociated, true);
        return;
    }
    const std::string entry = EntryPathOfRow(row);
    const uint64_t packed = size_t(row) < view_->table().size() ? view_->table()[view_->EntryAt(row)].packed : 0;
    if (ctrlHeld) ViewEntry(entry, kViewWithKestrix, packed);
    else if (view_->table().hasInstaller() && entry == view_->table().installerEntryName()) RunInstall();
    else ViewEntry(entry, kViewAssociated, packed);
}

void CMainFrame::ViewEntry(const std::string& entry, int mode, uint64_t packed) {
    if (const std::string refusal = DirectoryEntryRefusal(entry); !refusal.empty()) {
        pf::Ask(refusal, kAppTitle, PromptButtons::Ok, PromptIcon::Error);
        return;
    }
    const std::string fileName = entry.substr(entry.rfind('/') + 1);
    ViewFileDialogLogic choice(fileName, state_.settings.viewerArray);
    if (mode == kViewAsk) {
        ViewFileDialog dlg(this, choice);
        if (dlg.ShowModal() != wxID_OK) return;
        state_.settings.viewerArray = dlg.Accept();
    }
    const std::string folder = ViewFolderPath(state_.folders.RunTempDir);
    if (!MakeFolder(folder)) {
        pf::Ask("Cannot create temporary directory:\n" + (folder.empty() ? std::string("(NULL)") : folder),
                "Error Creating Temporary Directory", PromptButtons::Ok, PromptIcon::Error);
        return;
    }
    ExtractRun run = ExtractInto(folder, {EntryNamePattern(entry)}, false, false,
                                 "Start extracting file to: " + folder + "\r\n", packed);
    char summary[160];
    const bool ok = run.result == 0 && !run.aborted && !run.writeFailed;
    if (ok)
        std::snprintf(summary, sizeof summary, "Extracted %ld file, %ld bytes\n", long(run.files), long(run.bytes));
    else if (run.aborted)
        std::snprintf(summary, sizeof summary, "Operation aborted by  user.");
    else if (run.writeFailed)
        std::snprintf(summary, sizeof summary, "Write Error. Disk full?");
    else
        std::snprintf(summary, sizeof summary, "Extracted %ld file. Some error has occurred.\n", long(run.files));
    UnzipPrintMessage(summary);
    EndUnzipOperation("");
    if (!ok) {
        if (pf::Ask("Some errors has occured or action has been aborted.\nDo you want to view the output messages?",
                    "Error or Warnings", PromptButtons::YesNo, PromptIcon::Question) == PromptAnswer::Yes)
            ShowLastOutput();
        EmptyAndRemoveFolder(folder);
        return;
    }
    state_.AddRemoveAtExit(folder);
    const std::string file = folder + "/" + fileName;
    viewedCopies_.push_back(NoteViewedCopy(entry, file, doc_.state().listPath));
    StartViewed(file, folder, mode, choice);
}

// Only "Run it.", chosen in the View File dialog that names the file, runs
// it; every other way opens the copy by its type.
void CMainFrame::StartViewed(const std::string& file, const std::string& folder, int mode,
                             const ViewFileDialogLogic& choice) {
    const Settings& s = state_.settings;
    const bool run = mode == kViewAsk && choice.choice == 0 && choice.runsProgram();
    SetViewedCopyRunnable(file, run);
    if (mode == kViewWithKestrix)
        StartProgram(file, folder, state_.folders.ProgramFile, kStartWithProgram);
    else if (mode == kViewAsk && choice.choice == 1)
        StartProgram(file, folder, s.viewerArray.empty() ? std::string() : s.viewerArray.front(), kStartWithProgram);
    else if (run)
        StartProgram(file, folder, "", kStartAsProgram);
    else
        StartProgram(file, folder, s.g_defviewer, kStartWithAssociation);
}

void CMainFrame::ViewContent(int mode, bool fromDoubleClick) {
    const DocumentState& st = doc_.state();
    const std::string folder = ViewFolderPath(state_.folders.RunTempDir);
    if (!MakeFolder(folder)) {
        pf::Ask("Cannot create temporary directory:\n" + (folder.empty() ? std::string("(NULL)") : folder),
                "Error Creating Temporary Directory", PromptButtons::Ok, PromptIcon::Error);
        return;
    }
    const std::string name = st.currentFilePath.substr(st.currentFilePath.rfind('/') + 1);
    ViewFileDialogLogic choice(name, state_.settings.viewerArray);
    if (mode == kViewAsk && !fromDoubleClick) {
        ViewFileDialog dlg(this, choice);
        if (dlg.ShowModal() != wxID_OK) return;
        state_.settings.viewerArray = dlg.Accept();
    }
    state_.AddRemoveAtExit(folder);
    const std::string target = folder + "/" + name;
    std::error_code ec;
    fs::copy_file(st.listPath, target, fs::copy_options::overwrite_existing, ec);
    if (ec) {
        pf::Ask("Fail to create temporary file: " + pf::VisibleText(target), kAppTitle, PromptButtons::Ok, PromptIcon::Warning);
        return;
    }
    if (st.docFlags & kDocSignedAttrs) {
        crypto::SignatureInfo info;
        if (crypto::ReadSignedFile(st.currentFilePath, "", "", info) == 0) crypto::RestoreOriginalStamp(target, info);
    }
    StartViewed(target, folder, mode, choice);
}

// ---------------------------------------------------------------------------
// Edited viewed copies go back into the archive on request
// ---------------------------------------------------------------------------

void CMainFrame::OfferViewedUpdates() {
    if (offeringUpdates_ || state_.busy || !(doc_.state().docFlags & kDocZip)) return;
    offeringUpdates_ = true;
    for (ViewedCopy& copy : viewedCopies_) {
        if (copy.archive != doc_.state().listPath || !ViewedCopyChanged(copy)) continue;
        const std::string path = copy.path;
        copy = NoteViewedCopy(copy.entry, path, copy.archive);  // asked once per change
        if (pf::Ask("The file " + pf::VisibleText(copy.entry) + " has been changed since it was opened for viewing.\n"
                    "Do you want to update it in the archive?",
                    kAppTitle, PromptButtons::YesNo, PromptIcon::Question) != PromptAnswer::Yes)
            continue;
        // Staged under the entry's own folders, so that it replaces the entry.
        const std::string stage = pf::WithSlash(state_.folders.RunTempDir) + "UPD/";
        std::error_code ec;
        fs::create_directories(fs::path(stage + copy.entry).parent_path(), ec);
        fs::copy_file(path, stage + copy.entry, fs::copy_options::overwrite_existing, ec);
        if (!ec) {
            AddChoices choices = InitialAddChoices(state_.settings);
            choices.folder = stage;
            choices.action = kAddReplace;
            choices.pathOption = kStoreRelativePath;
            choices.includeSubfolders = false;
            AddNames(choices, {copy.entry}, false, false);
        }
        EmptyAndRemoveFolder(stage.substr(0, stage.size() - 1));
    }
    offeringUpdates_ = false;
}

// ---------------------------------------------------------------------------
// Run SFX and Unsign
// ---------------------------------------------------------------------------

void CMainFrame::RunSfx() {
    const DocumentState& st = doc_.state();
    // "-q" is for a signature block of a kind no signed file carries, so
    // the self-extractor always starts without parameters.
    const std::string parameters;
    // The document is a program from outside: name it and let the user decide.
    if (pf::Ask("Run this program?\n" + pf::VisibleText(st.currentFilePath) +
                    "\n\nRun only programs from a source you trust.",
                "Run SFX", PromptButtons::YesNo, PromptIcon::Warning, PromptAnswer::No) != PromptAnswer::Yes)
        return;
    struct stat info;
    const bool native = ::stat(st.currentFilePath.c_str(), &info) == 0 && (info.st_mode & S_IXUSR);
    if (native) {
        StartProgram(parameters, "", st.currentFilePath, kStartWithProgram);
        return;
    }
    const int r = StartWindowsProgram(st.currentFilePath, parameters, "");
    if (r == kSetupNeedsWine) {
        OfferExtractInstead(st.currentFilePath);
        return;
    }
    if (r <= 32) {
        pf::Prompt p;
        p.text = StartProgramFailureText(r);
        p.title = kAppTitle;
        p.icon = PromptIcon::Error;
        pf::CurrentPrompter().Ask(p);
    }
}

void CMainFrame::OfferExtractInstead(const std::string& program) {
    if (pf::Ask(NeedsWineQuestion(program.substr(program.rfind('/') + 1)), kAppTitle, PromptButtons::YesNo,
                PromptIcon::Warning) == PromptAnswer::Yes &&
        (doc_.state().docFlags & kDocZip))
        RunExtract();
}

std::optional<CMainFrame::UnsignChoice> CMainFrame::AskUnsignTarget() {
    const DocumentState& st = doc_.state();
    std::string proposed = RecordedOriginalName(st.currentFilePath);
    if (proposed.empty() && st.verified) proposed = OriginalFileName(st.verification.info.original_name);
    const std::vector<std::string> pairs = UnsignFilterPairs(proposed);
    wxString filter;
    for (size_t i = 0; i < pairs.size(); ++i) filter += (i ? "|" : "") + wxString::FromUTF8(pairs[i]);
    // The name comes from the signed file: shown visible, saved as it is
    // unless the user changes it.
    ShownNames shown;
    wxFileDialog dlg(this, "Save unsigned file as...", wxString::FromUTF8(state_.settings.DefRecoverDir),
                     shown.Show(proposed), filter, wxFD_SAVE | wxFD_OVERWRITE_PROMPT);
    dlg.SetExtraControlCreator([](wxWindow* parent) -> wxWindow* {
        auto* panel = new wxPanel(parent);
        auto* sizer = new wxBoxSizer(wxHORIZONTAL);
        sizer->Add(new wxCheckBox(panel, 1001, "View or run unsigned file"), 0, wxRIGHT, 12);
        sizer->Add(new wxCheckBox(panel, 1002, "Create shortcut for unsigned file"), 0);
        // Sized to both boxes: the file dialog gives the panel its best size.
        panel->SetSizerAndFit(sizer);
        return panel;
    });
    if (dlg.ShowModal() != wxID_OK) return std::nullopt;
    UnsignChoice c;
    c.target = (std::filesystem::path(dlg.GetPath().utf8_string()).parent_path() / shown.Read(dlg.GetFilename())).string();
    if (wxWindow* extra = dlg.GetExtraControl()) {
        if (auto* b = dynamic_cast<wxCheckBox*>(extra->FindWindow(1001))) c.viewAfter = b->GetValue();
        if (auto* b = dynamic_cast<wxCheckBox*>(extra->FindWindow(1002))) c.shortcut = b->GetValue();
    }
    return c;
}

void CMainFrame::RunUnsignCommand() {
    const DocumentState& st = doc_.state();
    const std::string previousFolder = pf::CurrentFolder();
    std::optional<UnsignChoice> choice = chooseUnsignTarget ? chooseUnsignTarget() : AskUnsignTarget();
    pf::SetCurrentFolder(previousFolder);
    if (!choice) return;
    const std::string& target = choice->target;
    state_.settings.DefRecoverDir = fs::path(target).parent_path().string();

    state_.busy = true;
    RunIdlePass();
    SetStatusPane(2, "Unsigning...");
    zip::UnzipAbortFlag = false;
    zip::ZipAbortFlag = false;
    unsignAbort_ = false;
    operationUpdates_.Start();
    crypto::DigestProgress progress;
    progress.abort = &unsignAbort_;
    progress.report = [this](uint64_t done, uint64_t total) {
        if (zip::UnzipAbortFlag) unsignAbort_ = true;
        operationUpdates_.NotePercent(total ? int(done * 100 / total) : 100);
        operationUpdates_.Tick();
    };
    // A signed file that was encrypted is open decrypted: its original is
    // already split off into the listed copy, with the trailer's record.
    const bool splitOff = st.listPath != st.currentFilePath && st.verified && FileExists(st.listPath);
    const int r = splitOff ? crypto::CopyOriginal(st.listPath, st.verification.info, target, progress)
                           : crypto::UnsignFile(st.currentFilePath, target, progress);
    state_.busy = false;
    RunIdlePass();
    SetStatusPane(1, "");
    SetStatusPane(2, "");

    if (r == crypto::kUnsignCannotWrite || (r < 0 && r != crypto::kUnsignAborted)) {
        pf::Ask("Fail to create file:" + pf::VisibleText(target), kAppTitle, PromptButtons::Ok, PromptIcon::Warning);
        return;
    }
    if (r == crypto::kUnsignAborted) {
        SetStatusPane(0, "Operation Aborted");
        return;
    }
    if (r & crypto::kUnsignTimesNotRestored)
        pf::Ask("Fail to set file times of the recovered file.The recovered file may not have the same file times as "
                "the original file signed.",
                kAppTitle, PromptButtons::Ok, PromptIcon::Warning);
    if (r & crypto::kUnsignAttributesNotRestored)
        pf::Ask("Fail to set attributs of the recovered file.The recovered file may not have the same attributes as "
                "the original file signed.",
                kAppTitle, PromptButtons::Ok, PromptIcon::Warning);
    if (choice->shortcut) {
        const std::string desktop = pf::SpecialFolderPath(pf::SpecialFolder::Desktop);
        if (desktop.empty() || !fs::is_directory(desktop)) {
            pf::Ask("Cannot create shortcut for file: " + pf::VisibleText(target) + ".\nSystem desktop folder not found.", kAppTitle,
                    PromptButtons::Ok, PromptIcon::Error);
            return;
        }
        std::string title = fs::path(target).filename().string();
        const std::string link = FreeShortcutPath(desktop, title, FileExists);
        if (pf::CreateShortcut(target, link, title) != 0)
            pf::Ask("Error creating shortcut for file: " + pf::VisibleText(target), kAppTitle, PromptButtons::Ok, PromptIcon::Error);
    }
    if (choice->viewAfter) StartProgram(target, state_.settings.DefRecoverDir, state_.settings.g_defviewer, kStartWithAssociation);
}

// ---------------------------------------------------------------------------
// Dragging entries out
// ---------------------------------------------------------------------------

std::vector<std::string> CMainFrame::ExtractForDrag() {
    std::vector<std::string> names, out;
    uint64_t packed = 0;
    const EntryTable& table = view_->table();
    for (uint32_t e : view_->SelectedEntries()) {
        names.push_back(EntryFullName(table[e]));
        packed += table[e].packed;
    }
    names = TopmostNames(names);
    if (names.empty() || state_.busy) return out;
    // A folder of its own per drag, so that nothing of an earlier drag goes along.
    const std::string folder = DragFolderPrefix() + std::to_string(++dragCount_);
    if (!MakeFolder(folder)) return out;
    state_.AddRemoveAtExit(folder);
    std::vector<std::string> patterns;
    for (const std::string& n : names) patterns.push_back(EntryNamePattern(n) + (n.back() == '/' ? "*" : ""));
    ExtractRun run = ExtractInto(folder, patterns, true, false, "Start extracting files to: " + folder + "\r\n", packed);
    char summary[96];
    std::snprintf(summary, sizeof summary, "Extracted %ld files, %ld bytes\n", long(run.files), long(run.bytes));
    EndUnzipOperation(run.result == 0 && !run.aborted ? summary : "Operation aborted by  user.");
    if (run.aborted) return out;
    // Each selected entry is offered under the name the reader wrote it with:
    // a file, or a folder with what it holds.
    for (const std::string& n : names) {
        std::string path = folder + "/" + zip::ExtractedPath(n);
        if (path.back() == '/') path.pop_back();
        if (FileExists(path) && std::find(out.begin(), out.end(), path) == out.end()) out.push_back(path);
    }
    return out;
}

std::string CMainFrame::DragFolderPrefix() const { return pf::WithSlash(state_.folders.RunTempDir) + "DRG"; }

bool CMainFrame::IsDragCopy(const std::string& path) const {
    const std::string prefix = DragFolderPrefix();
    return path.compare(0, prefix.size(), prefix) == 0;
}

void CMainFrame::BeginDragOut() {
    std::vector<std::string> files = ExtractForDrag();
    if (files.empty()) return;
    UriListData data(files);
    wxDropSource source(data, view_);
    source.DoDragDrop(wxDrag_CopyOnly);
}

}  // namespace kx::app
