// kestrix submit, kestrix lookup: the ID server from the terminal. submit
// builds, signs and posts a request (or saves it as an ".ent" file) the way
// the window's submission form does; lookup prints or opens a signer's
// lookup page, or asks the server for the signer's status.
#include <strings.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <string>

#include "cli/command.h"
#include "cli/key_select.h"
#include "cli/signature_settings.h"
#include "cli/signing_args.h"
#include "crypto/keyfile.h"
#include "crypto/signature.h"
#include "crypto/trust.h"
#include "crypto/wipe.h"
#include "net/id_server.h"
#include "net/id_submission.h"
#include "platform/folders.h"

namespace kx::cli {
namespace {

// Each text option listed here appears in RunSubmit twice: in kSingleLine or kMultiLine, and in
// the names array with its target field.
const char kSubmitHelp[] =
    "usage: kestrix submit [OPTIONS]\n"
    "\n"
    "Submits one of your signatures to the ID server: builds the signed \"Request for\n"
    "Digital Certificate\" and posts it, or saves it as an \".ent\" file to send by mail.\n"
    "The identity and contact fields start from the signature's \".nci\" file (written\n"
    "by the last submission) and each option below replaces one; the result is kept in\n"
    "the \".nci\" file again. The owner name and the contact e-mail are required.\n"
    "\n"
    "  --key ID                 the signature (default: the default signature)\n"
    "  --action add|confirm|revoke|erase\n"
    "                           add or update the entry (default), confirm it with the two\n"
    "                           numbers the server mailed, revoke the signature, or revoke\n"
    "                           it and have the server erase every personal field of its\n"
    "                           entry (only the ID and the revocation stay); revoke and\n"
    "                           erase move the signature's files into \"revoked/\"\n"
    "  --conf N1 N2             the two confirmation numbers (with --action confirm)\n"
    "  --name TEXT              owner name          --address TEXT   address\n"
    "  --phone TEXT             phone               --fax TEXT       fax\n"
    "  --email TEXT             e-mail              --web TEXT       web page\n"
    "  --files TEXT             signed files downloadable from the Internet, one URL a line\n"
    "  --contact-name TEXT      --contact-email TEXT   --contact-phone TEXT\n"
    "  --contact-fax TEXT       --contact-address TEXT\n"
    "  --comments TEXT          comments for the server's operator (not kept)\n"
    "  -o FILE                  save the request to FILE (\".ent\") instead of posting it\n"
    "  --server HOST            the ID server, host with optional port and scheme\n"
    "                           (default: the \"IdServerHost\" setting)\n"
    "  --passphrase-file FILE   read the pass phrase from FILE's first line\n"
    "\n"
    "In TEXT, \"\\n\" starts a new line. Exit status: 0 when the server accepted the\n"
    "request or the file was saved, 1 when the server refused it or could not be\n"
    "reached (its reply is printed), 2 for usage and key errors.\n";

const char kLookupHelp[] =
    "usage: kestrix lookup ID [--serial N] [--open] [--status] [--server HOST]\n"
    "\n"
    "Prints the ID server's lookup page address for a Signature ID.\n"
    "\n"
    "  --serial N      the serial number of a signed file (default: none known)\n"
    "  --open          open the page in the web browser\n"
    "  --status        ask the server and print published, pending, revoked or unknown\n"
    "  --server HOST   the ID server (default: the \"IdServerHost\" setting)\n"
    "\n"
    "Exit status with --status: 0 for published, 1 for any other status or when the\n"
    "server cannot be reached.\n";

// "\n" typed in an option means a line break; lines are CR LF in the request.
std::string OptionText(const char* arg) {
    std::string out;
    for (const char* p = arg; *p; ++p) {
        // The typed characters a, \, n, b become a, CR, LF, b. A backslash before another letter
        // is kept. Looking at p[1] stays within the string, because at the last character it is
        // the terminating zero.
        if (p[0] == '\\' && p[1] == 'n') {
            out += "\r\n";
            ++p;
        } else if (*p == '\n') {
            out += "\r\n";
        } else if (*p != '\r') {
            // A real CR is dropped and a real LF becomes CR LF, so pasted text gets the same line
            // ends whether it came with LF or CR LF.
            out += *p;
        }
    }
    return out;
}

// Single-line fields take no line breaks: they would end the field's line.
std::string OneLine(const char* arg) {
    std::string out;
    // Each line break character becomes one space, so a CR LF pair leaves two.
    for (const char* p = arg; *p; ++p) out += (*p == '\r' || *p == '\n') ? ' ' : *p;
    return out;
}

// For failures after the options have been read. The default status suits key and file errors; an
// unreachable server passes kExitCheckFailed instead.
int Fail(const std::string& message, int status = kExitUsage) {
    std::fprintf(stderr, "kestrix submit: %s\n", message.c_str());
    return status;
}

// Collects the options, picks the signature, merges its stored fields with the new ones, and
// checks them before the key is unlocked. The request is then signed and posted or saved. Moving a
// revoked signature's files comes last, since the earlier steps work with the key in its folder.
int RunSubmit(int argc, char** argv) {
    std::string wanted, out, server = net::ReadIdServerSettings().server, conf1, conf2, error;
    net::IdAction action = net::IdAction::kAdd;
    SecretSource secrets;
    // Being in the map is what marks an option as given, so --fax "" empties a stored fax number
    // while leaving --fax out keeps it. A repeated option keeps its last text.
    std::map<std::string, std::string> given;  // option name -> text
    static const char* const kSingleLine[] = {"--name", "--phone", "--fax", "--email", "--web", "--contact-name",
                                              "--contact-email", "--contact-phone", "--contact-fax"};
    static const char* const kMultiLine[] = {"--address", "--files", "--contact-address", "--comments"};
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        const bool value = i + 1 < argc;
        // True means the argument was a secret option and has been dealt with; a non-empty error
        // then says that its value was no good.
        if (TakeSecretOption(argc, argv, &i, &secrets, &error)) {
            if (!error.empty()) return UsageError(error);
            continue;
        }
        bool known = false;
        // `a` is a copy, so advancing i inside the loop does not disturb the remaining
        // comparisons. The names differ, so an argument matches at most once across both lists.
        for (const char* o : kSingleLine) {
            if (a == o && value) {
                given[a] = OneLine(argv[++i]);
                known = true;
            }
        }
        for (const char* o : kMultiLine) {
            if (a == o && value) {
                given[a] = OptionText(argv[++i]);
                known = true;
            }
        }
        if (known) continue;
        if (a == "--key" && value) {
            wanted = argv[++i];
        } else if (a == "--server" && value) {
            server = argv[++i];
        } else if (a == "-o" && value) {
            out = argv[++i];
        } else if (a == "--conf" && i + 2 < argc) {
            conf1 = argv[++i];
            conf2 = argv[++i];
        } else if (a == "--action" && value) {
            std::string w = argv[++i];
            if (w == "add") {
                action = net::IdAction::kAdd;
            } else if (w == "confirm") {
                action = net::IdAction::kConfirm;
            } else if (w == "revoke") {
                action = net::IdAction::kRevoke;
            } else if (w == "erase") {
                action = net::IdAction::kErase;
            } else {
                return UsageError("submit: --action is add, confirm, revoke or erase");
            }
        } else {
            // Reached by unknown words and also by known options that lack their value, since each
            // branch above tests for it.
            std::fputs(kSubmitHelp, stderr);
            return kExitUsage;
        }
    }
    // --conf sets both numbers or neither, so looking at the first is enough.
    if (action == net::IdAction::kConfirm && conf1.empty()) return UsageError("submit: --action confirm needs --conf N1 N2");

