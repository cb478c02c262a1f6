/*
 * Decides what an opened document is loaded from and what the verifier pane says about it.
 * VerifyOnOpen first runs VerifySignedFile on the file as it stands, and a good signature ends the
 * work there with orig.tmp as the load path. Otherwise DecryptOnOpen looks for an encrypted
 * container and writes dcry.tmp, which then goes through VerifySignedFile in turn. Both passes use
 * the same names for the original and the certificate block, so the second replaces what the first
 * left. The pane functions work from the resulting VerifyOutcome alone.
 */
#include "crypto/verify_on_open.h"

#include <cstdio>
#include <filesystem>

#include "crypto/container.h"
#include "crypto/keyfile.h"
#include "crypto/signature.h"
#include "crypto/signature_id.h"
#include "crypto/time_text.h"
#include "crypto/trust.h"
#include "crypto/wipe.h"
#include "platform/prompter.h"

namespace kx::crypto {
namespace {

namespace fs = std::filesystem;
using platform::PromptAnswer;
using platform::PromptButtons;
using platform::PromptIcon;

std::string InFolder(const std::string& folder, const char* name) { return (fs::path(folder) / name).string(); }

void Status(const VerifyContext& c, const std::string& text) {
    if (c.status) c.status(text);
}

// Copies with progress: 0, -1 on failure, 600 on abort.
int CopyWithProgress(const std::string& from, const std::string& to, const DigestProgress& progress) {
    FILE* in = std::fopen(from.c_str(), "rb");
    if (!in) return -1;
    FILE* out = std::fopen(to.c_str(), "wb");
    if (!out) {
        std::fclose(in);
        return -1;
    }
    std::error_code ec;
    // The error_code overload does not throw; the size serves only the progress report, so failing
    // to get it does not stop the copy.
    const uint64_t total = fs::file_size(from, ec);
    std::vector<char> buf(1 << 16);
    uint64_t done = 0;
    int rc = 0;
    // fread returns 0 both at the end and on an error, which ferror tells apart after the loop. An
    // empty file skips the loop and gives an empty copy with result 0.
    for (size_t got; (got = std::fread(buf.data(), 1, buf.size(), in)) > 0;) {
        if (std::fwrite(buf.data(), 1, got, out) != got) {
            rc = -1;
            break;
        }
        done += got;
        if (progress.report) progress.report(done, total);
        // The abort flag is looked at after each block of up to 65536 bytes, so a long copy can
        // still be stopped.
        if (progress.abort && progress.abort->load()) {
            rc = kSignedAborted;
            break;
        }
    }
    if (rc == 0 && std::ferror(in)) rc = -1;
    std::fclose(in);
    // fclose writes out what stdio still buffers, so a full disk may show only here. An earlier
    // abort or error code is kept.
    if (std::fclose(out) != 0 && rc == 0) rc = -1;
    return rc;
}

const char* kDiskFull = "Cannot access temporary directory. Disk may be full.";

// The public-key container's question for the key's pass phrase, and the
// unwrapping. `*answer` says what the user chose when no key came of it.
DecryptOutcome DecryptWithKey(const std::string& path, const std::string& output, const std::string& id,
                              const VerifyContext& c) {
    const std::string key_path = SignatureFilePath(c.sig_folder, id, ".key");
    // Checked before the pass phrase is asked for, since no phrase helps without the key file.
    // Answering No gives up the open; Yes loads the file still encrypted.
    if (!fs::exists(key_path)) {
        std::string q = "File: " + path + "\nis encrypted by the public key assciated with the digital signature:\n" + id +
                        "\nHowever, the private key needed to decrypt the file is not found in your signature folder: " +
                        c.sig_folder +
                        ". If you own this signature but the private signature file is stored in a different folder, "
                        "please change your signature folder to it or copy all the files named: " +
                        id + ".*\ninto " + c.sig_folder +
                        ".\nIf you do not own this signature or have lost the key file, you cannot decrypt the file."
                        "\n\nDo you want to load the file without decryption?";
        return platform::Ask(q, "Private Key File Not Found", PromptButtons::YesNo, PromptIcon::Question) ==
                       PromptAnswer::Yes
                   ? DecryptOutcome::kLoadAsIs
                   : DecryptOutcome::kCancelled;
    }
    KeyRecord key;
    // Only a wrong pass phrase goes round again. A key that reads ends the loop, and another
    // answer or another error returns from it.
    for (;;) {
        std::string secret;
        SecretAnswer a = c.ask_secret({path, true, id}, &secret);
        if (a != SecretAnswer::kDecrypt) {
            SecureWipe(&secret);
            return a == SecretAnswer::kLoadAsIs ? DecryptOutcome::kLoadAsIs : DecryptOutcome::kCancelled;
        }
        uint8_t des_key[8];
        // The phrase is needed only to derive the DES key, so it is wiped before the key file is
        // read, and the DES key right after.
        PassPhraseDesKey(secret, des_key);
        SecureWipe(&secret);
        int r = ReadKeyFileOfId(c.sig_folder, id, des_key, &key);
        SecureWipe(des_key, sizeof des_key);
        if (r == 0) break;
        // -3 is the wrong pass phrase; other nonzero codes mean that asking again would not help.
        if (r == -3) {
            platform::Ask("Pass phrase not correct. Please try again.", "Pass phrase not correct", PromptButtons::Ok,
                          PromptIcon::Warning);
            continue;
        }
        std::string q = "Error reading private key for signature:\n" + id + ".\nFile: " + path + " cannot be decrypted." +
                        "\n\nDo you want to load the file without decryption?";
        return platform::Ask(q, "Error Reading Private Key File", PromptButtons::YesNo, PromptIcon::Error) ==
                       PromptAnswer::Yes
                   ? DecryptOutcome::kLoadAsIs
                   : DecryptOutcome::kCancelled;
    }
    Status(c, "Preparing to Decrypt...");
    uint8_t session[24];
    uint32_t time = 0;
    int r = UnwrapSessionKey(key, path, session, &time);
    // Wiped before the result is looked at, so the private key is cleared on success and failure
    // alike.
    WipeKeyRecord(key);
    if (r != 0) {
        SecureWipe(session, sizeof session);
        return DecryptOutcome::kFailed;
    }
    Status(c, "Decrypting...");
    // The unwrapped session key stands where the password path passes its PasswordKey, and the
    // offset is the public-key header's size instead of 0.
    r = DecryptWithPassword(session, path, kPublicKeyHeaderSize, output, c.progress);
    SecureWipe(session, sizeof session);
    // -5 is an abort by the user and cancels the open, while other errors let VerifyOnOpen load
    // the file as it is.
    if (r == -5) return DecryptOutcome::kCancelled;
    if (r != 0) return DecryptOutcome::kFailed;
    // Reached only after a complete decryption, so a failed or aborted one leaves no encounter.
    RecordEncounter(c.encounter_file, id, {-1, time, kEncounterDecrypt, "File: " + path}, false);
    return DecryptOutcome::kWithKey;
}

// Asks until the password fits, the user chooses another button or an error other than a wrong
// password comes up. The number of tries is not limited. Each round derives a fresh key and wipes
// both entry and key before it acts on the result.
DecryptOutcome DecryptWithPasswordAsked(const std::string& path, const std::string& output, const VerifyContext& c) {
    for (;;) {
        std::string secret;
        SecretAnswer a = c.ask_secret({path, false, ""}, &secret);
        if (a != SecretAnswer::kDecrypt) {
            SecureWipe(&secret);
            return a == SecretAnswer::kLoadAsIs ? DecryptOutcome::kLoadAsIs : DecryptOutcome::kCancelled;
        }
        uint8_t key[24];
        PasswordKey(secret, key);
        SecureWipe(&secret);
        Status(c, "Decrypting...");
        int r = DecryptWithPassword(key, path, 0, output, c.progress);
        SecureWipe(key, sizeof key);
        if (r == 0) return DecryptOutcome::kWithPassword;
        if (r == -5) return DecryptOutcome::kCancelled;
        // 2 is the wrong password, the one result that leads to another question.
        if (r != 2) return DecryptOutcome::kFailed;
        platform::Ask("The password is not correct. Please try again.", "Password Not Correct", PromptButtons::Ok,
                      PromptIcon::Warning);
    }
}

}  // namespace

VerifyOutcome VerifySignedFile(const std::string& path, const std::string& original_out, const std::string& cert_out,
                               const std::string& encounter_file, const std::string& shown_path,
                               const DigestProgress& progress, uint32_t now) {
    VerifyOutcome o;
    std::error_code ec;
    // Copies left from an earlier pass must go first, or a file without a signature could seem to
    // have an original or a certificate block. A missing file is no error here.
    if (!original_out.empty()) fs::remove(original_out, ec);
    if (!cert_out.empty()) fs::remove(cert_out, ec);
    o.result = o.read_result = ReadSignedFile(path, original_out, cert_out, o.info, progress);
    // The ID needs the modulus and both times from the trailer, so it is left empty after an error
    // or an abort. It does not depend on the signature being good.
    if (o.result >= 0 && o.result != kSignedAborted) o.id = SignatureId(o.info.modulus, o.info.t0, o.info.t1);
    if (!GoodSignature(o.result)) {
        o.evidence.result = o.result;
        return o;
    }
    o.evidence = EvaluateSigner(o.result, o.info, cert_out, now ? now : CurrentTime());
    // The signature may be good while its original could not be written. The outcome then becomes
    // -1, but read_result still holds the good code, which VerifyOnOpen tests.
    if (!original_out.empty() && !(o.info.status_flags & kStatusOriginalWritten)) o.evidence.result = -1;
    // Kept because the next line replaces the reader's code with that of the evaluation.
    const int good = o.result;
    o.result = o.evidence.result;
    // The encounters are those of the good signature, even when the block
    // turned the outcome into an error.
    if (GoodSignature(good)) RecordVerifyEncounters(encounter_file, o.info, o.evidence, shown_path);
    return o;
}

DecryptOutcome DecryptOnOpen(const std::string& path, const std::string& output, const VerifyContext& c) {
    EncryptionInfo enc = DetectEncryption(path);
    if (enc.kind == Encryption::kNone) return DecryptOutcome::kNotEncrypted;
    // This must come before both branches, since they call ask_secret without testing it and an
    // empty std::function throws.
    if (!c.ask_secret) return DecryptOutcome::kLoadAsIs;
    return enc.kind == Encryption::kPublicKey ? DecryptWithKey(path, output, enc.recipient_id, c)
                                              : DecryptWithPasswordAsked(path, output, c);
}

OpenResult VerifyOnOpen(const std::string& path, const VerifyContext& c) {
    OpenResult r;
    const std::string orig = InFolder(c.temp_folder, kOriginalTemp), cert = InFolder(c.temp_folder, kCertificateTemp),
                      dcry = InFolder(c.temp_folder, kDecryptedTemp);
    Status(c, "Verifing Signature...");
    r.outcome = VerifySignedFile(path, orig, cert, c.encounter_file, path, c.progress, c.now);
    VerifyOutcome& o = r.outcome;
    if (o.result == kSignedAborted) {
        r.cancelled = true;
        return r;
    }
    // A signature good in itself keeps the document on its original, even
    // when its block turned the outcome into an error.
    if (GoodSignature(o.read_result)) {
        r.load_path = orig;
        // The load path still names orig.tmp, but that copy is incomplete or absent, so the caller
        // is told not to list it.
        if (!(o.info.status_flags & kStatusOriginalWritten)) r.stop_listing = true;
        return r;
    }
    // Every result other than a good signature or an abort comes here, so a failed signature check
    // is also tried as a container.
    switch (DecryptOnOpen(path, dcry, c)) {
    case DecryptOutcome::kCancelled:
        // The first pass left its own code here; replacing it makes the pane show "Operation
        // Aborted.".
        o.result = kSignedAborted;
        r.cancelled = true;
        return r;
    case DecryptOutcome::kWithKey:
    case DecryptOutcome::kWithPassword: {
        // The encounter is recorded under the path the user opened, not under the name of the
        // temporary file.
        VerifyOutcome inner = VerifySignedFile(dcry, orig, cert, c.encounter_file, path, c.progress, c.now);
        inner.decrypted = true;
        if (inner.result == kSignedAborted) {
            r.outcome = inner;
            r.cancelled = true;
            return r;
        }
        // A good inner signature has already sent the original to orig.tmp. Otherwise the
        // decrypted file itself is copied there, because the document loads from orig.tmp in both
        // cases.
        if (!GoodSignature(inner.read_result)) {
            int copied = CopyWithProgress(dcry, orig, c.progress);
            if (copied == kSignedAborted) {
                inner.result = kSignedAborted;
                r.outcome = inner;
                r.cancelled = true;
                return r;
            }
            if (copied != 0) {
                platform::Ask(kDiskFull, "Fatal Error!", PromptButtons::Ok, PromptIcon::Error);
                r.stop_listing = true;
            }
        }
        r.outcome = inner;
        r.load_path = orig;
        std::error_code ec;
        // By now the content is taken from orig.tmp, so the decrypted copy is no longer needed.
        fs::remove(dcry, ec);
        return r;
    }
    case DecryptOutcome::kFailed:
        platform::Ask(kDiskFull, "Fatal Error!", PromptButtons::Ok, PromptIcon::Error);
        [[fallthrough]];
    // Takes files that are not encrypted, those the user wants as they are and, after the message,
    // failed decryptions. The result keeps the reader's code, so the pane can still report a
    // mismatch.
    default:
        o.not_signed = true;
        r.load_path = path;
        return r;
    }
}

// ---------------------------------------------------------------------------
// Pane texts
// ---------------------------------------------------------------------------

std::string VerifyingText(const std::string& path) {
    return "Verifying signature for file:\r\n\"" + path + "\". Please wait...";
}

// Builds the text from the result first and the trust second. Distrust hides the expiry: an
// expired key reads "EXPIRED" when trusted but "DISTRUSTED" when distrusted. An expired, revoked
// and certified one gives "SIGNED", "EXPIRED, REVOKED" and "CERTIFIED" on three lines.
std::string PaneStatusText(const VerifyOutcome& o) {
    const bool distrusted = o.evidence.trust == kDistrusted;
    switch (o.result) {
    case kSignedValid:
    case kSignedExpired:
    case kSignedNotYetValid: {
        std::string s = "SIGNED\n";
        if (o.result == kSignedValid) s += TrustStatusName(o.evidence.trust);
        else if (distrusted) s += "DISTRUSTED";
        else s += o.result == kSignedExpired ? "EXPIRED" : "NOTVALIDYET";
        if (o.revoked) s += ", REVOKED";
        if (o.evidence.certified) s += "\nCERTIFIED";
        return s;
    }
    case kSignedMismatch: return "Signature Verification Failure.";
    case kCertificateMismatch: return "Signature Verification Failure.\nNotary Certificate Error.";
    case kSignedAborted: return "Operation Aborted.";
    case kSignedNewerFormat: return "Signature Verification Failure.\nHigher Version Program Required.";
    case kNotSignedFile: return "Signature Verification Failure.\nFile Not Signed.";
    default:
        // Negative codes include the -1 that VerifySignedFile sets when the original was not
        // written.
        if (o.result < 0) return "Signature Verification Failure.\nSome IO Error Occurred.";
        return "Some strange error has occurred.\nPlease contact us.";
    }
}

std::string PaneDetailText(const VerifyOutcome& o) {
    if (!GoodSignature(o.result)) return "";
    std::string owner = "Name: " + o.evidence.owner_name;
    char serial[32];
    // Printed as signed, so 0xFFFFFFFF shows as -1. The longest text takes 28 of the 32 bytes with
    // its terminator.
    std::snprintf(serial, sizeof serial, " Serial Number: %d", static_cast<int32_t>(o.info.serial));
    return "Signature ID: " + o.id + "\n" + owner + GmtText(o.info.signing_time, "\nSigned on: %b %d, %Y at %H:%M:%S GMT ") +
           serial;
}

// The order of the tests matters: distrust and revocation win over a valid result. Good needs both
// a currently valid signature and a trusted signer, so an expired trusted one, or a valid one of
// unknown trust, gets the caution picture.
PanePicture PanePictureOf(const VerifyOutcome& o, bool has_outcome) {
    if (!has_outcome || o.result == kNotSignedFile) return PanePicture::kNone;
    if (!GoodSignature(o.result)) return PanePicture::kBad;
    if (o.evidence.trust == kDistrusted || o.revoked) return PanePicture::kBad;
    if (o.result == kSignedValid && o.evidence.trust == kTrusted) return PanePicture::kGood;
    return PanePicture::kCaution;
}

// Offers the two trust marks the signer does not have yet. A trusted, certified signer gives 8 +
// 128 + 16 + 32 + 2 + 4 + 64 = 254; without a good signature only List and Help remain, 136.
uint32_t PaneButtons(const VerifyOutcome& o, bool has_outcome) {
    uint32_t b = kPaneList | kPaneHelp;
    if (!has_outcome || !GoodSignature(o.result)) return b;
    b |= kPaneLookup | kPaneDetails;
    switch (o.evidence.trust) {
    case kTrusted: b |= kPaneDistrust | kPaneUnknown; break;
    case kDistrusted: b |= kPaneTrust | kPaneUnknown; break;
    default: b |= kPaneTrust | kPaneDistrust; break;
    }
    if (o.evidence.certified) b |= kPaneViewCert;
    return b;
}

// Only the evidence is handed over for change, so the result, ID and revoked flag stay as
// verification left them.
void RefreshTrust(VerifyOutcome* o) { ShownTrust(&o->evidence, o->info); }

}  // namespace kx::crypto
