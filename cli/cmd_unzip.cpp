// `kestrix list`, `kestrix test` and `kestrix extract`: the reading side of
// the ZIP engine through RunUnzip, with the engine's messages on standard
// output and the overwrite question on the terminal.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "cli/command.h"
#include "cli/secret_input.h"
#include "cli/terminal.h"
#include "platform/visible_text.h"
#include "zip/reader.h"

namespace kx::cli {
namespace {

// The engine's messages carry entry names and comments from the archive.
int PrintToStdout(void*, unsigned length, char* text) {
    // The length bounds the text, so the engine need not end it with a null. The conversion to
    // visible characters comes before printing because names and comments from an archive could
    // otherwise carry terminal control codes.
    std::fputs(platform::VisibleLines(std::string_view(text, length)).c_str(), stdout);
    return 0;
}

// Does no more than set a flag, as little else is allowed in a signal handler. Run installs it
// just for the engine call.
void OnInterrupt(int) { zip::UnzipAbortFlag = true; }

// Archive damage is a failed check; everything else that failed is an input error.
int ExitStatus(zip::UnzipResult r) {
    // A warning passes here. RunExtract looks first for warnings that come from skipped entries
    // and turns those into a failed check.
    if (r == zip::kUnzipOk || r == zip::kUnzipWarning) return kExitOk;
    if (r == zip::kUnzipError || r == zip::kUnzipBadArchive || r == zip::kUnzipUnexpectedEnd) return kExitCheckFailed;
    return kExitUsage;
}

// What the three commands take from their command line. An option that a command does not accept
// leaves its field at the default, so Run can use the same fields for all three.
struct Arguments {
    std::string archive;
    std::vector<std::string> patterns;
    std::string folder;
    char replace = 0;  // 'o', 'n', 'u' or 0 (ask)
    bool junk_folders = false;
    bool no_wait = false;
    ZipPasswordSource password;  // for encrypted entries (test, extract)
};

// Options may stand anywhere; the first other argument is the archive, the rest are patterns.
bool ParseArguments(int argc, char** argv, bool extract, bool decode, Arguments* a) {
    // Set by "--", after which a name may start with a dash: "list -- -a.zip" opens the archive
    // "-a.zip".
    bool options_done = false;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        std::string error;
        // With decode false, as for list, the password option is not taken here and falls through
        // to the unknown option message.
        if (!options_done && decode && TakeZipPasswordOption(argc, argv, &i, &a->password, &error)) {
            if (!error.empty()) {
                std::fprintf(stderr, "kestrix %s: %s\n", argv[0], error.c_str());
                return false;
            }
        } else if (!options_done && arg == "--") {
            options_done = true;
        } else if (!options_done && extract && arg == "-d") {
            // A -d at the very end has no folder to take. The caller answers the false with its
            // usage line.
            if (++i >= argc) return false;
            a->folder = argv[i];
        } else if (!options_done && extract && (arg == "-o" || arg == "-n" || arg == "-u")) {
            // Repeating the same option is accepted, but two different ones, such as -o with -n,
            // contradict each other and are refused.
            if (a->replace && a->replace != arg[1]) return false;
            a->replace = arg[1];
        } else if (!options_done && extract && arg == "-j") {
            a->junk_folders = true;
        } else if (!options_done && arg == "--no-wait") {
            a->no_wait = true;
        } else if (!options_done && arg.size() > 1 && arg[0] == '-') {
            // The length test lets a lone "-" through as an ordinary name.
            std::fprintf(stderr, "kestrix %s: unknown option '%s'\n", argv[0], arg.c_str());
            return false;
        } else if (a->archive.empty()) {
            a->archive = arg;
        } else {
            a->patterns.push_back(arg);
        }
    }
    // Patterns are optional, the archive is not.
    return !a->archive.empty();
}

// The engine reads the archive from the current folder's point of view;
// the path is made absolute before a -d folder becomes current.
std::string AbsolutePath(const std::string& path) {
    // The error code overload does not throw for a path that cannot be resolved; the path is then
    // used as given.
    std::error_code ec;
    std::filesystem::path p = std::filesystem::absolute(path, ec);
    return ec ? path : p.string();
}

// A null-terminated array of C strings for the engine. The pointers lead into the strings of the
// vector passed in, so that vector must stay unchanged for as long as this list is used.
struct PatternList {
    explicit PatternList(const std::vector<std::string>& patterns) {
        for (const std::string& p : patterns) pointers.push_back(p.c_str());
        // Not part of the count: two patterns give three pointers but a pattern_count of 2. It
        // also keeps the array from being empty when there are no patterns.
        pointers.push_back(nullptr);
    }
    std::vector<const char*> pointers;
};

// Completes the caller's options, runs the engine and returns its result. The archive path, the
// pattern array and the services stored in o belong to locals of this function, so o must not be
// used for another engine call after the return.
zip::UnzipResult Run(const Arguments& a, zip::UnzipOptions& o, const zip::HostServices& host) {
    std::string archive = AbsolutePath(a.archive);
    PatternList patterns(a.patterns);
    o.print = &PrintToStdout;
    // Works on a copy, so the caller's own callbacks, such as the list rows or the overwrite
    // question, stay in place beside the ones added here.
    zip::HostServices services = host;
    services.ReportArchiveRecovery = ReportArchiveRecovery;
    services.ReportArchiveWait = ReportArchiveWait;
    bool password_failed = false;  // told once
    // Returning false means that no password could be had. The engine may ask again for later
    // entries, so the reason is printed the first time only; a failure without a reason stays
    // silent.
    services.GetPassword = [&](const char*, const char*, bool after_wrong, std::string& password) {
        std::string error;
        if (ReadZipPassword(a.password, a.archive.c_str(), after_wrong, &password, &error)) return true;
        if (!error.empty() && !password_failed) std::fprintf(stderr, "kestrix: %s\n", error.c_str());
        password_failed = password_failed || !error.empty();
        return false;
    };
    o.host = &services;
    o.no_wait = a.no_wait ? 1 : 0;
    o.archive_path = archive.c_str();
    o.pattern_count = static_cast<int>(a.patterns.size());
    o.patterns = patterns.pointers.data();
    // Uses the name in the arguments, not the absolute path made above. For list and test that is
    // the name as typed; RunExtract has already replaced it with the absolute one.
    zip::TestDisplayName = a.archive;
    zip::UnzipResult r;
    {
        // The inner block ends the guard as soon as the engine returns.
        InterruptGuard interrupt(OnInterrupt);
        r = zip::RunUnzip(&o);
    }
    // Pushes the engine's messages out before the caller reports anything more or the command
    // ends.
    std::fflush(stdout);
    return r;
}

// The known methods return fixed text and leave buf alone. Any other is written into buf, for
// example "Unk:097" for 97, so buf must live as long as the result is used.
const char* MethodName(uint16_t method, char* buf, size_t size) {
    switch (method) {
        case 0: return "Stored";
        case 1: return "Shrunk";
        case 6: return "Implode";
        case 8: return "Deflate";
        case 9: return "Defl64";
        case 12: return "BZip2";
        case 14: return "LZMA";
        case 20: case 93: return "Zstd";
        case 95: return "XZ";
        default: std::snprintf(buf, size, "Unk:%03u", method); return buf;
    }
}

// The percentage saved, rounded down: 1000 bytes packed to 250 give 75, and 3 packed to 1 give 66.
// An empty entry would divide by zero, and one that grew would wrap the unsigned subtraction, so
// both give 0.
int Ratio(uint64_t size, uint64_t packed) {
    if (size == 0 || packed >= size) return 0;
    return static_cast<int>((size - packed) * 100 / size);
}

// ---------------------------------------------------------------------------
// list
// ---------------------------------------------------------------------------

int RunList(int argc, char** argv) {
    Arguments a;
    // Neither the extract options nor the password option are allowed: listing decodes no entry.
    if (!ParseArguments(argc, argv, false, false, &a)) {
        std::fprintf(stderr, "usage: kestrix list ARCHIVE [PATTERN...]\n");
        return kExitUsage;
    }
    // The callback adds to these, and count also tells whether the header has been printed.
    uint64_t total_size = 0, total_packed = 0, count = 0;
    zip::HostServices host;
    host.AddListEntryDetails = [&](const zip::ListedEntry& e) {
        // The header waits for the first row, so an archive that yields no entry prints no empty
        // table.
        if (count == 0) {
            std::printf(" Length   Packed Ratio  Method  Date       Time  CRC-32    Name\n"
                        "-------- -------- ----- ------- ---------- ----- --------  ----\n");
        }
        // Room for the longest unknown method, "Unk:65535" and its null; it has to last until the
        // printf is done.
        char m[16];
        // A '+' after the CRC marks an encrypted entry.
        std::printf("%8llu %8llu %4d%% %-7s %04d-%02d-%02d %02d:%02d %08x%c %s\n",
                    static_cast<unsigned long long>(e.size), static_cast<unsigned long long>(e.compressed_size),
                    Ratio(e.size, e.compressed_size), MethodName(e.method, m, sizeof m), e.year, e.month, e.day,
                    e.hour, e.minute, e.crc32, (e.flags & 1) ? '+' : ' ', platform::VisibleText(e.name).c_str());
        total_size += e.size;
        total_packed += e.compressed_size;
        ++count;
    };
    zip::UnzipOptions o;
    o.list = 2;
    zip::UnzipResult r = Run(a, o, host);
    // The total ratio comes from the sums, not from the average of the rows: 1000 packed to 500
    // and 100 stored as 100 show 50% and 0%, and the total shows 45%.
    if (count) {
        std::printf("-------- -------- -----                                     ----\n"
                    "%8llu %8llu %4d%%                                     %llu file%s\n",
                    static_cast<unsigned long long>(total_size), static_cast<unsigned long long>(total_packed),
                    Ratio(total_size, total_packed), static_cast<unsigned long long>(count), count == 1 ? "" : "s");
    }
    return ExitStatus(r);
}

// ---------------------------------------------------------------------------
// test
// ---------------------------------------------------------------------------

int RunTest(int argc, char** argv) {
    Arguments a;
    // Accepts the password option but not -d, -o, -n, -u or -j, as nothing is written.
    if (!ParseArguments(argc, argv, false, true, &a)) {
        std::fprintf(stderr, "usage: kestrix test ARCHIVE [--password-file FILE] [PATTERN...]\n");
        return kExitUsage;
    }
    zip::HostServices host;
    zip::UnzipOptions o;
    o.test = 1;
    return ExitStatus(Run(a, o, host));
}

// ---------------------------------------------------------------------------
// extract
// ---------------------------------------------------------------------------

// The overwrite question on the terminal: y, n, A (all) or N (none).
int AskOverwrite(const char* path, bool* none) {
    // "None" is remembered on this side: the engine is told a plain no each time, and later
    // questions are answered here without being shown. "All" is handed to the engine as a result
    // of its own.
    if (*none) return zip::kOverwriteNo;
    for (;;) {
        std::printf("replace %s? [y]es, [n]o, [A]ll, [N]one: ", platform::VisibleText(path).c_str());
        std::fflush(stdout);
        char line[64];
        // End of input counts as no, so the existing file is kept and the loop cannot go on
        // forever.
        if (!std::fgets(line, sizeof line, stdin)) return zip::kOverwriteNo;
        // Only the first character counts, so "yes" works like "y". Case matters: "n" skips one
        // file, "N" all the rest. Anything else asks again.
        switch (line[0]) {
            case 'y': return zip::kOverwriteYes;
            case 'n': return zip::kOverwriteNo;
            case 'A': return zip::kOverwriteAll;
            case 'N': *none = true; return zip::kOverwriteNo;
            default: break;
        }
    }
}

int RunExtract(int argc, char** argv) {
    Arguments a;
    if (!ParseArguments(argc, argv, true, true, &a)) {
        std::fprintf(stderr, "usage: kestrix extract ARCHIVE [-d DIR] [-o|-n|-u] [-j] [--password-file FILE] [PATTERN...]\n");
        return kExitUsage;
    }
    zip::UnzipOptions o;
    o.keep_folders = a.junk_folders ? 0 : 1;
    // With -u both flags are set: overwrite_all does away with the question and update limits the
    // replacing to newer entries. With -n neither is set, and the prompt below is off too.
    o.overwrite_all = a.replace == 'o' || a.replace == 'u';
    o.update = a.replace == 'u';
    // Without -o, -n or -u the question is asked, but only on a terminal;
    // otherwise an existing file is kept with the engine's note.
    o.prompt_overwrite = a.replace == 0 && IsTerminal(0);
    // Must outlive the Run call, since the callback keeps the answer "none" here from one file to
    // the next.
    bool none = false;
    zip::HostServices host;
    host.ConfirmOverwrite = [&](const char* path, uint64_t, int64_t, uint64_t, int, int, int, int, int) {
        return AskOverwrite(path, &none);
    };

    // Has to come before the chdir below, or a relative archive name would be looked up inside the
    // target folder. Run makes the path absolute again, which changes nothing by then.
    std::string archive = AbsolutePath(a.archive);
    a.archive = archive;
    std::string previous;
    if (!a.folder.empty()) {
        std::error_code ec;
        // The error is not looked at here: a folder that could not be made shows up when chdir
        // fails, and that message gives the reason.
        std::filesystem::create_directories(a.folder, ec);
        char cwd[4096];
        // The current folder is saved first. If that fails, chdir is not tried, since there would
        // be no way back.
        if (!getcwd(cwd, sizeof cwd) || chdir(a.folder.c_str()) != 0) {
            std::fprintf(stderr, "kestrix extract: cannot use folder %s: %s\n", a.folder.c_str(), std::strerror(errno));
            return kExitUsage;
        }
        // A non-empty value also records that the folder was changed.
        previous = cwd;
    }
    zip::UnzipResult r = Run(a, o, host);
    // Goes back whatever the result of the extraction. If that is not possible, the command fails
    // with status 2 even after a good extraction.
    if (!previous.empty() && chdir(previous.c_str()) != 0) return kExitUsage;
    // Entries left out because they cannot be decoded fail the check, so a
    // script sees that something was not extracted.
    if (r == zip::kUnzipWarning && zip::UnzipSkippedEntries > 0) return kExitCheckFailed;
    return ExitStatus(r);
}

KX_CLI_COMMAND({"list", "list the entries of a ZIP archive",
                "usage: kestrix list [--no-wait] ARCHIVE [PATTERN...]\n"
                "\n"
                "Lists one row per entry (size, packed size, ratio, method, date and time,\n"
                "CRC-32 with '+' for an encrypted entry, name) and a total line. PATTERNs select entries by name (*, ?, [...]).\n"
                "An archive another program is writing is read once that program is done\n"
                "(said on standard error); with --no-wait the command fails at once instead.\n"
                "Exit status: 0 success, 1 damaged archive, 2 usage or input error\n"
                "(archive not found, no entry matched).\n",
                &RunList});

KX_CLI_COMMAND({"test", "test the entries of a ZIP archive",
                "usage: kestrix test [--no-wait] ARCHIVE [--password-file FILE] [PATTERN...]\n"
                "\n"
                "Decompresses every entry (or those matching a PATTERN) and checks its CRC-32.\n"
                "The password of encrypted entries is the first line of --password-file FILE,\n"
                "else KESTRIX_ZIP_PASSWORD, else asked on the terminal (up to three times).\n"
                "An archive being written is tested once that is done; --no-wait fails at once.\n"
                "Exit status: 0 no errors, 1 a bad CRC or damaged data, 2 usage or input error.\n",
                &RunTest});

KX_CLI_COMMAND({"extract", "extract the entries of a ZIP archive",
                "usage: kestrix extract ARCHIVE [-d DIR] [-o|-n|-u] [-j] [--password-file FILE] [--no-wait] [PATTERN...]\n"
                "\n"
                "  -d DIR   extract into DIR (created when missing) instead of the current folder\n"
                "  -o       replace existing files without asking\n"
                "  -n       never replace existing files\n"
                "  -u       replace existing files only with newer entries\n"
                "  -j       do not recreate folders: every file goes into DIR itself\n"
                "  --no-wait  fail at once when another program is writing the archive,\n"
                "           instead of waiting for it\n"
                "  --password-file FILE\n"
                "           the password of encrypted entries is FILE's first line; without it,\n"
                "           KESTRIX_ZIP_PASSWORD, else the terminal asks (up to three times).\n"
                "           An entry whose password is wrong is never written.\n"
                "\n"
                "Without -o, -n or -u an existing file is asked about on the terminal\n"
                "(y yes, n no, A all, N none) and kept when standard input is not a terminal.\n"
                "Exit status: 0 success, 1 a bad CRC or damaged data, or entries skipped\n"
                "because they cannot be decoded (encrypted, unsupported method), 2 usage,\n"
                "input or write error.\n",
                &RunExtract});

}  // namespace
}  // namespace kx::cli
