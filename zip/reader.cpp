// RunUnzip: sets up the engine state for one call, expands a wildcard
// archive path, runs the per-archive step on each archive and sums up.
#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "zip/reader_state.h"

namespace kx::zip {
namespace {

bool IsFile(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
}

// The archives a path with wildcards in its last component names (case-insensitive), sorted.
std::vector<std::string> ExpandArchivePath(const std::string& path) {
    size_t slash = path.rfind('/');
    std::string folder = slash == std::string::npos ? "." : (slash == 0 ? "/" : path.substr(0, slash));
    std::string prefix = slash == std::string::npos ? "" : path.substr(0, slash + 1);
    std::string pattern = slash == std::string::npos ? path : path.substr(slash + 1);
    std::vector<std::string> found;
    if (DIR* d = opendir(folder.c_str())) {
        while (dirent* e = readdir(d)) {
            if (!std::strcmp(e->d_name, ".") || !std::strcmp(e->d_name, "..")) continue;
            if (WildcardMatch(e->d_name, pattern.c_str(), true)) found.push_back(prefix + e->d_name);
        }
        closedir(d);
    }
    std::sort(found.begin(), found.end());
    if (found.empty()) found.push_back(path);
    return found;
}

}  // namespace

UnzipResult RunUnzip(const UnzipOptions* options) {
    // 1. A new call: the abort flag of the last one is cleared.
    UnzipAbortFlag = false;
    if (!options || !options->archive_path) return kUnzipNotFound;

    // 2. A fresh state record with the caller's options.
    ReaderState reader;
    reader.options = *options;
    reader.host = options->host;
    reader.replace_all = options->overwrite_all != 0;
    if (!reader.options.patterns) reader.options.pattern_count = 0;
    PrintWriteFailed = false;
    UnzipSkippedEntries = 0;

    const std::string given = options->archive_path;
    const bool wild = IsWildPattern(given.c_str());

    // 3. A plain path that names no file: its ".zip" form, if that exists.
    std::string path = given;
    if (!wild && !IsFile(path)) {
        if (IsFile(path + ".zip")) {
            path += ".zip";
        } else {
            const char text[] = "Error:  can't find zipfile!";
            SendRaw(reader, text, sizeof text - 1);
        }
    }

    // 4. Buffers.
    try {
        reader.input.bytes.resize(kInputBufferSize + 4);
        reader.inflater = std::make_unique<Inflater>();
    } catch (const std::bad_alloc&) {
        const char text[] = "error:  can't allocate unzip buffers\n";
        SendRaw(reader, text, sizeof text - 1);
        return kUnzipNoBuffers;
    }

    // 5. Every archive the path names.
    int succeeded = 0, warned = 0, fatal = 0, missing = 0, folders = 0;
    UnzipResult worst = kUnzipOk;
    EarlierTry earlier = EarlierTry::kFileMissing;
    for (const std::string& archive : wild ? ExpandArchivePath(path) : std::vector<std::string>{path}) {
        ArchiveOutcome outcome = ProcessArchive(reader, archive, ArchiveTry::kAsGiven, given, EarlierTry::kFileMissing);
        if (outcome.end_record_missing) earlier = EarlierTry::kNoEndRecord;
        UnzipResult r = outcome.result;
        if (r == kUnzipOk) ++succeeded;
        else if (r == kUnzipWarning) ++warned;
        else if (r == kUnzipNotFound) ++missing;
        else if (r == kUnzipIsFolder) ++folders;
        else ++fatal;
        if (r != kUnzipIsFolder) worst = std::max(worst, r);
        if (r == kUnzipCancelled || UnzipAbortFlag || reader.input.read_error) break;  // these end the whole call
    }

    // 6. The last chance: the name with ".zip".
    if (succeeded + warned + fatal == 0 && missing + folders == 1) {
        if (worst == kUnzipNotFound) worst = kUnzipOk;
        if (wild) {
            Message(reader, kMsgError, "%s:  can't find any matches for wildcard specification \"%s\".\n",
                    kEngineProgramName, given.c_str());
        } else {
            UnzipResult r = ProcessArchive(reader, given + ".zip", ArchiveTry::kLastChance, given, earlier).result;
            if (r != kUnzipIsFolder) worst = std::max(worst, r);
            if (r == kUnzipOk) ++succeeded, --missing;
        }
    }

    // 7. The summary, for wildcard paths.
    if (wild) {
        if (succeeded)
            Message(reader, 0, "%d archive%s successfully processed.\n", succeeded,
                    succeeded == 1 ? " was" : "s were");
        if (warned)
            Message(reader, 0, "%d archive%s had warnings but no fatal errors.\n", warned, warned == 1 ? "" : "s");
        if (fatal) Message(reader, 0, "%d archive%s had fatal errors.\n", fatal, fatal == 1 ? "" : "s");
        if (missing) Message(reader, 0, "%d file%s had no zipfile directory.\n", missing, missing == 1 ? "" : "s");
        if (folders == 1) Message(reader, 0, "1 \"zipfile\" was a directory.\n");
        else if (folders > 1) Message(reader, 0, "%d \"zipfiles\" were directories.\n", folders);
        if (succeeded + warned + fatal + missing + folders == 0) Message(reader, 0, "No zipfiles found.\n");
    }
    return worst;
}

}  // namespace kx::zip
