// kestrix add / kestrix delete: the archive writer from a terminal or a
// script. The writer's messages go to standard output; a progress figure
// is drawn on standard error when it is a terminal. Ctrl-C asks the writer
// to stop, which leaves the old archive as it was.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "cli/command.h"
#include "cli/secret_input.h"
#include "cli/terminal.h"
#include "platform/visible_text.h"
#include "zip/entry_crypto.h"
#include "zip/writer.h"

namespace kx::cli {
namespace {

// Points at RunWriter's progress line while a run is on and is null otherwise. PrintMessage is
// handed to the writer as a plain function, so it reaches the line through this global.
ProgressLine* g_progress = nullptr;

int PrintMessage(void*, unsigned length, char* text) {
    // The progress line is ended first, because standard output and standard error may be the same
    // terminal and the message would run into the figure.
    if (g_progress) g_progress->Done();
    std::fputs(platform::VisibleLines(std::string_view(text, length)).c_str(), stdout);  // names from the archive
    // Flushed per message so that a redirected standard output, which is buffered, keeps pace with
    // what goes to standard error.
    std::fflush(stdout);
    return 0;
}

// A signal can arrive at any point, so the handler only raises the flag and leaves the stopping to
// the writer. RunWriter clears the flag before each run.
void OnInterrupt(int) { zip::ZipAbortFlag = true; }

// The writer's switches on the command line, each the flag it sets; only
// -q and -v are delete's too.
struct Switch {
    char letter;
    int zip::ZipOptions::*flag;
    bool delete_too;
};
constexpr Switch kSwitches[] = {
    {'q', &zip::ZipOptions::quiet, true},       {'v', &zip::ZipOptions::verbose, true},
    {'r', &zip::ZipOptions::recurse, false},    {'u', &zip::ZipOptions::update, false},
    {'f', &zip::ZipOptions::freshen, false},    {'m', &zip::ZipOptions::move, false},
    {'j', &zip::ZipOptions::junk_paths, false}, {'D', &zip::ZipOptions::no_folder_entries, false},
    {'g', &zip::ZipOptions::grow, false},       {'J', &zip::ZipOptions::junk_prefix, false},
    {'o', &zip::ZipOptions::latest_time, false},
};

// One option of either command; returns false on an unknown option.
bool ParseOption(const std::string& arg, zip::ZipOptions& o, bool adding) {
    // A dash and one character exactly, so switches cannot be joined: "-rq" is refused, and so is
    // a long option RunWriter did not recognise.
    if (arg.size() != 2) return false;
    if (arg[1] >= '0' && arg[1] <= '9' && adding) {
        // The level is kept as the character, not the number: "-9" stores '9'. The last digit
        // given wins. For delete a digit falls through to the table, matches nothing there and is
        // reported as unknown.
        o.level = arg[1];
        return true;
    }
    for (const Switch& s : kSwitches) {
        if (s.letter != arg[1] || !(adding || s.delete_too)) continue;
        o.*s.flag = 1;
        return true;
    }
    return false;
}

// "-Z METHOD": the method of the new entries.
bool ParseMethod(const std::string& name, zip::ZipMethod& method) {
    static const struct {
        const char* name;
        zip::ZipMethod method;
    } kMethods[] = {{"deflate", zip::ZipMethod::kDeflate},
                    {"bzip2", zip::ZipMethod::kBzip2},
                    {"lzma", zip::ZipMethod::kLzma},
                    {"zstd", zip::ZipMethod::kZstd}};
    for (const auto& m : kMethods)
        if (name == m.name) {
            method = m.method;
            return true;
        }
    return false;
}

// "--encryption KIND": AES with its key length, or the traditional cipher.
bool ParseEncryption(const std::string& kind, zip::ZipEncryption& encryption) {
    static const struct {
        const char* name;
        zip::ZipEncryption encryption;
    } kKinds[] = {{"aes", zip::ZipEncryption::kAes256},
                  {"aes256", zip::ZipEncryption::kAes256},
                  {"aes192", zip::ZipEncryption::kAes192},
                  {"aes128", zip::ZipEncryption::kAes128},
                  {"zipcrypto", zip::ZipEncryption::kTraditional}};
    for (const auto& k : kKinds)
        if (kind == k.name) {
            encryption = k.encryption;
            return true;
        }
    return false;
}

// "-T N": 0 to 256 threads.
bool ParseThreads(const char* text, int& threads) {
    char* end = nullptr;
    const long n = std::strtol(text, &end, 10);
    // strtol stops at the first character it cannot use, so "8x" leaves end at 'x' and is refused.
    // Empty text would pass as 0 without the *text test. A number too large for long comes back as
    // LONG_MAX and fails the range test, which also keeps the cast to int lossless.
    if (!*text || *end || n < 0 || n > 256) return false;
    threads = static_cast<int>(n);
    return true;
}

// The shared body of both commands. Options and operands may be mixed in any order until "--". The
// branches that test adding are skipped for delete, so such an option falls through to ParseOption
// and is refused there.
int RunWriter(int argc, char** argv, bool adding) {
    zip::ZipOptions o = zip::ZipDefaultOptions();
    std::vector<std::string> operands;
    bool options_done = false;
    ZipPasswordSource password_source;
    std::string error;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        if (!options_done && arg == "--") {
            // From here on everything is an operand, so a file whose name begins with a dash can
            // be given. A second "--" is an operand too.
            options_done = true;
        } else if (!options_done && adding && arg == "-e") {
            // -e fills in AES-256 only if no kind is set, so "--encryption aes128 -e" keeps
            // AES-128, while --encryption overwrites whatever came before.
            if (o.encryption == zip::ZipEncryption::kNone) o.encryption = zip::ZipEncryption::kAes256;
        } else if (!options_done && adding && arg == "--encryption") {
            if (i + 1 >= argc || !ParseEncryption(argv[i + 1], o.encryption)) {
                std::fprintf(stderr, "kestrix add: --encryption takes aes (aes256), aes192, aes128 or zipcrypto\n");
                return kExitUsage;
            }
            ++i;
        } else if (!options_done && adding && arg == "--ae1") {
            o.aes_crc = 1;
            if (o.encryption == zip::ZipEncryption::kNone) o.encryption = zip::ZipEncryption::kAes256;
        } else if (!options_done && adding && TakeZipPasswordOption(argc, argv, &i, &password_source, &error)) {
            // TakeZipPasswordOption returns true as soon as the option is its own, even with the
            // value missing, so the error text tells the two cases apart. It moves i to the value
            // itself.
            if (!error.empty()) {
                std::fprintf(stderr, "kestrix add: %s\n", error.c_str());
                return kExitUsage;
            }
        } else if (!options_done && arg == "--no-wait") {
            o.no_wait = 1;
        } else if (!options_done && adding && arg == "-T") {
            if (i + 1 >= argc || !ParseThreads(argv[i + 1], o.threads)) {
                std::fprintf(stderr, "kestrix add: -T takes a number of threads (0 for one per core)\n");
                return kExitUsage;
            }
            ++i;
        } else if (!options_done && adding && arg == "-Z") {
            if (i + 1 >= argc || !ParseMethod(argv[i + 1], o.method)) {
                std::fprintf(stderr, "kestrix add: -Z takes deflate, zstd, bzip2 or lzma\n");
                return kExitUsage;
            }
            ++i;
        } else if (!options_done && arg.size() > 1 && arg[0] == '-') {
            if (!ParseOption(arg, o, adding)) {
                std::fprintf(stderr, "kestrix %s: unknown option '%s'\n", argv[0], arg.c_str());
                return kExitUsage;
            }
        } else {
            operands.push_back(arg);
        }
    }
    // Update and freshen without names act on every entry of the archive.
    const bool every_entry = adding && (o.update || o.freshen) && operands.size() == 1;
    // "add -u a.zip" has one operand and passes; "add a.zip" has one as well and gets the usage
    // line. Past this check operands[0] exists in every case.
    if (operands.size() < 2 && !every_entry) {
        std::fprintf(stderr, "usage: kestrix %s ARCHIVE %s...\n", argv[0], adding ? "[OPTIONS] FILE" : "PATTERN");
        return kExitUsage;
    }
    if (o.update && o.freshen) {
        std::fprintf(stderr, "kestrix add: -u and -f exclude each other\n");
        return kExitUsage;
    }
    o.delete_entries = adding ? 0 : 1;
    std::vector<const char*> names;
    // The options take plain pointers into the operands' strings and into names, so neither vector
    // may change until RunZip returns. Operand 0 is the archive; with -u or -f and no names the
    // list is empty and name_count is 0.
    for (size_t i = 1; i < operands.size(); ++i) names.push_back(operands[i].c_str());
    o.archive_path = operands[0].c_str();
    o.names = names.data();
    o.name_count = static_cast<int>(names.size());
    o.print = &PrintMessage;
    std::string password;
    // Wipes the password on every return from here on, the failed prompt included. It is declared
    // after password and so destroyed before it, while the reference still holds.
    struct Wipe {
        std::string& s;
        ~Wipe() { zip::WipeSecret(s); }
    } wipe{password};
    if (o.encryption != zip::ZipEncryption::kNone) {
        if (!ReadNewZipPassword(password_source, &password, &error)) {
            // ReadNewZipPassword leaves error empty when the file or the variable gave an empty
            // password, hence the fallback text.
            std::fprintf(stderr, "kestrix add: %s\n", error.empty() ? "no password given" : error.c_str());
            return kExitUsage;
        }
        if (o.encryption == zip::ZipEncryption::kTraditional)
            std::fprintf(stderr, "kestrix add: warning: traditional ZIP encryption is weak and easily broken; "
                                 "use it only for readers that know no AES\n");
        o.password = password.c_str();
    }

