// kestrix encrypt, kestrix decrypt: password and public-key containers.
#include <atomic>
#include <cstdio>
#include <filesystem>
#include <cstdlib>
#include <string>
#include <unistd.h>

#include "cli/command.h"
#include "cli/crypto_messages.h"
#include "cli/key_select.h"
#include "cli/secret_input.h"
#include "cli/signing_args.h"
#include "cli/signature_settings.h"
#include "cli/terminal.h"
#include "crypto/container.h"
#include "crypto/keyfile.h"
#include "crypto/signature.h"
#include "crypto/signature_id.h"
#include "crypto/trust.h"
#include "crypto/wipe.h"
#include "platform/prompter.h"
#include "platform/folders.h"

namespace kx::cli {
namespace {

// Ctrl+C aborts the running operation, which then removes its work file.
std::atomic<bool> g_abort{false};
// The handler does nothing but set the atomic flag, since little else is allowed inside a signal
// handler. The crypto call sees it through the abort pointer that ShowProgress hands over. Nothing
// in these commands sets it back to false, so it holds until the process ends.
void OnInterrupt(int) { g_abort = true; }

// The callback keeps the raw line and verb pointers, so the ProgressLine must outlive the crypto
// call that reports through it. The callers declare it on their own stack before that call and
// pass string literals as verb.
crypto::DigestProgress ShowProgress(ProgressLine* line, const char* verb) {
    crypto::DigestProgress progress;
    progress.abort = &g_abort;
    progress.report = [line, verb](uint64_t done, uint64_t total) {
        line->Show(std::string(verb) + " " + FormatBytes(done) + " of " + FormatBytes(total));
    };
    return progress;
}


// Settles the key first, either derived from a new password or taken from the recipient's trust
// record, then encrypts into a work file and renames that over the target. A failure before the
// rename leaves an existing target as it was.
int RunEncrypt(int argc, char** argv) {
    std::string to_id, error;
    bool password = false;
    SigningArgs args;
    // The callback handles the two options that belong to encrypt alone. It returns false for
    // anything else, including a --to with no ID after it, and moves *i past the ID it consumes so
    // that the parser does not see it again.
    bool parsed = ParseSigningArgs(argc, argv, "encrypt", &args, [&](const std::string& a, int* i) {
        if (a == "--password") return password = true;
        if (a != "--to" || *i + 1 >= argc) return false;
        to_id = argv[++*i];
        return true;
    }, &error);
    if (!parsed) return UsageError(error);
    const std::string& source = args.file;
    const std::string& target = args.out;
    const SecretSource& secrets = args.secrets;
    // The comparison rejects both wrong combinations at once: with --password and --to both sides
    // are true, with neither both are false. Exactly one of them must be given.
    if (source.empty() || target.empty() || password == !to_id.empty())
        return UsageError("usage: kestrix encrypt FILE -o OUT (--password | --to ID)");

    crypto::TrustRecord recipient;
    // A record found under the ID is not enough: the ID is computed again from the record's key
    // values and must equal to_id character for character. A record whose key does not belong to
    // the ID is reported like a missing one, so nothing is encrypted to it.
    if (!password && (crypto::ReadTrustRecord(to_id, &recipient) == crypto::kNoTrustRecord ||
                      crypto::SignatureId(recipient.n.data(), recipient.t0, recipient.t1) != to_id)) {
        std::fprintf(stderr, "Public key associated with signature:\n%s\nis not found.\n", to_id.c_str());
        return kExitUsage;
    }
    // 24 bytes hold the three 8-byte keys of Triple-DES. The array is filled and used in the
    // password case alone.
    uint8_t key[24];
    if (password) {
        crypto::SecretEntry entry(crypto::SecretEntry::kPassword);
        if (!ReadNewSecret(secrets, &entry, &error)) return UsageError(error);
        entry.TakePasswordKey(key);
    }
    // The work file sits beside the target because rename() cannot cross file systems; a file in a
    // temporary folder elsewhere could fail at the last step.
    std::string temp = platform::CreateWorkFileBeside(target);
    if (temp.empty()) return UsageError("cannot create " + target);
    ProgressLine line;
    InterruptGuard interrupt(OnInterrupt);
    uint32_t now = crypto::CurrentTime();
    int r;
    if (password) {
        r = crypto::EncryptWithPassword(key, source, temp, false, now, ShowProgress(&line, "Encrypting..."));
        // The key is wiped before the result is looked at, so this happens whether the encryption
        // succeeded, failed or was aborted.
        crypto::SecureWipe(key, sizeof key);
    } else {
        PoolSession pool;
        r = crypto::EncryptWithPublicKey(recipient.n.data(), recipient.t0, recipient.t1, now, source, temp,
                                         crypto::ProgramPool(), ShowProgress(&line, "Encrypting..."));
    }
    line.Done();
    // The rename is tried only after a good result. If the encryption or the rename fails, the
    // work file is removed so that no partial container stays beside the target.
    if (r != crypto::kContainerOk || std::rename(temp.c_str(), target.c_str()) != 0) {
        std::remove(temp.c_str());
        // When the rename is what failed, r still says kContainerOk, so it is replaced by
        // kContainerWriteError to get a message that fits.
        std::fprintf(stderr, "Error saving file: %s.\n%s\n", target.c_str(),
                     ContainerError(r == crypto::kContainerOk ? crypto::kContainerWriteError : r, source, target).c_str());
        return kExitUsage;
    }
    if (!password) {
        // Recorded after the rename, so a failed encryption leaves no encounter. The path is made
        // absolute because a relative one would lose its meaning once the command is run from
        // another folder.
        crypto::Sighting seen{-1, now, crypto::kEncounterEncrypt, "File: " + std::filesystem::absolute(target).string()};
        crypto::RecordEncounter(EncounterFile(), to_id, seen, false);
    }
    return kExitOk;
}

// Works in two stages: the recipient's private key unwraps a session key from the container's
// header, then that session key decrypts the body through the same routine that serves password
// containers.
int DecryptWithKey(const crypto::EncryptionInfo& info, const std::string& source, const std::string& target,
                   const SecretSource& secrets) {
    std::string folder = SigFolder();
    uint32_t n[32], t0, t1;
    // This runs before UnlockKey so that a user without the key file gets this message instead of
    // a pass phrase prompt. The values read are not used further; only the result matters.
    if (crypto::ReadPublicKeyOfId(folder, info.recipient_id, n, &t0, &t1) == crypto::kKeyFileCannotOpen) {
        std::fprintf(stderr,
                     "File: %s\nis encrypted by the public key assciated with the digital signature:\n%s\n"
                     "However, the private key needed to decrypt the file is not found in your signature folder: "
                     "%s.\n",
                     source.c_str(), info.recipient_id.c_str(), folder.c_str());
        return kExitUsage;
    }
    crypto::KeyRecord key;
    std::string id, error;
    if (!UnlockKey(info.recipient_id, secrets, &key, &id, &error)) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return kExitUsage;
    }
    uint8_t session[24];
    uint32_t time = 0;
    int r = crypto::UnwrapSessionKey(key, source, session, &time);
    // The private key is needed for the unwrapping alone, so it is wiped before the result is
    // checked and is gone on the failure path too.
    crypto::WipeKeyRecord(key);
    if (r != crypto::kContainerOk) {
        std::fprintf(stderr, "kestrix: %s\n",
                     r == crypto::kContainerWrongKey ? "the file is not encrypted for this key" : "cannot read the file");
        return kExitUsage;
    }
    ProgressLine line;
    InterruptGuard interrupt(OnInterrupt);
    // The body starts after the public-key header, hence the offset; a password container is read
    // from offset 0.
    r = crypto::DecryptWithPassword(session, source, crypto::kPublicKeyHeaderSize, target,
                                    ShowProgress(&line, "Decrypting..."));
    crypto::SecureWipe(session, sizeof session);
    line.Done();
    if (r != crypto::kContainerOk) {
        // No password was typed for this key: it came out of the container itself. A wrong-key
        // result therefore means damaged content here, not a mistake by the user.
        std::fprintf(stderr, "kestrix: %s\n",
                     r == crypto::kContainerWrongKey || r == crypto::kContainerDamaged ? "the container is damaged"
                                                                                   : ContainerError(r, source, target).c_str());
        return kExitUsage;
    }
    // The time is the one UnwrapSessionKey returned from the container, not the current time. The
    // path is the source, so encrypt and decrypt both record the container's path.
    crypto::Sighting seen{-1, time, crypto::kEncounterDecrypt, "File: " + std::filesystem::absolute(source).string()};
    crypto::RecordEncounter(EncounterFile(), info.recipient_id, seen, false);
    return kExitOk;
}

// Takes no options beyond the common ones, hence the null callback. The container's detected kind,
// not an option, decides whether a password or a private key is asked for.
int RunDecrypt(int argc, char** argv) {
    SigningArgs args;
    std::string error;
    if (!ParseSigningArgs(argc, argv, "decrypt", &args, nullptr, &error)) return UsageError(error);
    const std::string& source = args.file;
    const std::string& target = args.out;
    const SecretSource& secrets = args.secrets;
    if (source.empty() || target.empty()) return UsageError("usage: kestrix decrypt FILE -o OUT");

    crypto::EncryptionInfo info = crypto::DetectEncryption(source);
    if (info.kind == crypto::Encryption::kNone) return UsageError(source + " is not an encrypted file");
    // Public-key containers leave here, before the password prompt below; DecryptWithKey asks for
    // the key's pass phrase itself.
    if (info.kind == crypto::Encryption::kPublicKey) return DecryptWithKey(info, source, target, secrets);

    std::string password;
    if (!ReadSecret(secrets, "Password:", &password, &error)) return UsageError(error);
    uint8_t key[24];
    crypto::PasswordKey(password, key);
    // Once the key is derived the password text has no further use, so it is wiped before the
    // decryption, which may run for long.
    crypto::SecureWipe(&password);
    ProgressLine line;
    InterruptGuard interrupt(OnInterrupt);
    int r = crypto::DecryptWithPassword(key, source, 0, target, ShowProgress(&line, "Decrypting..."));
    crypto::SecureWipe(key, sizeof key);
    line.Done();
    // Handled apart from the other errors because the user can cure it by typing the password
    // again.
    if (r == crypto::kContainerWrongKey) {
        std::fprintf(stderr, "The password is not correct. Please try again.\n");
        return kExitUsage;
    }
    if (r != crypto::kContainerOk) return UsageError(ContainerError(r, source, target));
    return kExitOk;
}

}  // namespace

KX_CLI_COMMAND({"encrypt", "encrypt a file under a password or to a signature's public key",
                "usage: kestrix encrypt FILE -o OUT (--password | --to ID) [--passphrase-file FILE]\n"
                "\n"
                "  --password   Triple-DES under a password (asked twice on the terminal, or\n"
                "               taken once from --passphrase-file or KESTRIX_PASSPHRASE)\n"
                "  --to ID      to the public key of a signature in the trust list ('kestrix ids')\n"
                "  -o OUT       the encrypted file (conventionally .kxe)\n",
                &RunEncrypt});

KX_CLI_COMMAND({"decrypt", "decrypt a password or public-key encrypted file",
                "usage: kestrix decrypt FILE -o OUT [--passphrase-file FILE]\n"
                "\n"
                "A password container asks for its password; a public-key container needs the\n"
                "recipient's key file in the signature folder and asks for its pass phrase.\n"
                "OUT is only written when the whole file decrypted correctly.\n",
                &RunDecrypt});

}  // namespace kx::cli