    // The signature, and its fields as the last submission left them.
    const std::string folder = SigFolder();
    crypto::KeyList keys = crypto::ListKeys(folder, DefKeyId());
    // Must come before the default is looked up, as an empty list has no element to index.
    if (keys.ids.empty()) return Fail("No signature found in the signature folder:\n" + folder);
    std::string id = keys.ids[keys.default_index];
    if (!wanted.empty()) {
        // Cleared so that a name without a match can be told from the default. Case is ignored in
        // the comparison, but the folder's own spelling is taken, because the ID is used with the
        // folder in later calls.
        id.clear();
        for (const std::string& k : keys.ids)
            if (strcasecmp(k.c_str(), wanted.c_str()) == 0) id = k;
        if (id.empty()) return Fail("No key " + wanted + " in the signature folder:\n" + folder);
    }
    net::IdEntryFields fields = net::PrefillIdEntry(folder, id, {});
    // The owner name is tried in order: the signature's stored fields, the owner name setting,
    // then the trust record. A --name option replaces whichever was found.
    if (fields.name.empty()) fields.name = OwnerName();
    if (fields.name.empty()) {
        crypto::TrustRecord record;  // the name given when the key was made
        if (crypto::ReadTrustRecord(id, &record) != crypto::kNoTrustRecord) fields.name = record.name;
    }
    // Runs parallel to `names` below: entry k of one belongs to entry k of the other. A new field
    // must go in at the same position in both.
    std::string* targets[] = {&fields.name, &fields.phone, &fields.fax, &fields.email, &fields.web,
                              &fields.contactName, &fields.contactEmail, &fields.contactPhone, &fields.contactFax,
                              &fields.address, &fields.signedFiles, &fields.contactAddress, &fields.comments};
    const char* names[] = {"--name", "--phone", "--fax", "--email", "--web", "--contact-name", "--contact-email",
                           "--contact-phone", "--contact-fax", "--address", "--files", "--contact-address",
                           "--comments"};
    for (size_t k = 0; k < sizeof names / sizeof names[0]; ++k) {
        auto it = given.find(names[k]);
        if (it != given.end()) *targets[k] = it->second;
    }
    net::StripIdEntryFields(fields);
    // Kept before the check that follows, so fields already typed survive a refused submission and
    // need not be given again. Stripping comes first so that the stored and the submitted text
    // agree.
    net::KeepIdEntry(folder, id, fields);
    if (auto m = net::CheckIdSubmission(action, conf1, conf2, fields)) return Fail(m->text);

