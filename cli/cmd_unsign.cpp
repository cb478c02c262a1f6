// kestrix unsign FILE -o OUT: the unsign operation of the window's Unsign
// command: the original written to OUT with its recorded times and
// attributes.
#include <atomic>
#include <cstdio>
#include <string>

#include "cli/command.h"
#include "cli/signing_args.h"
#include "cli/terminal.h"
#include "crypto/unsign.h"

namespace kx::cli {
namespace {

// Writes the original of a signed file to a separate path and turns the outcome into messages and
// an exit status. RunUnsign passes crypto::UnsignFile a progress callback and the g_abort flag,
// then reads two results: r for the writing and verified for the signature. Errors end the command
// at once, while a mismatch or unrestored times or attributes print a warning and change only the
// final status. The help text is a named constant because RunUnsign prints it as well.
const char kUnsignHelp[] =
    "usage: kestrix unsign FILE -o OUT\n"
    "\n"
    "Writes the original of the signed FILE (FILE without its signature trailer)\n"
    "to OUT and gives it the last-access and last-write times and the read-only\n"
    "attribute recorded when it was signed. Only the outer signature is removed\n"
    "from a file that was signed twice. A signature that does not match is\n"
    "reported, and the original is written all the same.\n"
    "\n"
    "Ctrl+C aborts, leaving OUT as it was.\n"
    "Exit status: 0 done, 1 done but the signature does not match or the times\n"
    "or attributes could not be restored, 2 not a signed file or a file error.\n";

std::atomic<bool> g_abort{false};
// Runs inside a signal, so it leaves all output and cleaning up to RunUnsign.
void OnInterrupt(int) { g_abort = true; }

int RunUnsign(int argc, char** argv) {
    SigningArgs args;
    std::string error;
    // The null callback means that unsign has no options beyond those ParseSigningArgs knows
    // itself.
    if (!ParseSigningArgs(argc, argv, "unsign", &args, nullptr, &error)) return UsageError(error);
    // Unlike sign, there is no fallback to the source file: the output has to be named.
    if (args.file.empty() || args.out.empty()) {
        std::fputs(kUnsignHelp, stderr);
        return kExitUsage;
    }
    ProgressLine line;
    crypto::DigestProgress progress;
    progress.abort = &g_abort;
    uint64_t shown = 0;
    progress.report = [&](uint64_t done, uint64_t total) {
        // Redraws after at least 8 MiB of progress since the last redraw. Reports at 5, 9, 15 and
        // 17 MiB show the second and the last, because shown then moves from 0 to 9 to 17. The
        // final report passes at any distance.
        if (done - shown < (8u << 20) && done != total) return;
        shown = done;
        line.Show("Unsigning... " + FormatBytes(done) + " of " + FormatBytes(total));
    };
    int verified = 0;
    int r;
    {
        // The handler is in place only during the call. The block ends before the messages below
        // are printed.
        InterruptGuard interrupt(OnInterrupt);
        r = crypto::UnsignFile(args.file, args.out, progress, nullptr, &verified);
    }
    line.Done();
    // r is either an error code or a set of flags. Every error has to leave here, because a
    // negative number has high bits set and could also match the flag tests below; -1 would match
    // them all.
    switch (r) {
    case crypto::kUnsignAborted: std::fprintf(stderr, "Operation Aborted\n"); return kExitUsage;
    case crypto::kUnsignCannotWrite: std::fprintf(stderr, "Fail to create file:%s\n", args.out.c_str()); return kExitUsage;
    case crypto::kNotSignedFile: return UsageError(args.file + ": not a signed file");
    case crypto::kSignedNewerFormat: return UsageError(args.file + ": signed in a newer format than this program reads");
    default:
        if (r < 0) return UsageError(args.file + ": cannot read the file");
        break;
    }
    int status = kExitOk;
    // The original has already been written at this point, so a mismatch is reported and the
    // command goes on.
    if (verified == crypto::kSignedMismatch) {
        std::fprintf(stderr, "kestrix unsign: %s: the signature does not match; the original may have been changed\n",
                     args.file.c_str());
        status = kExitCheckFailed;
    }
    // Times and attributes are tested separately, since both flags can be set in the same r and
    // each then gets its message.
    if (r & crypto::kUnsignTimesNotRestored) {
        std::fprintf(stderr, "Fail to set file times of the recovered file. The recovered file may not have the same "
                             "file times as the original file signed.\n");
        status = kExitCheckFailed;
    }
    if (r & crypto::kUnsignAttributesNotRestored) {
        std::fprintf(stderr, "Fail to set attributs of the recovered file. The recovered file may not have the same "
                             "attributes as the original file signed.\n");
        status = kExitCheckFailed;
    }
    // Also printed after the warnings, because the output file exists in those cases too.
    std::printf("%s written from %s\n", args.out.c_str(), args.file.c_str());
    return status;
}

}  // namespace

KX_CLI_COMMAND({"unsign", "write the original of a signed file", kUnsignHelp, &RunUnsign});

}  // namespace kx::cli