    ProgressLine progress;
    g_progress = &progress;
    zip::HostServices host;
    int shown_percent = -1;
    host.ReportZipProgress = [&](uint64_t done) {
        // With nothing to count there is no percentage, and the division below would be by zero.
        if (zip::ZipBytesTotal == 0) return;
        // 150 of 400 bytes give 15000 / 400, cut down to 37. The cap holds the figure at 100 if
        // done runs past the total.
        int percent = static_cast<int>(std::min<uint64_t>(100, done * 100 / zip::ZipBytesTotal));
        if (percent == shown_percent) return;  // redraw only when the figure changes
        shown_percent = percent;
        progress.Show(std::to_string(percent) + "%  " + FormatBytes(done) + " of " + FormatBytes(zip::ZipBytesTotal));
    };
    host.ReportArchiveRecovery = [&](const std::string& text) {
        progress.Done();
        ReportArchiveRecovery(text);
    };
    host.ReportArchiveWait = ReportArchiveWait;
    o.host = &host;
    zip::ZipProgressEnabled = IsTerminal(2);
    // Cleared before the handler is installed. The other way round, a Ctrl-C arriving between the
    // two steps would be forgotten.
    zip::ZipAbortFlag = false;
    int rc;
    {
        InterruptGuard interrupt(OnInterrupt);
        rc = zip::RunZip(&o);
    }
    progress.Done();
    // progress is a local, so the global must not keep pointing at it after the return.
    g_progress = nullptr;
    if (rc == 0) return kExitOk;
    // Of the writer's failures only code 16 counts as a usage error; the rest give status 1.
    return rc == 16 ? kExitUsage : kExitCheckFailed;
}

int RunAdd(int argc, char** argv) { return RunWriter(argc, argv, true); }
int RunDelete(int argc, char** argv) { return RunWriter(argc, argv, false); }

}  // namespace

