// The document's state and the rules of an open request that need no
// window: normalising the path, the folders handed to Smart Search, and the
// refusals and questions that protect a running operation or unsaved
// changes. Questions go through the current Prompter.
#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "crypto/verify_on_open.h"

namespace kx::app {

// What Properties shows of the listed archive.
struct ArchiveStatistics {
    size_t entries = 0;
    uint64_t totalPacked = 0, totalSize = 0;
};

struct DocumentState {
    std::string currentFilePath;  // the file the user opened; shown in the title
    std::string listPath;         // the file the list reads (the file itself or a temporary copy)
    uint32_t docFlags = 0;        // DocFlag bits
    bool unsavedChanges = false;  // a temporary copy was changed by Add or Delete
    std::vector<std::string> pendingZipFolders;  // folders of opened .zip and .kxe files
    // Set by a successful first listing, and by a relisting of a file that
    // is neither signed nor encrypted.
    ArchiveStatistics statistics;

    // The verification outcome of the open file, shown by the verifier pane
    // and used by the signature commands; `verified` is false while there is
    // none (no file, a new archive, a cancelled open).
    crypto::VerifyOutcome verification;
    bool verified = false;

    bool loading = false;         // from the deferred load's start to its end
    bool listing = false;         // the engine is reading the list
    bool closeRequested = false;  // the window was closed during the listing
};

// What the load step of an open found the file to be: the DocFlag bits it
// adds and the file the list reads. Verifying a signed or encrypted file
// yields it as well; the document only loads what it says.
struct OpenOutcome {
    uint32_t docFlags = 0;
    std::string listPath;
    bool list = true;  // false: the load stopped, nothing is listed
};

// A file read as it stands: plain, listed from the file itself.
OpenOutcome PlainFileOutcome(const std::string& path);
// What verification on open found: a good signature lists its original
// (signed, with its recorded attributes, certified as it applies), a
// decrypted file its decrypted copy, anything else the file itself; a
// cancelled check lists nothing.
OpenOutcome VerifiedFileOutcome(const crypto::OpenResult& verified);

// Skips one leading double quote, keeps at most 260 characters, cuts at the
// next double quote and makes the result a full path; a shortcut names
// its target.
std::string NormaliseOpenPath(std::string_view requested);

// True when the last four characters are `ext` (".zip"), case ignored.
bool HasExtension(std::string_view path, std::string_view ext);

// Adds the folder of a ".zip" or ".kxe" path (with its trailing "/") once.
void NotePendingZipFolder(DocumentState& doc, const std::string& path);

// Runs Save As; afterwards `unsavedChanges` tells whether the user saved.
using SaveAsHook = std::function<void()>;

// Whether an open of `path` may go on: refused while busy, and asks about
// unsaved changes (the reload question when `path` is the current file).
bool MayOpenDocument(DocumentState& doc, const std::string& path, bool busy, const SaveAsHook& saveAs);
// Whether New ZIP Archive may go on past the unsaved-changes question.
bool MayCreateNewArchive(DocumentState& doc, const SaveAsHook& saveAs);

// Closing the window (or ending the session, with its own title) past the
// unsaved-changes question.
bool MayCloseDocument(DocumentState& doc, const SaveAsHook& saveAs, const std::string& title);

// The message of a file that vanished between the open and the load.
std::string FileNotFoundMessage(const std::string& path);

}  // namespace kx::app
