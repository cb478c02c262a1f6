// Verification on open: every file the user opens is checked for a
// signature trailer; a signed file's original and certificate block go to
// temporary files, its signer is evaluated (owner, certificates, trust) and
// its encounters recorded. A file that is not signed is offered for
// decryption when it is an encrypted container, and a decrypted file is
// verified again, since a file can be signed and then encrypted. The
// document only loads what this returns; the verifier pane shows its texts.
#pragma once
#include <cstdint>
#include <functional>
#include <string>

#include "crypto/md5.h"
#include "crypto/signed_file.h"
#include "crypto/signer_evidence.h"

namespace kx::crypto {

// The temporary files of the open document, in the run's temporary folder.
inline constexpr const char* kOriginalTemp = "orig.tmp";
inline constexpr const char* kCertificateTemp = "cert.tmp";
inline constexpr const char* kDecryptedTemp = "dcry.tmp";

// The verification outcome kept with the document.
struct VerifyOutcome {
    int result = kNotSignedFile;  // ReadSignedFile's code, or 501, -1, -100 from the block
    int read_result = kNotSignedFile;  // ReadSignedFile's own code
    SignatureInfo info;
    std::string id;               // the signer's Signature ID (when the trailer parsed)
    SignerEvidence evidence;      // owner, certificates with their counts, trust, signer information
    bool decrypted = false;       // the list reads the decrypted copy
    bool not_signed = false;      // neither signed nor encrypted (or loaded as it is)
    bool revoked = false;         // the ID server says the signer revoked the key (asked only when the user allows it)
};
// Results 0-2: a good signature (current, expired or not yet valid).
inline bool GoodSignature(int result) { return result >= kSignedValid && result <= kSignedNotYetValid; }

// The questions of decryption on open.
enum class SecretAnswer { kDecrypt, kLoadAsIs, kCancel };
struct SecretQuestion {
    std::string path;
    bool public_key = false;   // a pass phrase for `recipient_id`'s key, else the password
    std::string recipient_id;
};
// Shows the password dialog ("Enter Password For Decryption") and returns
// the button with the entry in *secret.
using AskSecret = std::function<SecretAnswer(const SecretQuestion&, std::string* secret)>;

struct VerifyContext {
    std::string temp_folder;      // where orig.tmp, cert.tmp and dcry.tmp go
    std::string sig_folder;       // the private keys of public-key containers
    std::string encounter_file;
    AskSecret ask_secret;         // none: encrypted files load as they are
    DigestProgress progress;      // pumps the window and carries the Abort flag
    std::function<void(const std::string&)> status;  // the status bar's message ("Decrypting...")
    uint32_t now = 0;             // 0: the current time
};

struct OpenResult {
    std::string load_path;  // what the document lists: orig.tmp, or the file itself
    VerifyOutcome outcome;
    bool cancelled = false; // the open is abandoned (result 600)
    bool stop_listing = false;  // a temporary copy could not be written
};

OpenResult VerifyOnOpen(const std::string& path, const VerifyContext& context);

// ReadSignedFile, the evaluation of a good signature and its Verify
// encounters ("File: " + `shown_path`); the step VerifyOnOpen runs once or
// twice and `kestrix verify` once.
VerifyOutcome VerifySignedFile(const std::string& path, const std::string& original_out, const std::string& cert_out,
                               const std::string& encounter_file, const std::string& shown_path,
                               const DigestProgress& progress, uint32_t now);

// Decryption on open, with its questions through `ask_secret` and the
// current prompter.
enum class DecryptOutcome { kWithKey, kWithPassword, kLoadAsIs, kCancelled, kNotEncrypted, kFailed };
DecryptOutcome DecryptOnOpen(const std::string& path, const std::string& output, const VerifyContext& context);

// The pane's texts and state.
std::string VerifyingText(const std::string& path);  // while verifying
std::string PaneStatusText(const VerifyOutcome& outcome);
std::string PaneDetailText(const VerifyOutcome& outcome);
enum class PanePicture { kNone, kGood, kCaution, kBad };
PanePicture PanePictureOf(const VerifyOutcome& outcome, bool has_outcome);

// The pane's button set (also the Trust menu's enable rule).
enum PaneButton : uint32_t {
    kPaneTrust = 1, kPaneDistrust = 2, kPaneUnknown = 4, kPaneList = 8, kPaneLookup = 16,
    kPaneDetails = 32, kPaneViewCert = 64, kPaneHelp = 128, kPaneLastOutput = 512,
};
uint32_t PaneButtons(const VerifyOutcome& outcome, bool has_outcome);

}  // namespace kx::crypto

namespace kx::crypto {
// After the signer or an issuer was marked: the trust state shown again from
// the records, with the certificates already read.
void RefreshTrust(VerifyOutcome* outcome);
}  // namespace kx::crypto
