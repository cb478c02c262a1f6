// kestrix verify FILE [--original OUT] [--cert OUT]: reads a signed file's
// trailer with ReadSignedFile and reports the outcome and the signature's
// details; optionally writes the original and the certificate block.

#include <atomic>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>

#include "cli/command.h"
#include "cli/crypto_messages.h"
#include "cli/signature_settings.h"
#include "cli/terminal.h"
#include "crypto/signature.h"
#include "crypto/signer_evidence.h"
#include "crypto/signature_id.h"
#include "crypto/signed_file.h"
#include "crypto/time_text.h"
#include "crypto/trust.h"
#include "net/id_server.h"
#include "net/id_submission.h"
#include "platform/folders.h"
#include "platform/visible_text.h"

namespace kx::cli {
namespace {

// Checks a signed file in layers and turns the findings into one exit status. RunVerify has
// ReadSignedFile check the trailer and write out the certificate block, and prints the outcome and
// the details. If the signature holds, even when expired or not yet valid, the block is passed to
// EvaluateSigner for the owner and the trust state, CheckSigner adds what is known of a
// revocation, and the encounter is recorded. The status starts from the signature alone, and later
// steps can only turn it into a failure, never back into a pass.
const char kVerifyHelp[] =
    "usage: kestrix verify FILE [--original OUT] [--cert OUT] [--trusted] [--online[=required] [--server HOST]]\n"
    "\n"
    "Checks the signature at the end of a signed file and prints the outcome\n"
    "(valid, expired, not yet valid, signature mismatch, not a signed file,\n"
    "newer format), the Signature ID, the validity period, the signing time and\n"
    "serial number, the digest kind and the certificate kind; for a good signature\n"
    "also the owner name, the notary certificates and the trust state (TRUSTED,\n"
    "DISTRUSTED or UNKNOWN), and records the encounter ('kestrix encounters ID').\n"
    "\n"
    "  --original OUT   write the original file (the signed file without its trailer) to OUT\n"
    "  --cert OUT       write the certificate or signer-information block to OUT\n"
    "  --trusted        fail (exit status 1) unless the signer is TRUSTED\n"
    "  --online         also ask the ID server about the signer (this sends the Signature ID\n"
    "                   to the server): a signer who revoked the key is shown as REVOKED\n"
    "                   beside the trust state and fails the check; the revocation is\n"
    "                   remembered, so every later check shows it, online or not. When the\n"
    "                   server cannot answer, says so and goes on\n"
    "  --online=required  the same, but exit with status 2 when the server cannot answer\n"
    "  --server HOST    the ID server for --online (default: the \"IdServerHost\" setting)\n"
    "\n"
    "Ctrl+C aborts a long check.\n"
    "Exit status: 0 for a valid signature, 1 for any other outcome, a DISTRUSTED\n"
    "signer or one known to be revoked, 2 for a file error (or an ID server that\n"
    "could not answer with --online=required).\n";

// Shared between the signal handler, which sets it, and the running check, which reaches it
// through progress.abort.
std::atomic<bool> g_abort{false};
void OnInterrupt(int) { g_abort = true; }

// Null means that the code is not an outcome of the check but a file error, which RunVerify words
// with SignedFileError.
const char* Outcome(int result) {
    switch (result) {
        case crypto::kSignedValid: return "signature valid";
        case crypto::kSignedExpired: return "signature valid but expired";
        case crypto::kSignedNotYetValid: return "signature valid but not yet valid";
        case crypto::kSignedMismatch: return "signature mismatch: the file or its trailer was changed";
        case crypto::kNotSignedFile: return "not a signed file";
        case crypto::kSignedNewerFormat: return "signed in a newer format than this program reads";
        case crypto::kSignedAborted: return "check aborted";
        default: return nullptr;
    }
}

// When verified is false, the signing time and the serial number are left out, because a signature
// that does not match vouches for neither. The other lines still show what the trailer claims.
void PrintDetails(const crypto::SignatureInfo& info, bool verified) {
    std::printf("Signature ID:  %s\n", crypto::SignatureId(info.modulus, info.t0, info.t1).c_str());
    std::printf("Valid from:    %s\n", crypto::GmtText(info.t0).c_str());
    std::printf("         to:   %s\n", crypto::GmtText(info.t1).c_str());
    if (verified) {
        std::printf("Signed:        %s\n", crypto::GmtText(info.signing_time).c_str());
        std::printf("Serial number: %u\n", info.serial);
    }
    std::printf("Digest:        %s\n", (info.kind_flags & crypto::kKindTextDigest) ? "text" : "binary");
    // The missing certificate is tested first, so that flag wins even if the notarized bit is set.
    const char* cert = (info.status_flags & crypto::kStatusNoCertificate) ? "none"
                       : (info.kind_flags & crypto::kKindNotarized)       ? "notary certificates"
                                                                          : "signer information";
    std::printf("Certificate:   %s\n", cert);
    // The name comes from the signed file, so it is made visible before it reaches the terminal.
    std::printf("Original name: %s\n", platform::VisibleText(info.original_name).c_str());
}

int RunVerify(int argc, char** argv) {
    std::string file, original, cert, server = net::ReadIdServerSettings().server;
    bool require_trusted = false, online = false, online_required = false, options_done = false;
    for (int i = 1; i < argc; ++i) {
        // After "--" a file name may start with a dash, but still only one file is accepted.
        if (!options_done && std::strcmp(argv[i], "--") == 0) {
            options_done = true;
        } else if (options_done) {
            if (!file.empty()) {
                std::fputs(kVerifyHelp, stderr);
                return kExitUsage;
            }
            file = argv[i];
        } else if (std::strcmp(argv[i], "--trusted") == 0) {
            require_trusted = true;
        } else if (std::strcmp(argv[i], "--online") == 0) {
            online = true;
        } else if (std::strcmp(argv[i], "--online=required") == 0) {
            // The required form switches the plain form on as well, so the code below tests online
            // alone to decide whether to ask.
            online = online_required = true;
        } else if (std::strcmp(argv[i], "--server") == 0 && i + 1 < argc) {
            // Takes the next argument whatever it looks like. A --server at the very end has none,
            // fails this branch and reaches the usage error for unknown options.
            server = argv[++i];
        } else if (std::strcmp(argv[i], "--original") == 0 && i + 1 < argc) {
            original = argv[++i];
        } else if (std::strcmp(argv[i], "--cert") == 0 && i + 1 < argc) {
            cert = argv[++i];
        } else if (argv[i][0] == '-' || !file.empty()) {
            std::fputs(kVerifyHelp, stderr);
            return kExitUsage;
        } else {
            file = argv[i];
        }
    }
    if (file.empty()) {
        std::fputs(kVerifyHelp, stderr);
        return kExitUsage;
    }

    ProgressLine line;
    crypto::DigestProgress progress;
    progress.abort = &g_abort;
    uint64_t shown = 0;
    progress.report = [&](uint64_t done, uint64_t total) {
        // The distance is counted from the last redraw: with reports at 5, 9, 12 and 17 MB, the
        // line is drawn at 9 and 17. The report where done equals total is drawn in any case, so
        // the line ends on the full size.
        if (done - shown < (8u << 20) && done != total) return;  // redraw every 8 MB
        shown = done;
        line.Show("checking " + FormatBytes(done) + " of " + FormatBytes(total));
    };
    crypto::SignatureInfo info;
    // The block is always written out: the owner and the certificates come from it.
    // A block of our own is removed on every way out, aborts and unsigned files included.
    struct OwnBlock {
        std::string path;
        // An empty path means that there is nothing of ours to remove, so a file the user named
        // with --cert stays.
        ~OwnBlock() {
            if (!path.empty()) std::remove(path.c_str());
        }
    } own;
    std::string block = cert;
    // Tried only without --cert. The path goes to own before the file is read, so the early
    // returns below also remove the block.
    if (block.empty() && platform::UniqueTempFileName(platform::TempPath(), "cert", block)) own.path = block;
    int result;
    {
        InterruptGuard interrupt(OnInterrupt);
        // An original left empty means that --original was not given. Whether the outputs were
        // written is told by info.status_flags, which is looked at near the end.
        result = crypto::ReadSignedFile(file, original, block, info, progress);
    }
    // Ends the progress line before the outcome is printed.
    line.Done();

    const char* outcome = Outcome(result);
    if (!outcome) {
        std::fprintf(stderr, "kestrix verify: %s: %s\n", platform::VisibleText(file).c_str(), SignedFileError(result));
        return kExitUsage;
    }
    std::printf("%s: %s\n", platform::VisibleText(file).c_str(), outcome);
    // An aborted check proves nothing either way, so it gets status 2 and no details.
    if (result == crypto::kSignedAborted) return kExitUsage;
    // Relies on the numbering of the results: codes from 0 up count as a trailer that was read,
    // with info filled in. The details and both output reports depend on it.
    const bool parsed = result >= 0;
    if (parsed) PrintDetails(info, result != crypto::kSignedMismatch);

    // Expired and not yet valid signatures start out as failures, though their signer is still
    // looked up below.
    int status = result == crypto::kSignedValid ? kExitOk : kExitCheckFailed;
    // Kept apart from status and applied last, so that a missing answer gives 2 even where a
    // revocation or distrust has set 1.
    bool unanswered = false;  // --online=required and the server did not answer
    // Also relies on the numbering: the range has to take in valid, expired and not yet valid, and
    // nothing else.
    if (result >= crypto::kSignedValid && result <= crypto::kSignedNotYetValid) {
        // Comes before the evaluation, so that the built-in records are there when the signer's
        // trust is looked up.
        crypto::InstallBuiltInTrustRecords();
        // Reads the certificate block written above, so a temporary block must still exist here;
        // own keeps it until the function returns.
        crypto::SignerEvidence evidence = crypto::EvaluateSigner(result, info, block, crypto::CurrentTime());
        // A different result means that the certificate block did not bear out the signature. No
        // owner or trust state is shown then, and no encounter is recorded.
        if (evidence.result != result) {
            std::printf("%s\n", evidence.result == crypto::kCertificateMismatch
                                    ? "Signature Verification Failure.\nNotary Certificate Error."
                                    : evidence.result == crypto::kNotSignedFile ? "Signature Verification Failure.\nFile Not Signed."
                                    : "Signature Verification Failure.\nSome IO Error Occurred.");
            status = kExitCheckFailed;
        } else {
            std::printf("Name:          %s\n", platform::VisibleText(evidence.owner_name).c_str());
            // Called without --online too: a revocation remembered from an earlier answer still
            // has to show, and online only decides whether the server is asked now.
            const net::SignerCheck check =
                net::CheckSigner(server, crypto::SignatureId(info.modulus, info.t0, info.t1), online);
            std::printf("Trust:         %s%s%s\n", crypto::TrustStatusName(evidence.trust),
                        evidence.certified ? ", CERTIFIED" : "", check.revoked ? ", REVOKED by its owner" : "");
            // Without --online, and with nothing asked, neither line is printed.
            if (check.asked) {
                std::printf("ID server:     %s\n", platform::VisibleText(check.status).c_str());
            } else if (online) {
                std::printf("ID server:     could not ask: %s\n", platform::VisibleText(check.error).c_str());
            }
            // The revocation comes from memory and not from this run, so the date of that earlier
            // answer is given.
            if (check.revoked && !check.asked) {
                std::printf("Revoked:       as the ID server said on %s\n", crypto::GmtText(check.revokedSeen).c_str());
            }
            const bool revoked = check.revoked;
            if (online_required && !check.asked) unanswered = true;
            if (revoked) status = kExitCheckFailed;
            for (const crypto::Certificate& c : evidence.certificates)
                std::printf("Certificate:   #%u by %s (%s), issued %s, valid to %s\n", c.serial, platform::VisibleText(c.issuer_name).c_str(),
                            c.notary_id.c_str(), crypto::GmtText(c.issue_date).c_str(), crypto::GmtText(c.valid_to).c_str());
            // The absolute path keeps the record meaningful when a later command runs from another
            // folder. Distrusted and revoked signers are recorded as well, since this does not
            // depend on the status.
            crypto::RecordVerifyEncounters(EncounterFile(), info, evidence, std::filesystem::absolute(file).string());
            // A distrusted signer fails in any case. An unknown one passes on its own but fails
            // with --trusted.
            if (evidence.trust == crypto::kDistrusted || (require_trusted && evidence.trust != crypto::kTrusted))
                status = kExitCheckFailed;
        }
    }
    // A mismatch gets here as well, so the original may be written although the signature does not
    // hold; the status then still says 1.
    if (parsed && !original.empty()) {
        if (info.status_flags & crypto::kStatusOriginalWritten) {
            std::printf("Original:      %s (%s)\n", original.c_str(), FormatBytes(info.original_length).c_str());
        } else {
            std::fprintf(stderr, "kestrix verify: cannot write the original to %s\n", original.c_str());
            // Replaces a 1 from the checks above: an output that was asked for and not written
            // counts as a file error.
            status = kExitUsage;
        }
    }
    if (parsed && !cert.empty()) {
        // Only a note: a file without a certificate is no error, so the status stays as it is.
        if (info.status_flags & crypto::kStatusNoCertificate) {
            std::fprintf(stderr, "kestrix verify: the file carries no certificate; %s not written\n", cert.c_str());
        } else if (info.status_flags & crypto::kStatusCertificateOutputFailed) {
            std::fprintf(stderr, "kestrix verify: cannot write the certificate to %s\n", cert.c_str());
            status = kExitUsage;
        } else {
            std::printf("Certificate block written to %s\n", cert.c_str());
        }
    }
    // Fail closed: a check that had to ask the server, and could not, is no pass.
    if (unanswered) status = kExitUsage;
    return status;
}

}  // namespace

KX_CLI_COMMAND({"verify", "check the signature of a signed file", kVerifyHelp, &RunVerify});

}  // namespace kx::cli
