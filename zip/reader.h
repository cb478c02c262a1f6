// RunUnzip: list, test or extract the entries of a ZIP archive (stored,
// shrunk, imploded and deflated), into the process's current directory.
#pragma once
#include "zip/engine.h"

namespace kx::zip {

// The record the caller fills for one RunUnzip call. Flags are zero = off.
struct UnzipOptions {
    PrintCallback print = nullptr;                   // receives every message
    BeforeExtractCallback before_extract = nullptr;  // before each selected entry
    void* print_handle = nullptr;                    // first argument of `print`
    void* scratch = nullptr;                         // caller-owned; not read by the engine
    const HostServices* host = nullptr;              // AddListEntry, ConfirmOverwrite, progress
    int update = 0;                 // an existing file as new as the entry or newer is kept
    int overwrite_all = 0;          // set: replace without asking; clear: never-replace mode
    int spaces_to_underscores = 0;  // spaces in output names become '_'
    int prompt_overwrite = 0;       // never-replace mode: ask ConfirmOverwrite instead of skipping
    int to_print = 0;               // send extracted data to the message stream
    int test = 0;                   // decompress and check CRCs instead of extracting
    int list = 0;                   // non-zero with test and to_print off: list entries
    int comment_only = 0;           // only show the archive comment
    int keep_folders = 0;           // recreate stored folder paths
    int text_conversion = 0;        // line-end conversion of text entries; only 0 is supported
    int no_wait = 0;                // an archive another program is writing: kUnzipBusy at once, no wait
    int pattern_count = 0;          // entries in `patterns`; 0 means every entry
    const char* archive_path = nullptr;       // last component may hold *, ? and [...]
    const char* const* patterns = nullptr;    // null-terminated; WildcardMatch, case-sensitive
};

// Lists, tests or extracts; returns the most severe UnzipResult met.
UnzipResult RunUnzip(const UnzipOptions* options);

// Whether the whole of `string` matches `pattern`: '*' any run (including
// '/'), '?' one character, [set] with ranges and a leading '!' or '^' to
// negate, '\' quoting the next character. With `ignore_case`, A-Z and the
// Latin-1 capitals 0xC0-0xDE (but 0xD7) fold to lower case.
bool WildcardMatch(const char* string, const char* pattern, bool ignore_case);
// Whether `pattern` holds '*', '?' or '[' not quoted by '\'.
bool IsWildPattern(const char* pattern);

}  // namespace kx::zip
