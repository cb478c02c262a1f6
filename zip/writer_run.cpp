// The writer's messages, its error table and its error handler, which every
// stage reports through.
#include <unistd.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <memory>

#include "zip/host_files.h"
#include "zip/writer_state.h"

namespace kx::zip {

// Turns result codes into text, formats messages for the host's print callback, and ends a failed
// run. Print, Diagnostic and the first Error all go through Send, while Warn uses Print and counts
// itself even when nothing is shown. Error returns the code it was given, so a stage can report
// and leave in one statement. The text table is indexed by code, so an entry's position matters;
// codes outside 0 to 19 give an empty string.
const char* ZipErrorText(int code) {
    static const char* const kTexts[] = {
        "",                                      // 0
        "",                                      // 1
        "Unexpected end of zip file",            // 2
        "Zip file structure invalid",            // 3
        "Out of memory",                         // 4
        "Internal logic error",                  // 5
        "Entry too big to split",                // 6
        "Invalid comment format",                // 7
        "Zip file invalid or could not spawn unzip",  // 8
        "Interrupted",                           // 9
        "Temporary file failure",                // 10
        "Input file read failure",               // 11
        "Nothing to do!",                        // 12
        "Missing or empty zip file",             // 13
        "Output file write failure",             // 14
        "Could not create output file",          // 15
        "Invalid command arguments",             // 16
        "",                                      // 17
        "File not found or no read permission",  // 18
        "Archive in use by another program",     // 19
    };
    return code >= 0 && code <= 19 ? kTexts[code] : "";
}

namespace {
constexpr size_t kMessageBufferSize = 16384;

void Send(WriterRun& run, const char* format, va_list args) {
    if (!run.options.print) return;
    std::unique_ptr<char[]> buf(new char[kMessageBufferSize + 1]);
    int n = std::vsnprintf(buf.get(), kMessageBufferSize, format, args);
    if (n < 0) return;
    // vsnprintf returns the length the whole text would have had, so a cut message needs the
    // clamp: for 20000 characters n is 20000, but only 16383 and the terminator were written.
    unsigned length = static_cast<unsigned>(std::min<size_t>(static_cast<size_t>(n), kMessageBufferSize - 1));
    run.options.print(run.options.print_handle, length, buf.get());
}
}  // namespace

void WriterRun::Print(const char* format, ...) {
    va_list args;
    va_start(args, format);
    Send(*this, format, args);
    va_end(args);
}

void WriterRun::Diagnostic(const char* format, ...) {
    if (!settings.verbose) return;
    va_list args;
    va_start(args, format);
    Send(*this, format, args);
    va_end(args);
}

void WriterRun::Warn(const std::string& text, const std::string& detail) {
    if (settings.noisy) Print("zip warning: %s%s\n", text.c_str(), detail.c_str());
    ++options.warnings;
}

void WriterRun::ProgressAt(uint64_t done) {
    if (ZipProgressEnabled && options.host && options.host->ReportZipProgress) options.host->ReportZipProgress(done);
}

// A later call still replaces `result`, but the message and the cleanup happen once. The cleanup
// empties `entries`, so a caller must not use a reference into it afterwards.
int WriterRun::Error(int code, const std::string& detail) {
    result = code;
    if (error_handled) return code;
    error_handled = true;
    Print("\nzip error: %s (%s)\n", ZipErrorText(code), detail.c_str());
    if (code == kZipTempFile || code == kZipReadFailed || code == kZipWriteFailed || code == kZipCreateFailed ||
        code == kZipNotFound)
        ReportSystemError("zip error");
    // An archive grown in place has its old state put back from the journal; otherwise a temporary
    // file, if one is still named, is deleted and the old archive needs no repair.
    if (grow_fd >= 0) {
        // Put the old directory back: its bytes were saved before the first write.
        Print("attempting to restore %s to its previous state\n", archive.c_str());
        out.Discard();
        grow_fd = -1;
        std::string why;
        if (!journal.UndoGrow(why))
            Print("zip warning: could not restore %s (%s); its journal stays for the next run to restore it\n",
                  archive.c_str(), why.c_str());
    } else if (!temp_name.empty()) {
        out.Discard();
        unlink(temp_name.c_str());
        // ReplaceArchive clears this name itself before reporting a copy that failed after
        // touching the old contents, which keeps the complete new archive from being unlinked
        // here.
        temp_name.clear();
    }
    entries.clear();
    new_files.clear();
    return code;
}

}  // namespace kx::zip
