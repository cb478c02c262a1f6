// kestrix keygen, kestrix keys: making a signing key in the signature folder
// and listing the keys there.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>

#include "cli/command.h"
#include "cli/secret_input.h"
#include "cli/signature_settings.h"
#include "cli/signing_args.h"
#include "cli/terminal.h"
#include "crypto/keyfile.h"
#include "crypto/keygen.h"
#include "crypto/signature.h"
#include "crypto/time_text.h"
#include "crypto/trust.h"
#include "crypto/validity_period.h"
#include "crypto/wipe.h"

namespace kx::cli {
namespace {


// Makes a signing key and lists the keys in the signature folder. RunKeygen settles the validity
// period, the folder and the pass phrase first, and only then draws a seed, lets a KeyGenWorker
// search for the key and saves the two key files. The key counts as made once its trust record,
// its own-signature mark and the default key setting are stored as well; if one of these fails,
// the files are removed again. Secrets are wiped along the way, so a new early return must wipe
// what is live at that point. RunKeys only reads, and shows a damaged key file as a row of its
// own.
const char* SaveKeyMessage(int code) {
    switch (code) {
        case crypto::kSaveKeyNoFolder: return "ERROR - Cannot find or create the Signature Folder:\n";
        case crypto::kSaveKeyCannotOpen: return "ERROR - Cannot open the private signature file for output:\n";
        case crypto::kSaveKeyWriteFailed: return "Error writing the private signature file:\n";
        case crypto::kSaveKeyReadBack: return "ERROR - Cannot read back the saved private signature data!\n";
        case crypto::kSaveKeyPublicOpen: return "ERROR - Cannot open public signature file for output!\n";
        // Any code without a case of its own is reported as a failed write of the public file, so
        // a new save code needs its own line here.
        default: return "Error writing public signature file:\n";
    }
}

// Returns kExitUsage for bad arguments and for failures to store something, and kExitCheckFailed
// only when the generation itself does not finish.
int RunKeygen(int argc, char** argv) {
    crypto::LocalDateTime from, to;
    crypto::DefaultValidity(std::time(nullptr), &from, &to);
    // Remembers an explicit --to, because the end otherwise depends on the final value of --from,
    // which may come later on the command line.
    bool to_given = false;
    std::string name = OwnerName();
    SecretSource secrets;
    std::string error;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        // True means the argument was a secret option, even a faulty one; the error text tells the
        // two apart.
        if (TakeSecretOption(argc, argv, &i, &secrets, &error)) {
            if (!error.empty()) return UsageError(error);
        } else if ((a == "--from" || a == "--to") && i + 1 < argc) {
            if (!crypto::ParseLocalDateTime(argv[++i], a == "--from" ? &from : &to))
                return UsageError("dates are YYYY-MM-DD [HH:MM[:SS]], local time, years 1970 to 2036");
            to_given = to_given || a == "--to";
        } else if (a == "--name" && i + 1 < argc) {
            name = argv[++i];
        } else {
            return UsageError("keygen: unexpected argument " + a);
        }
    }
    // The end follows the start, not today: --from 2024-03-01 alone gives an end of 2029-03-01. A
    // start in 2035 would give 2040, past the limit named in the message below, so such a start
    // needs its own --to.
    if (!to_given) {
        to = from;
        to.year += 5;
    }
    uint32_t t0 = 0, t1 = 0;
    if (!crypto::ToValidityTime(from, &t0) || !crypto::ToValidityTime(to, &t1))
        return UsageError("keygen: the validity period must lie between 1970 and 2036");
    // An empty period, with both ends equal, is refused too.
    if (t1 <= t0) return UsageError("keygen: the validity period must end after it starts");

    std::string folder = SigFolder();
    // Checked before the pass phrase is asked for and the long generation starts, so that a
    // missing folder costs the user neither. Zero means failure here.
    if (crypto::EnsureFolder(folder, false) == 0) {
        std::fprintf(stderr, "%s%s.\n", SaveKeyMessage(crypto::kSaveKeyNoFolder), folder.c_str());
        return kExitUsage;
    }
    crypto::SecretEntry entry(crypto::SecretEntry::kPassPhrase);
    if (!ReadNewSecret(secrets, &entry, &error)) return UsageError(error);
    // From TakeDesKey on, this array holds the key that protects the private file. Both ways on
    // from the generation, failure and saving, wipe it.
    uint8_t des_key[8];
    entry.TakeDesKey(des_key);