    crypto::KeyRecord key;
    const std::string chosen = id;  // UnlockKey writes the ID it unlocked
    if (!UnlockKey(chosen, secrets, &key, &id, &error)) return Fail(error);
    // The expiry test and the signed request share this one time.
    const uint32_t now = crypto::CurrentTime();
    if (auto m = net::ExpiredKeyMessage(id, key, now)) {
        // The key is already unlocked at this point, so this way out has to wipe it too.
        crypto::WipeKeyRecord(key);
        return Fail(m->text);
    }
    // --server changes where the request is posted and nothing in these settings, which supply the
    // request builder and the operator's e-mail address.
    const net::IdServerSettings settings = net::ReadIdServerSettings();
    std::string text;
    int built = net::PrepareIdRequest(key, action, conf1, conf2, fields, settings, EncounterFile(), now, &text);
    // Wiped before the result is tested and before any network traffic, so the secret key is not
    // in this record during a slow connection.
    crypto::WipeKeyRecord(key);
    if (built != 0) return Fail("the request could not be signed");

    if (!out.empty()) {
        int r = net::WriteIdEntryFile(out, text);
        if (r != 0) return Fail(net::SavedEntryMessage(r, out, settings).text);
        std::printf("Request saved to %s\nSend it by e-mail to %s.\n", out.c_str(), settings.operatorEmail.c_str());
    } else {
        net::PostResult posted = net::PostIdRequest(server, action, text);
        // kSuccess is the one outcome that leaves the switch; the others return. With --action
        // revoke, the files therefore stay in place when the server refuses the request or cannot
        // be reached.
        switch (posted.outcome) {
        case net::PostOutcome::kSuccess: std::fputs(posted.replyBody.c_str(), stdout); break;
        case net::PostOutcome::kTooMuchData:
            // Returns the usage status 2, because the request itself has to go another way; a lost
            // connection below returns 1.
            return Fail("too much data to submit; save the request with -o FILE and send it by e-mail");
        case net::PostOutcome::kNoConnection:
            return Fail("cannot reach the ID server at " + net::IdServerBase(server) + " (" + posted.failure +
                            "); save the request with -o FILE and send it by e-mail",
                        kExitCheckFailed);
        case net::PostOutcome::kServerFailed:
            std::fprintf(stderr, "kestrix submit: the ID server refused the request (status %d):\n%s", posted.status,
                         posted.replyBody.c_str());
            return kExitCheckFailed;
        }
    }
    // With -o this is reached as soon as the request is saved, without an answer from the server,
    // so the files move before the mail is sent.
    if (action == net::IdAction::kRevoke || action == net::IdAction::kErase) {
        net::IdMessage m;
        if (net::MoveToRevoked(folder, id, &m) != 0) return Fail(m.text.empty() ? "cannot make the revoked folder" : m.text);
        std::printf("The signature's files were moved to %srevoked/\n", platform::WithSlash(folder).c_str());
    }
    return kExitOk;
}

// The address is printed first, whatever the options. --open and --status then add their steps in
// that order, and a browser that cannot be opened ends the command before the server is asked.
int RunLookup(int argc, char** argv) {
    std::string id, server = net::ReadIdServerSettings().server;
    // Stands for "no serial number known" when the address is built; --serial accepts -2 as well.
    int32_t serial = -2;
    bool open = false, status = false;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        if (a == "--open") {
            open = true;
        } else if (a == "--status") {
            status = true;
        } else if (a == "--server" && i + 1 < argc) {
            server = argv[++i];
        } else if (a == "--serial" && i + 1 < argc) {
            char* end = nullptr;
            long long v = std::strtoll(argv[++i], &end, 10);
            // Text left after the number is refused. The upper limit is the largest unsigned
            // 32-bit value, since serial numbers are printed unsigned elsewhere.
            if (*end || v < -2 || v > 0xFFFFFFFFll) return UsageError("lookup: --serial takes a number");
            // Keeps the 32 bits and changes their reading: 3000000000 is stored as -1294967296,
            // and -2 stays -2.
            serial = static_cast<int32_t>(static_cast<uint32_t>(v));
        } else if (a[0] != '-' && id.empty()) {
            id = a;
        } else {
            std::fputs(kLookupHelp, stderr);
            return kExitUsage;
        }
    }
    // An ID that was not given is not tested separately; it arrives here as an empty string.
    if (!crypto::IsSignatureIdText(id)) return UsageError("lookup: '" + id + "' is not a Signature ID");
    std::printf("%s\n", net::LookupUrl(server, id, serial).c_str());
    // A result of 32 or less means failure, the convention of ShellExecute on Windows.
    if (open && net::LookupSignatureId(id, serial, server) <= 32) return kExitCheckFailed;
    if (!status) return kExitOk;
    std::string word, error, notice;
    const bool answered = net::QueryIdStatus(server, id, &word, &error, {}, &notice);
    // The notice is separate from the error and is printed before the outcome is tested, so it is
    // seen whether or not the server answered.
    if (!notice.empty()) std::fprintf(stderr, "kestrix lookup: %s\n", notice.c_str());
    if (!answered) {
        std::fprintf(stderr, "kestrix lookup: %s\n", error.c_str());
        return kExitCheckFailed;
    }
    std::printf("%s\n", word.c_str());
    // Scripts can rely on the exit status: "pending" is printed like any other answer but returns
    // 1.
    return word == "published" ? kExitOk : kExitCheckFailed;
}

}  // namespace

KX_CLI_COMMAND({"submit", "submit a signature to the ID server (add, confirm, revoke)", kSubmitHelp, &RunSubmit});
KX_CLI_COMMAND({"lookup", "a signer's page on the ID server, or its status there", kLookupHelp, &RunLookup});

}  // namespace kx::cli