// The macro defines a static object whose constructor registers the command before main looks it
// up. main prints this text for --help without calling RunAdd, so a new option must be written in
// here by hand.
KX_CLI_COMMAND({"add", "add or update files in a ZIP archive",
                "usage: kestrix add ARCHIVE [OPTIONS] FILE...\n"
                "       kestrix add -u|-f ARCHIVE   (every entry of the archive)\n"
                "Adds files and folders to ARCHIVE (made when missing); entries of the same\n"
                "name are replaced. The old archive is replaced only when the new one is\n"
                "complete; any failure leaves it unchanged. A grow (-g) or the copy over a\n"
                "hard-linked archive cut short by a kill or a power loss is undone or\n"
                "finished by the next command on the archive, from a journal kept beside it.\n"
                "  -0 ... -9  compression level (0 stores, 6 is the default, 9 is smallest)\n"
                "  -Z METHOD  compress with deflate (the default, read everywhere), zstd,\n"
                "             bzip2 or lzma, which fewer readers know\n"
                "  -r         descend into folders\n"
                "  -u         update: add new files, replace entries whose file is newer\n"
                "  -f         freshen: only replace entries whose file is newer\n"
                "  -m         move: delete the files once they are in the archive\n"
                "  -j         store names without their folders\n"
                "  -D         no entries for folders\n"
                "  -g         grow the archive in place (new files only)\n"
                "  -J         drop data before the first entry (a self-extractor stub)\n"
                "  -o         give the archive the time of its newest entry\n"
                "  -e         encrypt the new entries with a password (AES-256), asked twice on\n"
                "             the terminal, or the first line of --password-file FILE, or\n"
                "             KESTRIX_ZIP_PASSWORD\n"
                "  --encryption aes|aes256|aes192|aes128|zipcrypto\n"
                "             as -e, with AES keys of 256 (aes), 192 or 128 bits; zipcrypto is\n"
                "             the traditional cipher, weak, only for readers that know no AES\n"
                "  --ae1      AES entries keep their CRC (AE-1), for readers that check it;\n"
                "             without, they leave it out (AE-2), as it tells of the data\n"
                "  -T N       compress on N threads (0, the default: one per core; 1: one\n"
                "             thread); the archive is the same whatever N is\n"
                "  -q, -v     quiet; verbose diagnostics\n"
                "  --no-wait  fail at once when another program is using the archive,\n"
                "             instead of waiting for it\n"
                "One run at a time changes an archive: a second waits for the first (said on\n"
                "standard error; Ctrl+C stops waiting). Ctrl+C while writing leaves the old\n"
                "archive, until the new one starts to take its place.\n"
                "Exit status: 0 success, 1 the writer failed (its message says why), 2 usage.\n",
                &RunAdd});

// The patterns go to the writer as typed, in o.names; no matching is done here. The three options
// listed are the ones RunWriter accepts when adding is false, besides "--".
KX_CLI_COMMAND({"delete", "delete entries from a ZIP archive",
                "usage: kestrix delete ARCHIVE PATTERN...\n"
                "Deletes the entries whose names match a PATTERN ('*', '?', [set]; case is\n"
                "ignored) and rewrites the archive; any failure leaves it unchanged.\n"
                "  -q, -v     quiet; verbose diagnostics\n"
                "  --no-wait  fail at once when another program is using the archive\n"
                "Exit status: 0 success, 1 the writer failed (its message says why), 2 usage.\n",
                &RunDelete});

}  // namespace kx::cli
