/*
 * Decides what a requested path means, what a load should list, and whether unsaved changes may be
 * left behind. The functions work on a DocumentState that the caller owns, and loading itself
 * happens elsewhere: an OpenOutcome only describes it. A reload is recognised by comparing path
 * strings exactly, so the requested path must be normalised in the same way as the current one.
 * The questions about unsaved changes share one helper, which reads and clears `unsavedChanges`; a
 * true result means that the caller may go on.
 */
#include "app/listing/doc_open.h"

#include <filesystem>
#include <strings.h>

#include "app/shell/app_title.h"
#include "app/window/doc_flags.h"
#include "platform/prompter.h"
#include "platform/shortcuts.h"
#include "platform/visible_text.h"

namespace kx::app {

using platform::PromptAnswer;
using platform::PromptButtons;
using platform::PromptIcon;

namespace {

constexpr size_t kPathLimit = 260;

// A fragment of a sentence: the application's name goes before its leading space, and the text
// after it must continue from "the changes".
const std::string kCannotModify = std::string(" cannot modify a signed or encrypted file, the changes ");
const std::string kKeepChanges =
    "If you want to keep the changes, you must save the current document under a different name ";

// Yes runs Save As and goes on only when the changes were saved; No drops
// them; Cancel (or closing the box) stops.
bool ResolveUnsaved(DocumentState& doc, const std::string& text, const std::string& title, const SaveAsHook& saveAs) {
    // The answer decides both the return value and the state of `doc`. A true result leaves
    // `unsavedChanges` false, so a second check in the same action does not ask again.
    PromptAnswer a = platform::Ask(text, title, PromptButtons::YesNoCancel, PromptIcon::Question);
    if (a == PromptAnswer::Yes) {
        // The hook returns nothing, so success is read from the flag afterwards. If the user backs
        // out of Save As, or the hook is empty, the flag is still set and the caller stops.
        if (saveAs) saveAs();
        return !doc.unsavedChanges;
    }
    if (a == PromptAnswer::No) {
        doc.unsavedChanges = false;
        return true;
    }
    return false;
}

}  // namespace

// The length test comes first because the subtraction would wrap round for a path shorter than
// `ext`. Comparing a counted number of characters also suits string views, which need not end in a
// null.
bool HasExtension(std::string_view path, std::string_view ext) {
    return path.size() >= ext.size() && strncasecmp(path.data() + path.size() - ext.size(), ext.data(), ext.size()) == 0;
}

// The order of the cuts matters: the leading quote goes first, or the search for the closing quote
// would find it and leave nothing. For example, "/tmp/a.zip" in quotes followed by more text
// becomes /tmp/a.zip. Without a closing quote, find gives npos and the whole text stays.
std::string NormaliseOpenPath(std::string_view requested) {
    if (!requested.empty() && requested.front() == '"') requested.remove_prefix(1);
    requested = requested.substr(0, kPathLimit);
    requested = requested.substr(0, requested.find('"'));
    if (requested.empty()) return {};
    std::error_code ec;
    // The error_code form reports failure instead of throwing; the requested text is then used as
    // it stands. Normalising is purely lexical, so "/a/../b.zip" becomes "/b.zip" without looking
    // at the disk.
    std::filesystem::path full = std::filesystem::absolute(std::filesystem::path(requested), ec);
    std::string path = ec ? std::string(requested) : full.lexically_normal().string();
    std::string target;
    // A shortcut that cannot be resolved falls through and is opened as a file itself. A resolved
    // target is returned as given, without a second normalising or resolving.
    if (platform::IsShortcutPath(path) && platform::ResolveShortcut(path, target)) return target;
    return path;
}

OpenOutcome PlainFileOutcome(const std::string& path) {
    OpenOutcome outcome;
    outcome.docFlags = kDocPlain;
    outcome.listPath = path;
    return outcome;
}

OpenOutcome VerifiedFileOutcome(const crypto::OpenResult& r) {
    OpenOutcome outcome;
    outcome.listPath = r.load_path;
    // The flags stay 0 here, since nothing was established about the file. `listPath` is already
    // set, so callers must test `list` before using it.
    if (r.cancelled || r.stop_listing) {
        outcome.list = false;
        return outcome;
    }
    const crypto::VerifyOutcome& v = r.outcome;
    // Signed and decrypted are independent and can both be set. The attribute and certified bits
    // are added only under a good signature, so they never appear without kDocSigned.
    if (crypto::GoodSignature(v.read_result)) {
        outcome.docFlags |= kDocSigned;
        if (v.info.status_flags & crypto::kStatusOriginalWritten) outcome.docFlags |= kDocSignedAttrs;
        if (v.evidence.certified) outcome.docFlags |= kDocCertified;
    }
    // Plain is what remains when the file was neither decrypted nor found to have a good
    // signature, so kDocPlain excludes both of those bits.
    if (v.decrypted) outcome.docFlags |= kDocDecrypted;
    else if (!crypto::GoodSignature(v.read_result)) outcome.docFlags |= kDocPlain;
    return outcome;
}

void NotePendingZipFolder(DocumentState& doc, const std::string& path) {
    if (!HasExtension(path, ".zip") && !HasExtension(path, ".kxe")) return;
    std::string folder = std::filesystem::path(path).parent_path().string();
    // The root folder already ends in "/", so "/a.zip" gives "/" and not "//". The one fixed form
    // is what lets the comparison below find duplicates.
    if (folder.empty() || folder.back() != '/') folder += '/';
    for (const std::string& f : doc.pendingZipFolders)
        if (f == folder) return;
    doc.pendingZipFolders.push_back(folder);
}

bool MayOpenDocument(DocumentState& doc, const std::string& path, bool busy, const SaveAsHook& saveAs) {
    // Busy is tested before unsaved changes, so Save As cannot be started from here while an
    // operation runs.
    if (busy) {
        platform::Ask("Cannot open another file while I am busy working.", kAppTitle, PromptButtons::Ok,
                      PromptIcon::Warning);
        return false;
    }
    if (!doc.unsavedChanges) return true;
    const std::string app = kAppTitle;
    // Paths are case-sensitive here: only the identical path is a reload.
    if (path == doc.currentFilePath) {
        return ResolveUnsaved(
            doc,
            "File: " + platform::VisibleText(doc.currentFilePath) + "\nis already opened and changed. However, since " + app + kCannotModify +
                "have not been automatically written back into this file. If you reload this file now, "
                "you will lose all the changes you have made. " + kKeepChanges + "before reloading the file. "
                "\n\nDo you want to save the current document before reloading\n" + platform::VisibleText(doc.currentFilePath) +
                "?\n(Answering \"No\" will reload the file and abandon all the changes you have made.)",
            "Save changes before reloading the original file?", saveAs);
    }
    return ResolveUnsaved(
        doc,
        "The current document: " + platform::VisibleText(doc.currentFilePath) + "\nhas been modified but not saved. Since " + app +
            kCannotModify + "cannot be automatically saved back into this file. If you open another file now, "
            "all the changes you have made will be lost. " + kKeepChanges + "before opening another file. "
            "\n\nDo you want to save the current document before opening\n" + platform::VisibleText(path) +
            "?\n(Answering \"No\" will open the new file and abandon all the changes you have made.)",
        "Save changes before opening another file?", saveAs);
}

// The opening New ZIP Archive and closing share.
static std::string ModifiedDocumentText(const DocumentState& doc) {
    return "The current document has been modified but not saved. Since " + std::string(kAppTitle) + kCannotModify +
           "cannot be automatically saved back into the original file:\n" + platform::VisibleText(doc.currentFilePath) +
           "\nIf you want to keep the current modified document, you must save it under a different name. ";
}

bool MayCreateNewArchive(DocumentState& doc, const SaveAsHook& saveAs) {
    if (!doc.unsavedChanges) return true;
    return ResolveUnsaved(doc,
                          ModifiedDocumentText(doc) +
                              "\n\nDo you want to save the current document before creating a new ZIP file? "
                              "(Answering \"No\" will abandon all the changes you have made.)",
                          "Save current document before creating a new one?", saveAs);
}

bool MayCloseDocument(DocumentState& doc, const SaveAsHook& saveAs, const std::string& title) {
    if (!doc.unsavedChanges) return true;
    return ResolveUnsaved(doc,
                          ModifiedDocumentText(doc) +
                              "\n\nDo you want to save the current document under a different name? "
                              "(Answering \"No\" will abandon all the changes you have made.)",
                          title, saveAs);
}

std::string FileNotFoundMessage(const std::string& path) {
    return "File: \"" + platform::VisibleText(path) + "\" is not found or may be locked by another program.";
}

}  // namespace kx::app
