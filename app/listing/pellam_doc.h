// CPellamDoc: the current document and the chain every open goes through:
// the open request with its questions, the deferred load, verification,
// and listing the result as a ZIP archive or as a single file.
#pragma once
#include <functional>
#include <optional>
#include <string>
#include <utility>

#include "app/listing/doc_open.h"
#include "app/window/document_window.h"
#include "zip/archive_lock.h"

namespace kx::app {

struct Settings;

class CPellamDoc {
public:
    // `runTempDir` is the run's temporary folder, where the engine and the
    // document keep their work files.
    CPellamDoc(DocumentWindow& window, Settings& settings, std::string runTempDir)
        : window_(window), settings_(settings), runTempDir_(std::move(runTempDir)) {}

    DocumentState& state() { return state_; }
    const DocumentState& state() const { return state_; }

    // The single entry of every open request. False when it was refused or
    // abandoned at a question; true when the load was posted.
    bool OpenDocument(const std::string& requestedPath);
    // The deferred load message: loads CurrentFilePath.
    void OnDeferredLoad();
    void LoadDocument(const std::string& path);
    // Fills the list from `path` (first listing of a file); the engine result.
    int ListArchive(const std::string& path);
    // Reads ListPath again after Add or Delete.
    int RelistArchive();
    // The New ZIP Archive command.
    void NewArchive();

    static bool FileExists(const std::string& path);

    // Runs Save As; set by the signing side when it is present.
    SaveAsHook saveAs;
    // The file dialog of New ZIP Archive: the chosen name and whether "Add
    // Files to the New Archive" was ticked; nothing on Cancel.
    struct NewArchiveChoice {
        std::string name;
        bool addFiles = false;
    };
    std::function<std::optional<NewArchiveChoice>()> chooseNewArchive;

    // Runs Add for a new archive whose dialog had "Add Files to the New
    // Archive" ticked; set by the Add command when it is present.
    std::function<void()> addToNewArchive;

private:
    int RunListing(const std::string& path, bool firstListing);
    // Takes `lock` shared on `path` for the load, waiting (with only Abort
    // enabled) while another program updates the file. False when the wait
    // was aborted.
    bool LockForLoading(const std::string& path, zip::ArchiveLock& lock);
    std::optional<NewArchiveChoice> AskNewArchiveName();
    void ShowSingleFile();

    DocumentWindow& window_;
    Settings& settings_;
    const std::string runTempDir_;
    DocumentState state_;
};

// Tells the user what was done about an update of an archive that was cut
// short (the engine's text), in a message box.
void ShowArchiveRecovery(const std::string& text);

}  // namespace kx::app