    // The validity period travels inside the record: it goes into the worker with the starting
    // values and is read back from worker.key() below.
    crypto::KeyRecord start;
    start.t0 = t0;
    start.t1 = t1;
    {
        // Lives to the end of this block, so it covers the drawing of the seed, the generation and
        // the saving.
        PoolSession pool;
        crypto::KeyGenSeed seed;
        crypto::DrawKeyGenSeed(crypto::ProgramPool(), &seed);
        // The sizes come from the record, so the seed's arrays must be at least as long as its p
        // and q.
        std::memcpy(start.p, seed.p_start, sizeof start.p);
        std::memcpy(start.q, seed.q_start, sizeof start.q);

        ProgressLine progress;
        // Declared before the worker, as is the progress line, because the step callback holds
        // references to both and they must outlive it.
        int steps = 0;
        crypto::KeyGenWorker::Events events;
        // The dots grow from 1 to 39, and the 40th step starts again with none.
        events.step = [&] { progress.Show("Generating the key... " + std::string(++steps % 40, '.')); };
        crypto::KeyGenWorker worker(start, seed, events, crypto::CurrentTime());
        // The record holds the starting values of the secret primes and is not needed again in
        // this function.
        crypto::WipeKeyRecord(start);
        // The result and the key are read only after this wait.
        worker.Wait();
        progress.Done();
        if (!worker.succeeded()) {
            crypto::SecureWipe(des_key, sizeof des_key);
            std::fprintf(stderr, "kestrix: key generation did not finish\n");
            return kExitCheckFailed;
        }

        std::string id;
        // Cleared first, so that a value found after the save was set during it and is not left
        // over from an earlier call.
        errno = 0;
        int saved = crypto::SaveKeyFiles(folder, worker.key(), des_key, &id);
        // Taken at once, before the wipe or the printing can change errno.
        const int reason = errno;
        crypto::SecureWipe(des_key, sizeof des_key);
        if (saved != crypto::kSaveKeyOk) {
            // Relies on the order of the codes: those from kSaveKeyPublicOpen up concern the .txt
            // file, the lower ones the .key file.
            std::string path = crypto::SignatureFilePath(folder, id, saved >= crypto::kSaveKeyPublicOpen ? ".txt" : ".key");
            std::fprintf(stderr, "%s%s\n", SaveKeyMessage(saved), saved == crypto::kSaveKeyNoFolder ? folder.c_str() : path.c_str());
            // A file that could not be made or written: the system's reason (a full disk, say).
            if (reason != 0 && saved != crypto::kSaveKeyReadBack) std::fprintf(stderr, "(%s)\n", std::strerror(reason));
            crypto::WipeKeyRecord(worker.key());
            return kExitUsage;
        }
        const crypto::KeyRecord& key = worker.key();
        // The key is only usable as the user's own once its trust record is stored.
        bool stored = crypto::WriteTrustRecord(crypto::kTrusted, name, key.n, key.t0, key.t1);
        // Each step runs only if the one before succeeded. The default key comes last, so it is
        // never set to a key whose trust record or own mark failed.
        stored = stored && crypto::MarkOwnSignature(id, 1);
        stored = stored && SetDefKeyId(id);
        if (!stored) {
            // A key without its trust record is not the user's own: nothing is kept.
            crypto::RemoveKeyFiles(folder, id);
            std::fprintf(stderr,
                         "kestrix keygen: the trust record and the default key of %s could not be stored, so its "
                         "key files were not kept\n",
                         id.c_str());
            crypto::WipeKeyRecord(worker.key());
            return kExitUsage;
        }
        // The formats passed for the two start times end in the dash between the dates, and the
        // last format closes the parenthesis opened before "Local".
        std::printf(" A new digital signature is generated:\n ID = %s\n Valid:   %s%s\n (Local: %s%s\n"
                    "The signature is stored in folder:\n%s\n  %s\n  %s\n",
                    id.c_str(), crypto::GmtText(key.t0, "%b %d, %Y %H:%M:%S  -  ").c_str(),
                    crypto::GmtText(key.t1).c_str(), crypto::LocalText(key.t0, "%b %d, %Y %H:%M:%S  -  ").c_str(),
                    crypto::LocalText(key.t1, "%b %d, %Y %H:%M:%S)").c_str(), folder.c_str(),
                    crypto::SignatureFilePath(folder, id, ".key").c_str(),
                    crypto::SignatureFilePath(folder, id, ".txt").c_str());
        // Must stay after the last use of key, which is a reference to this same record.
        crypto::WipeKeyRecord(worker.key());
    }
    return kExitOk;
}

int RunKeys(int argc, char** argv) {
    if (argc > 1) return UsageError("keys takes no arguments");
    std::string folder = SigFolder();
    crypto::KeyList keys = crypto::ListKeys(folder, DefKeyId());
    // An empty folder is an answer, not an error, so the status stays 0.
    if (keys.ids.empty()) {
        std::printf("No signature found in the signature folder:\n%s\n", folder.c_str());
        return kExitOk;
    }
    for (size_t i = 0; i < keys.ids.size(); ++i) {
        const std::string& id = keys.ids[i];
        // These are left unset and may be read only when the call below returns kKeyFileOk.
        uint32_t n[32], t0, t1;
        int r = crypto::ReadPublicKeyOfId(folder, id, n, &t0, &t1);
        std::string validity = r == crypto::kKeyFileOk ? "valid " + crypto::GmtText(t0) + " to " + crypto::GmtText(t1)
                                      : "The signature file is corrupted. Do not use this signature.";
        // Compared as signed numbers, so a default_index such as -1 marks no row.
        std::printf("%s %s  %s\n", static_cast<int>(i) == keys.default_index ? "*" : " ", id.c_str(), validity.c_str());
    }
    return kExitOk;
}

}  // namespace

KX_CLI_COMMAND({"keygen", "make a new signing key in the signature folder",
                "usage: kestrix keygen [--from DATE] [--to DATE] [--name NAME] [--passphrase-file FILE]\n"
                "\n"
                "Generates a 1024-bit signing key, protects it with a pass phrase and stores\n"
                "ID.key and ID.txt in the signature folder; the key becomes the default.\n"
                "\n"
                "  --from DATE   start of the validity period (local time, YYYY-MM-DD [HH:MM[:SS]]); default now\n"
                "  --to DATE     end of the validity period; default five years after the start\n"
                "  --name NAME   owner name for the key's trust record; default the \"Defname\" setting\n"
                "  --passphrase-file FILE  read the pass phrase from FILE's first line\n"
                "\n"
                "Without --passphrase-file the pass phrase comes from KESTRIX_PASSPHRASE, else it\n"
                "is asked twice on the terminal.\n",
                &RunKeygen});

KX_CLI_COMMAND({"keys", "list the keys in the signature folder (* marks the default)",
                "usage: kestrix keys\n"
                "\n"
                "Lists the Signature IDs of the key files in the signature folder with their\n"
                "validity; the default key is marked with *.\n",
                &RunKeys});

}  // namespace kx::cli
