// kestrix sign: the signing step of Save As without its dialogs, on the
// same signing policy (crypto/sign_document.h).
#include <strings.h>
#include <unistd.h>

#include <atomic>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>

#include "cli/command.h"
#include "cli/crypto_messages.h"
#include "cli/key_select.h"
#include "cli/signature_settings.h"
#include "cli/signing_args.h"
#include "cli/terminal.h"
#include "crypto/certificate.h"
#include "crypto/sign_document.h"
#include "crypto/signature.h"
#include "crypto/signed_file.h"
#include "crypto/signer_info.h"
#include "crypto/trust.h"
#include "crypto/wipe.h"
#include "platform/folders.h"
#include "platform/profile.h"

namespace kx::cli {
namespace {

namespace fs = std::filesystem;

// Signs a file with one of the user's keys and writes the signed result to the given path, or over
// the source when none is given. RunSign reads the options, unlocks the key, and hands a
// SignRequest with the stored settings to crypto::SignDocument. An interrupt during that call
// reaches the request through g_abort, which OnInterrupt sets and the request points to.
// Afterwards the key is wiped and the settings are written back before the result is looked at, so
// both also happen when signing failed.
std::atomic<bool> g_abort{false};
// Does nothing but store to the atomic flag, since very little else is allowed inside a signal
// handler.
void OnInterrupt(int) { g_abort = true; }

int RunSign(int argc, char** argv) {
    std::string wanted, error;
    bool text = false;
    crypto::SignBlock block = crypto::SignBlock::kAuto;
    SigningArgs args;
    // Answers for the options that belong to sign alone: true when the argument was taken, false
    // when it was not. It moves *i forward when it also consumes a value.
    bool parsed = ParseSigningArgs(argc, argv, "sign", &args, [&](const std::string& a, int* i) {
        // The assignment is intended: it sets the flag and returns true in one step.
        if (a == "--text") return text = true;
        crypto::SignBlock chosen = a == "--certified"     ? crypto::SignBlock::kCertified
                                   : a == "--signer-info" ? crypto::SignBlock::kSignerInfo
                                                          : crypto::SignBlock::kAuto;
        // Only the first block option is accepted. With --certified --signer-info the first sets
        // block to kCertified, and the second finds block no longer kAuto, reaches the --key test
        // below and is refused. Repeating the same option is refused in the same way.
        if (chosen != crypto::SignBlock::kAuto && block == crypto::SignBlock::kAuto) {
            block = chosen;
            return true;
        }
        if (a != "--key" || *i + 1 >= argc) return false;
        wanted = argv[++*i];
        return true;
    }, &error);
    // The lambda can only answer yes or no, so the hint about the two block options is added to
    // whatever error the parser reports.
    if (!parsed) return UsageError(error + " (--certified and --signer-info exclude each other)");
    const std::string& source = args.file;
    std::string target = args.out;
    if (source.empty()) return UsageError("usage: kestrix sign FILE [-o OUT] [--key ID] [--text] [--certified|--signer-info]");
    if (target.empty()) target = source;
    // Comes before the key is unlocked, so a missing file or a folder is refused before that work
    // starts.
    if (!fs::is_regular_file(source)) return UsageError("cannot open " + source);

    crypto::KeyRecord key;
    crypto::SignRequest req;
    // Fills both key and req.key_id. Without --key the wanted ID is empty, and the messages below
    // therefore use req.key_id.
    if (!UnlockKey(wanted, args.secrets, &key, &req.key_id, &error)) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return kExitUsage;
    }
    crypto::SignatureSettings settings = crypto::ReadSignatureSettings();
    // The request holds a pointer to the local key, which must stay intact until SignDocument has
    // returned.
    req.key = &key;
    req.source = source;
    req.target = target;
    // The extension is taken from the target and not from the source: signing notes.txt to
    // notes.bin looks up bin. The --text option wins whatever the extension.
    req.text_mode = text || crypto::TextModePreset(settings.text_mode_exts, target);
    req.block = block;

    ProgressLine line;
    req.progress.abort = &g_abort;
    req.progress.report = [&](uint64_t done, uint64_t total) {
        // Limits how often the line is redrawn. The remainder is small just after each multiple of
        // 8 MiB: 16777216 bytes leave 0 and are shown, while 12582912 leave 4194304 and are shown
        // only if kDigestStep is larger than that. The last report is shown at any size.
        if (done == total || done % (8u << 20) < crypto::kDigestStep)
            line.Show("Signing... " + FormatBytes(done) + " of " + FormatBytes(total));
    };
    crypto::SignOutcome outcome;
    int r;
    {
        // The block keeps the handler in place for the signing call alone.
        InterruptGuard interrupt(OnInterrupt);
        r = crypto::SignDocument(req, settings, &outcome);
    }
    // Stands before the switch because several of its cases return.
    crypto::WipeKeyRecord(key);
    line.Done();
    crypto::WriteSigningChoices(settings);
    switch (r) {
    case 0: break;
    case crypto::kSignNoCertificates:
        return UsageError("signature " + req.key_id + " has no valid certificate list (" +
                          crypto::CertificateListPath(settings.sig_folder, req.key_id) + "); add one with 'kestrix add-cert'");
    case crypto::kSignNoSignerInfo:
        return UsageError("no signer information for " + req.key_id + ": no " +
                          crypto::SignerInfoFilePath(settings.sig_folder, req.key_id) + " and no owner name");
    default:
        // An abort gets its own wording, but it ends with the same exit status as a failed save.
        if (r == crypto::kSignedAborted)
            std::fprintf(stderr, "File Save Operation Aborted.\nFile: %s.\n", target.c_str());
        else
            std::fprintf(stderr, "Error saving file: %s.\n%s\n", target.c_str(), SignFileError(r, source).c_str());
        return kExitUsage;
    }
    // What was attached is taken from the outcome and not from the request, because a request with
    // kAuto does not say which block was chosen.
    std::printf("%s signed by %s, serial number %d, %s digest, %s\n", target.c_str(), req.key_id.c_str(), outcome.serial,
                req.text_mode ? "text" : "binary",
                outcome.block_kind == 'C'   ? "with notary certificates"
                : outcome.block_kind == 'U' ? "with signer information"
                                            : "no certificate");
    return kExitOk;
}

}  // namespace

// The choice made when neither block option is given is described here but not made in RunSign,
// which just passes kAuto on.
KX_CLI_COMMAND({"sign", "sign a file with one of your keys",
                "usage: kestrix sign FILE [-o OUT] [--key ID] [--text] [--certified|--signer-info]\n"
                "                    [--passphrase-file FILE]\n"
                "\n"
                "Appends a signature trailer to a copy of FILE written to OUT (default: FILE\n"
                "itself, replaced once the signed copy is complete).\n"
                "\n"
                "  --key ID        the key to sign with; default the default key ('kestrix keys')\n"
                "  --text          sign in text mode (line ends and blanks may change later);\n"
                "                  default for the extensions in the \"DefTextModeExts\" setting\n"
                "  --certified     attach the key's notary certificates (its .cel list)\n"
                "  --signer-info   attach signer information: the key's .nci file, else its owner name\n"
                "Without either, certificates are attached when the key has a valid list, else\n"
                "signer information when it has a .nci file. The serial number is the\n"
                "\"MySerialNum\" setting, which then goes up by one.\n",
                &RunSign});

}  // namespace kx::cli
