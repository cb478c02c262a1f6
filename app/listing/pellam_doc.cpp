/*
 * Takes a document from the open request to a filled list. OpenDocument records the path and posts
 * the load; OnDeferredLoad picks the path up from state_, and LoadDocument then locks, verifies
 * and lists the file in that order. The stages share state_: docFlags gathers what they find out,
 * while listing and loading mark the busy spells in which events are still handled. NewArchive
 * goes round this chain, since there is no file to read yet.
 */
#include "app/listing/pellam_doc.h"

#include <wx/checkbox.h>
#include <wx/filedlg.h>

#include <ctime>
#include <filesystem>
#include <sys/stat.h>

#include "app/window/doc_flags.h"
#include "app/window/file_filters.h"
#include "app/window/message_pump.h"
#include "app/operation/last_output_logic.h"
#include "app/listing/archive_shape.h"
#include "app/listing/listing_progress.h"
#include "app/listing/pellam_view.h"
#include "app/shell/settings.h"
#include "app/operation/engine_call.h"
#include "net/id_submission.h"
#include "platform/file_times.h"
#include "platform/prompter.h"
#include "platform/visible_text.h"
#include "zip/replace_journal.h"

namespace kx::app {

namespace fs = std::filesystem;
using platform::PromptButtons;
using platform::PromptIcon;

// stat follows symbolic links and accepts folders, so a folder counts as existing and a dangling
// link as missing.
bool CPellamDoc::FileExists(const std::string& path) {
    struct stat st;
    return !path.empty() && ::stat(path.c_str(), &st) == 0;
}

// The current path is replaced only after MayOpenDocument has agreed, so a refusal leaves the
// shown document's path alone. Whether the file exists is not asked here but in OnDeferredLoad.
bool CPellamDoc::OpenDocument(const std::string& requestedPath) {
    window_.RefreshTitle();
    std::string path = NormaliseOpenPath(requestedPath);
    if (path.empty()) return false;
    NotePendingZipFolder(state_, path);
    if (!MayOpenDocument(state_, path, window_.OperationRunning(), saveAs)) return false;
    window_.AddRecentFile(path);
    state_.currentFilePath = path;
    window_.RefreshTitle();
    window_.PostDeferredLoad();
    return true;
}

void CPellamDoc::OnDeferredLoad() {
    // A copy, because LoadDocument takes a reference and handles events while it works; tied to
    // the field, its path would change if the field did.
    const std::string path = state_.currentFilePath;
    if (!FileExists(path)) {
        platform::Ask(FileNotFoundMessage(path), "Cannot Open File", PromptButtons::Ok, PromptIcon::Warning);
        return;
    }
    // Set and cleared around the call, so that LoadDocument can return early from an aborted wait
    // without touching the flag.
    state_.loading = true;
    window_.RefreshEnableState();
    LoadDocument(path);
    state_.loading = false;
    window_.RefreshEnableState();
}

void ShowArchiveRecovery(const std::string& text) {
    platform::Ask(platform::VisibleLines(text), "Archive Update Cut Short", PromptButtons::Ok, PromptIcon::Warning);
}

bool CPellamDoc::LockForLoading(const std::string& path, zip::ArchiveLock& lock) {
    state_.listing = true;  // only Abort is enabled while it waits
    // Both flags are cleared before the wait starts, or an abort or close left from an earlier
    // operation could end this one.
    state_.closeRequested = false;
    zip::UnzipAbortFlag = false;
    window_.RefreshEnableState();
    zip::LockWait wait;
    wait.abort = &zip::UnzipAbortFlag;
    bool waited = false;
    wait.waiting = [this, &waited](const std::string& text) {
        waited = true;
        window_.ReportArchiveWait(text);
    };
    // An update of the file cut short is put right before it is read at all.
    const auto locked = zip::LockArchiveForReading(lock, path, wait, [](const zip::Recovery& recovery) {
        ShowArchiveRecovery(recovery.message);
    });
    state_.listing = false;
    window_.RefreshEnableState();
    // Blanked only if a wait text was put up, and before the abort text below, which goes to the
    // same pane.
    if (waited) window_.SetStatusText(StatusPaneId::Message, "");
    if (locked != zip::ArchiveLock::Result::kAborted) return true;
    window_.SetStatusText(StatusPaneId::Message, "Opening was " + lock.why() + ".");
    // Left to CloseLater, because LoadDocument and OnDeferredLoad are still on the stack and the
    // latter uses window_ again.
    if (state_.closeRequested) window_.CloseLater();
    return false;
}

// Clears what the previous file left, then works through lock, verification and listing. The lock
// is a local of this function so that it spans both readings of the file.
void CPellamDoc::LoadDocument(const std::string& path) {
    // Assigned, not or-ed: this drops the previous file's flags, and the later steps build on the
    // value set here.
    state_.docFlags = HasExtension(path, ".exe") ? uint32_t(kDocExe) : 0u;
    state_.unsavedChanges = false;
    state_.verified = false;
    window_.listView().Reset();
    window_.SetStatusText(StatusPaneId::Message, "");  // the previous file's result is gone
    // Verification and listing read the file under its shared lock, so
    // another program's update of it is waited for and never half seen.
    // A file that cannot be locked is read as it is; its reading says why.
    zip::ArchiveLock lock;
    // After an aborted wait the list stays empty and verified stays false, while currentFilePath
    // already names the new file.
    if (!LockForLoading(path, lock)) return;
    settings_.DefInputDir = fs::path(path).parent_path().string();
    WriteDefInputDir(settings_.DefInputDir);

    window_.ShowVerifying(path);
    crypto::VerifyContext context;
    context.temp_folder = runTempDir_;
    context.sig_folder = settings_.SigFolder;
    context.encounter_file = settings_.EncounterRecFile;
    window_.BeginVerification(context);
    const crypto::OpenResult verified = crypto::VerifyOnOpen(path, context);
    // A revocation learned once is always shown; the server is asked only
    // when the user allows it, since the question sends the signer's ID out.
    net::HttpHooks hooks;
    hooks.pump = PumpPendingMessages;
    // The && keeps a file without a good signature from reaching the ID server check at all. The
    // pump hook lets the window handle events during the question.
    const bool revoked = crypto::GoodSignature(verified.outcome.result) &&
                         net::RevokedAtIdServer(verified.outcome.id, hooks);
    window_.EndVerification();
    state_.verification = verified.outcome;
    // Set after the outcome is copied, since that assignment replaces the whole record.
    state_.verification.revoked = revoked;
    state_.verified = true;
    // Points into state_, which outlives this call, and not at the local result.
    window_.ShowVerification(&state_.verification);

    // The outcome names the path to list, which need not be currentFilePath. It is stored even
    // when nothing is listed now, because RelistArchive reads it from state_.
    const OpenOutcome outcome = VerifiedFileOutcome(verified);
    if (!verified.cancelled) state_.docFlags |= kDocLoaded;
    state_.docFlags |= outcome.docFlags;
    state_.listPath = outcome.listPath;
    if (outcome.list) ListArchive(state_.listPath);
}

int CPellamDoc::ListArchive(const std::string& path) { return RunListing(path, true); }

// Unlike a first listing, a relist that fails drops kDocZip but neither marks the archive damaged
// nor falls back to the single row, and it leaves the keyboard focus where it is.
int CPellamDoc::RelistArchive() { return RunListing(state_.listPath, false); }

// Collects the listing's messages: a damaged archive keeps the rows that
// could be read, and its errors are what View Last Output then shows.
static LastOutputText* g_listingMessages = nullptr;

// A plain function cannot capture, so it finds its buffer through g_listingMessages and drops the
// text when that is null. The length given is used; a closing zero is not relied on.
static int ListingPrint(void*, unsigned length, char* text) {
    if (g_listingMessages) g_listingMessages->Append(std::string_view(text, length));
    return 0;
}

// The engine calls back for each entry, which advances the progress count and adds a row to the
// view; its result and the number of rows then decide between an archive and a single file. Events
// are handled during the run, so the user can press Abort or ask to close, and a close is answered
// only at the end.
int CPellamDoc::RunListing(const std::string& path, bool firstListing) {
    CPellamView* view = &window_.listView();
    state_.listing = true;  // busy: only Abort is enabled until the last row
    state_.closeRequested = false;
    zip::UnzipAbortFlag = false;
    window_.RefreshEnableState();
    window_.SetStatusText(StatusPaneId::Activity, "Listing File Contents....");
    // Read ahead of the listing for two uses: the stated number of entries feeds the percentage,
    // and looksLikeZip later tells a damaged archive from a file of another kind.
    const ArchiveShape shape = ReadArchiveShape(path);
    // The count replaces the activity once entries come; the message pane
    // keeps what it says (an operation's result, a removed file).
    ListingProgress progress(
        [this](const std::string& count, const std::string& percent) {
            window_.SetStatusText(StatusPaneId::Activity, count);
            window_.SetStatusText(StatusPaneId::Percent, percent);
        },
        shape.statedEntries);

    // Reset removes the columns and leaves archive mode, so ShowArchiveColumns has to follow it
    // before the first entry arrives.
    view->Reset();
    view->ShowArchiveColumns();
    PumpPendingMessages();
    // LoadDocument and RelistArchive reach this with a reference to listPath itself, so this can
    // be a self-assignment, which std::string permits.
    state_.listPath = path;

    zip::HostServices host;
    bool waited = false;
    host.ReportArchiveWait = [this, &waited](const std::string& text) {
        waited = true;
        window_.ReportArchiveWait(text);
    };
    // The full year: the two-digit form of AddListEntry shows 2107 as 2007.
    host.AddListEntryDetails = [view, &progress](const zip::ListedEntry& e) {
        progress.Listed();
        // Bit 0 of the flags marks an encrypted entry, as in the ZIP format's general purpose
        // bits.
        view->AddListEntry(e.name, e.size, e.compressed_size, e.month, e.day, e.year, e.hour, e.minute,
                           (e.flags & 1) != 0);
    };
    LastOutputText messages;
    g_listingMessages = &messages;
    UnzipCall call(runTempDir_, path, {"*"}, ListingPrint, &host);
    call.options.list = 2;
    call.options.keep_folders = 1;
    int result = call.Run();
    // Taken back while messages still exists; the pointer would otherwise outlive the local it
    // points to.
    g_listingMessages = nullptr;
    view->FinishListing();

    // Warnings and repaired damage still list rows worth showing.
    // An archive with no entries lists with a warning: it is still a ZIP
    // archive that Add can fill, not a file of another kind.
    const bool rowsListed = view->rowCount() > 0;
    // An error with 12 rows listed still counts as readable; the same error with no rows does not.
    const bool readable = result == zip::kUnzipOk || result == zip::kUnzipWarning ||
                          (rowsListed && result == zip::kUnzipError);
    if (readable) {
        state_.docFlags |= kDocZip;
        state_.docFlags &= ~uint32_t(kDocNewArchive);
        // A relist of a document without kDocPlain keeps the statistics it had, and so does a
        // listing that ended with a warning or an error.
        if (result == zip::kUnzipOk && (firstListing || (state_.docFlags & kDocPlain))) {
            const EntryTable& t = view->table();
            state_.statistics = {t.size(), t.totalPacked(), t.totalSize()};
        }
        if (result != zip::kUnzipOk) window_.KeepListingMessages(messages);
    } else {
        state_.docFlags &= ~uint32_t(kDocZip);
        if (firstListing) {
            // Not called "neither a ZIP file": Test, with View Last Output, says what is wrong.
            if (shape.looksLikeZip()) {
                // Set before ShowSingleFile, which picks its note by this flag.
                state_.docFlags |= kDocDamaged;
                window_.KeepListingMessages(messages);
            }
            ShowSingleFile();
            if (state_.docFlags & kDocDamaged)
                window_.SetStatusText(StatusPaneId::Message, "The ZIP archive is damaged: Test (Ctrl+T) tells what is wrong.");
        }
    }

    // Only the wait text should go. Without kDocZip the pane may hold the damage message written
    // just above, so it is left alone.
    if (waited && (state_.docFlags & kDocZip)) window_.SetStatusText(StatusPaneId::Message, "");
    window_.SetStatusText(StatusPaneId::Activity, "");
    window_.SetStatusText(StatusPaneId::Percent, "");
    state_.listing = false;
    window_.RefreshEnableState();
    if (firstListing) view->FocusFirstRow();
    if (state_.closeRequested) window_.CloseLater();
    return result;
}

static constexpr const char* kDamagedNote = "A damaged ZIP archive: use Test.";

// Fills the row from one of two sources. With both signature flags set, name, size and date come
// from the signature's record of the original file; otherwise they come from the current path and
// the file on disk.
void CPellamDoc::ShowSingleFile() {
    SingleFileRow row;
    const bool signedAttrs = (state_.docFlags & kDocSigned) && (state_.docFlags & kDocSignedAttrs);
    row.caption = signedAttrs ? "Original File Signed" : "The Current Open File";
    if (signedAttrs) {
        // The original as its signature recorded it.
        const crypto::SignatureInfo& info = state_.verification.info;
        row.name = info.original_name;
        row.size = std::to_string(static_cast<long long>(info.original_length));
        const int64_t written = platform::UnixFromFileTime({info.write_low, info.write_high});
        // A time of 1970 or earlier, zero included, leaves the date cell empty.
        if (written > 0) {
            const std::time_t t = std::time_t(written);
            char date[32];
            std::tm tm{};
            localtime_r(&t, &tm);
            // With a four-digit year this makes 16 characters, such as "2026-12-31 23:59", and
            // fits the buffer.
            std::strftime(date, sizeof date, "%Y-%m-%d %H:%M", &tm);
            row.date = date;
        }
        row.note = (state_.docFlags & kDocDamaged) ? kDamagedNote : "A signed non-zip file.";
        window_.listView().ShowSingleFileRow(row);
        return;
    }
    const std::string& p = state_.currentFilePath;
    // Splits at the last slash: "/data/in/x.bin" gives the name "x.bin" and the path "/data/in".
    // Without a slash the whole text is the name and the path is empty.
    size_t slash = p.rfind('/');
    row.name = slash == std::string::npos ? p : p.substr(slash + 1);
    row.path = slash == std::string::npos ? std::string() : p.substr(0, slash);
    struct stat st;
    if (::stat(p.c_str(), &st) == 0) {
        row.size = std::to_string(static_cast<long long>(st.st_size));
        char date[32];
        std::tm tm{};
        localtime_r(&st.st_mtime, &tm);
        std::strftime(date, sizeof date, "%Y-%m-%d %H:%M", &tm);
        row.date = date;
    } else {
        row.size = row.date = "(N/A)";
    }
    // Damage is tested first, so a damaged archive that is also signed gets the advice to use
    // Test.
    row.note = (state_.docFlags & kDocDamaged)  ? kDamagedNote
               : (state_.docFlags & kDocSigned) ? "Signed but the original file cannot be recovered."
                                                : "Neither a ZIP file nor a signed file.";
    window_.listView().ShowSingleFileRow(row);
}

std::optional<CPellamDoc::NewArchiveChoice> CPellamDoc::AskNewArchiveName() {
    // The dialog has no overwrite prompt, because NewArchive itself turns down a name already
    // taken.
    wxFileDialog dlg(window_.dialogParent(), "New ZIP Archive", wxString::FromUTF8(settings_.DefFileNewDir), "",
                     CaseInsensitiveFilters("ZIP Archives (*.zip)|*.zip|All Files (*.*)|*"), wxFD_SAVE);
    dlg.SetExtraControlCreator([](wxWindow* parent) -> wxWindow* {
        return new wxCheckBox(parent, wxID_ANY, "Add Files to the New Archive");
    });
    if (dlg.ShowModal() != wxID_OK) return std::nullopt;
    NewArchiveChoice choice;
    choice.name = dlg.GetPath().utf8_string();
    // Read while the dialog still exists, since the box is its child. If there is no such control
    // the cast gives null and addFiles stays false.
    if (auto* box = dynamic_cast<wxCheckBox*>(dlg.GetExtraControl())) choice.addFiles = box->GetValue();
    return choice;
}

// Creates no file: it sets up an empty document under the chosen name, and kDocNewArchive stays
// until a listing finds a readable archive there. It asks again until the name is free or the user
// cancels, and the current document is untouched up to then.
void CPellamDoc::NewArchive() {
    if (!MayCreateNewArchive(state_, saveAs)) return;
    for (;;) {
        std::optional<NewArchiveChoice> choice = chooseNewArchive ? chooseNewArchive() : AskNewArchiveName();
        if (!choice) return;
        const bool addFiles = choice->addFiles;
        std::string name = choice->name;
        // "backup" becomes "backup.zip", while "backup.dat" keeps its own extension.
        if (!HasExtension(name, ".zip") && fs::path(name).extension().empty()) name += ".zip";
        // Stored before the check below, so that after a refused name the dialog opens again in
        // the folder just chosen.
        settings_.DefFileNewDir = fs::path(name).parent_path().string();
        if (FileExists(name)) {
            platform::Ask("File: " + platform::VisibleText(name) + "\nalready exist. Please specify a different file name.",
                          "File already exist.", PromptButtons::Ok, PromptIcon::Warning);
            continue;
        }
        std::error_code ec;
        // The error_code form does not throw, so a work file that is absent or cannot be removed
        // does not stop the command.
        fs::remove(fs::path(runTempDir_) / "cert.tmp", ec);
        fs::remove(fs::path(runTempDir_) / "orig.tmp", ec);
        state_.verified = false;
        window_.ShowVerification(nullptr);
        state_.unsavedChanges = false;
        // kDocPlain also lets the relist after an Add fill in the statistics, as that listing is
        // not a first one.
        state_.docFlags = kDocLoaded | kDocNewArchive | kDocPlain;
        window_.listView().Reset();
        window_.SetStatusText(StatusPaneId::Message, "");
        window_.listView().ShowArchiveColumns();
        state_.currentFilePath = name;
        state_.listPath = name;
        window_.RefreshTitle();
        // Comes last, when the name, the flags and the empty columns are in place for Add to work
        // with.
        if (addFiles && addToNewArchive) addToNewArchive();
        return;
    }
}

}  // namespace kx::app
