/*
 * Takes a signature's entry from the typed fields to the ID server, files a revoked signature away
 * and asks the server how a signature stands. A submission is one text: PrepareIdRequest builds
 * and signs it, then PostIdRequest encodes it for the server or WriteIdEntryFile saves it.
 * CheckIdSubmission belongs before that, since it also normalizes the confirmation numbers the
 * request's code is made from. For status, QueryIdStatus fetches and checks an answer, CheckSigner
 * merges it with the remembered revocation, and RevokedAtIdServer reduces that to yes or no.
 */
#include "net/id_submission.h"

#include <cstdio>
#include <filesystem>
#include <fstream>

#include "crypto/encounter.h"
#include "crypto/keyfile.h"
#include "crypto/signature_id.h"
#include "crypto/signature.h"
#include "crypto/signer_info.h"
#include "crypto/trust.h"
#include "net/id_log_fetch.h"
#include "platform/folders.h"
#include "platform/profile.h"

namespace kx::net {
namespace {

namespace fs = std::filesystem;

constexpr char kConfTitle[] = "Confirmation Numbers Not Correct.";

}  // namespace

// All or nothing: the file's fields and the fallback are not merged, so a readable file wins as a
// whole.
IdEntryFields PrefillIdEntry(const std::string& sigFolder, const std::string& id, const IdEntryFields& fallback) {
    crypto::SignerInfoFields nci;
    if (!crypto::ReadSignerInfoFile(sigFolder, id, &nci)) return fallback;
    return FromSignerInfoFields(nci);
}

void KeepIdEntry(const std::string& sigFolder, const std::string& id, const IdEntryFields& fields) {
    crypto::WriteSignerInfoFile(sigFolder, id, ToSignerInfoFields(id, fields));
}

std::optional<IdMessage> CheckIdSubmission(IdAction action, std::string& conf1, std::string& conf2,
                                           const IdEntryFields& fields) {
    // The two strings are rewritten in place here, so the same variables must go on to
    // PrepareIdRequest. For other actions they are neither read nor changed.
    if (action == IdAction::kConfirm) {
        switch (CheckConfirmationNumbers(conf1, conf2)) {
        case ConfirmationCheck::kBadFormat:
            return IdMessage{"The confirmation numbers entered are not in correct format. Please check the numbers "
                             "and enter them again.",
                             kConfTitle};
        case ConfirmationCheck::kInconsistent:
            return IdMessage{"The two confirmation numbers entered are not consistent with each other. Please check "
                             "the numbers and enter them again.",
                             kConfTitle};
        default: break;
        }
    }
    // npos comes back for an empty string and for one of blanks alone, so "" and " \t" are refused
    // alike.
    if (fields.name.find_first_not_of(" \t\r\n") == std::string::npos) {
        return IdMessage{"The name of the signature owner is required. Please enter the name of the signature owner "
                         "before clicking the \"Submit\" button.",
                         "Name of the Signature Owner Required."};
    }
    // Only presence is tested; the shape of the address is not.
    if (fields.contactEmail.find_first_not_of(" \t\r\n") == std::string::npos) {
        return IdMessage{"You contact Email address is required. Please enter your contact Email address before "
                         "clicking the \"Submit\" button.",
                         "Contact Email is Required."};
    }
    // The request's signature covers printable ASCII only, so the server takes nothing else.
    if (const char* field = IdFieldOutsideAscii(fields)) {
        // The pointer doubles as verdict and wording: null means every field passed, otherwise it
        // is the field's name put into the message.
        return IdMessage{std::string("The ") + field +
                             " field holds characters the ID server does not accept. Please use plain ASCII letters, "
                             "digits and punctuation only.",
                         "Characters Not Accepted."};
    }
    return std::nullopt;
}

std::string AgreementText(const std::string& id) {
    return "By submitting your signature to the Signature ID Server, you agree:\n"
           "1) All information submitted are true and best to your knowlege.\n"
           "2) You will take reasonable care consistent with industry standards to ensure that a file contains no "
           "virus or other malicious code before signing it using your digital signature.\n"
           "3) You will take reasonable care to protect your private key file and pass phrase from compromise, "
           "disclosure, modification, or unauthorized use.\n"
           "4) You will immediately submit a revocation entry to the Signature ID Server or notify Ostrevin "
           "Corporation when any such compromise, disclosure, modification, or unauthorized use of your digital "
           "signature is discovered or reasonably suspected.\n"
           "5) The Ostrevin Corporation reserves the right to remove your entry from the Signature ID Server for "
           "any reason.\n\n"
           "If you agree, please enter the pass phrase for your signature:\n"
           "ID = " + id + "\nand click OK button. Otherwise click Cancel button to exit.";
}

std::optional<IdMessage> ExpiredKeyMessage(const std::string& id, const crypto::KeyRecord& key, uint32_t now) {
    // The end time itself still counts as valid: with t1 = 1000 the key passes at now = 1000 and
    // is refused at 1001.
    if (key.t1 >= now) return std::nullopt;
    return IdMessage{"Signature: ID = " + id + "\nis expired. You cannot use it any more.", "Signature Expired"};
}

int PrepareIdRequest(const crypto::KeyRecord& key, IdAction action, const std::string& conf1,
                     const std::string& conf2, const IdEntryFields& fields, const IdServerSettings& server,
                     const std::string& encounterFile, uint32_t now, std::string* text) {
    // Derived from the key rather than passed in, so the confirmation code, the own-signature mark
    // and the encounter all name the signature that signs.
    const std::string id = crypto::SignatureId(key.n, key.t0, key.t1);
    IdRequestInput in;
    in.action = action;
    // Any other action leaves the code at its default in the request.
    if (action == IdAction::kConfirm) in.confirmationCode = ConfirmationCode(id, conf1, conf2);
    // In the one layout the signature covers byte for byte: the server takes no other.
    in.fields = CanonicalIdEntryFields(fields);
    in.notaryEmail = CanonicalIdField(server.notaryEmail);
    in.now = now;
    // The records below are written only once the request is signed, so a failure here leaves them
    // untouched. They are written before anything is posted and do not show that the server took
    // the entry.
    if (BuildIdRequest(key, in, text) != 0) return -1;
    // The trust record gets the owner name as typed, while the request carries the canonical form.
    crypto::WriteTrustRecord(crypto::kKeepStatus, fields.name, key.n, key.t0, key.t1);
    crypto::MarkOwnSignature(id, 1);
    crypto::RecordEncounter(encounterFile, id, {-1, now, crypto::kEncounterSignIdEntry, "Signature ID Server Entry"},
                            false);
    return 0;
}

// ---- Posting ----

PostResult PostIdRequest(const std::string& server, IdAction action, const std::string& text, const HttpHooks& hooks) {
    PostResult r;
    std::string body;
    const std::string url = SubmissionUrl(server);
    // The order matters: the body must be built before its size can be tested against the URL. On
    // this path nothing has been sent and status stays 0.
    if (!BuildIdPostBody(action, text, &body) || !PostRequestFits(body, url)) {
        r.outcome = PostOutcome::kTooMuchData;
        return r;
    }
    std::string response;
    HttpReport report;
    r.status = HttpPost(body, url, 80, response, hooks, &report);
    // 0 is a connection that closed before a whole reply arrived: nothing
    // says the server took the request, so it is a failure like any other.
    if (r.status <= 0) {
        // This outcome picks the "link may be down" wording in UnableToSubmitMessage; replyBody
        // stays empty.
        r.outcome = PostOutcome::kNoConnection;
        // Zero gets its own words here, so HttpFailureText is asked about negative results only.
        r.failure = r.status == 0 ? "the connection closed before a whole reply arrived"
                                  : HttpFailureText(r.status, report);
        return r;
    }
    // The body starts after the first empty line, and skip is the length of the separator found.
    // For "HTTP/1.1 200 OK\r\n\r\nok", blank is 15 and skip is 4, so the body starts at 19. The
    // bare "\n\n" form is tried only when the CRLF form is absent.
    size_t blank = response.find("\r\n\r\n");
    size_t skip = 4;
    if (blank == std::string::npos) {
        blank = response.find("\n\n");
        skip = 2;
    }
    // Without an empty line the body stays empty, but the outcome still follows from the status
    // alone.
    if (blank != std::string::npos) r.replyBody = response.substr(blank + skip);
    // Redirects count as failures too: a 302 that reaches this line gives kServerFailed.
    r.outcome = r.status >= 200 && r.status <= 299 ? PostOutcome::kSuccess : PostOutcome::kServerFailed;
    return r;
}

IdMessage TooMuchDataMessage() {
    return {"You have entered too much data. Please enter less and try again. You may also save the entry into a file "
            "and submit using Email (which has less restrictions).",
            "Too Much Data to Submit"};
}

IdMessage UnableToSubmitMessage(PostOutcome outcome, const IdServerSettings& server) {
    // Every outcome but kNoConnection gets the busy-server wording, so kTooMuchData should go to
    // TooMuchDataMessage instead.
    const std::string cause = outcome == PostOutcome::kNoConnection ? "The Internet link may be down. "
                                                                    : "The Server may be busy or under maintenance. ";
    // The text ends in a question and mentions a "Yes" button, so whatever shows it has to offer a
    // yes or no choice.
    return {"Vellamark File Signer is unable to connect to the Signature ID Server. " + cause +
                "Please make sure your dialup networking program is running properly and try again. "
                "If the problem persists, or if you do not have an Internet connection, you may click the \"Yes\" "
                "button bellow to save the data into a file and send the file using any Email program to:\n" +
                server.operatorEmail + "\nor copy the file to a floppy disk and send it to:\nAttn:Signature ID Entry\n" +
                server.operatorPostal + "\n\nDo you want to save the data to be submitted into a file?",
            "Unable to connect to Signature ID Server"};
}

// ---- Saving ----

int WriteIdEntryFile(const std::string& path, const std::string& text) {
    // Binary mode keeps Windows from turning "\n" into "\r\n", which would alter the signed text.
    // An existing file of that name is emptied first.
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return -1;
    bool ok = std::fwrite(text.data(), 1, text.size(), f) == text.size();
    // Buffered bytes may reach the disk only on closing, so a full disk can show up here after
    // fwrite reported success. The close also has to run when the write failed, to release the
    // handle.
    if (std::fclose(f) != 0) ok = false;
    // After -2 a partial file may remain at the path.
    return ok ? 0 : -2;
}

// Any result other than -1 and -2 is worded as success, so a new error code in WriteIdEntryFile
// needs its own branch here.
IdMessage SavedEntryMessage(int result, const std::string& path, const IdServerSettings& server) {
    if (result == -1) {
        return {"Cannot open file for writting:\n" + path +
                    "\nThe data you want to submit to the Signature ID Server is not saved.",
                "ERROR - Cannot open file for Writting"};
    }
    if (result == -2) {
        return {"Error writting file:\n" + path + "\nThe data you want to submit to the Signature ID Server is not saved.",
                "ERROR - Error writting file"};
    }
    return {"The data you want to submit to the Signature ID Server has been saved to file:\n" + path + "\n" +
                "Please send this file using any Email program to:\n" + server.operatorEmail + "\n" +
                "or copy it to a floppy disk and send the disk to:\nAttn:ID Server Entry\n" + server.operatorPostal,
            "Your data has been saved to a file"};
}

// ---- Revocation ----

int MoveToRevoked(const std::string& sigFolder, const std::string& id, IdMessage* message) {
    const std::string revoked = platform::WithSlash(sigFolder) + "revoked/";
    // Zero is the failure value of EnsureFolder, unlike the int results of this file. *message is
    // not set on this path.
    if (crypto::EnsureFolder(revoked, true) == 0) return -1;
    std::error_code ec;
    // The two required files are only copied in this loop; their originals go in the last one. If
    // ".txt" fails after ".key" was copied, both originals are still in place and the signature
    // stays usable.
    for (const char* ext : {".key", ".txt"}) {
        const std::string source = crypto::SignatureFilePath(sigFolder, id, ext);
        // Overwriting lets a second attempt succeed over copies left by an earlier one that
        // stopped halfway.
        fs::copy_file(source, crypto::SignatureFilePath(revoked, id, ext), fs::copy_options::overwrite_existing, ec);
        if (ec) {
            *message = {"Cannot move file" + source, "ERROR - Cannot Move File."};
            return -2;
        }
    }
    // These two are optional: a missing one is skipped, and one that cannot be copied stays where
    // it is without changing the result.
    for (const char* ext : {".cel", ".nci"}) {
        const std::string source = crypto::SignatureFilePath(sigFolder, id, ext);
        if (!fs::exists(source, ec)) continue;
        fs::copy_file(source, crypto::SignatureFilePath(revoked, id, ext), fs::copy_options::overwrite_existing, ec);
        if (!ec) fs::remove(source, ec);
    }
    // Reached only when both required copies have been made, so no key file is deleted before its
    // copy exists.
    for (const char* ext : {".key", ".txt"}) fs::remove(crypto::SignatureFilePath(sigFolder, id, ext), ec);
    return 0;
}

// ---- Status ----

bool QueryIdStatus(const std::string& server, const std::string& id, std::string* status, std::string* error,
                   const HttpHooks& hooks, std::string* notice) {
    std::string temp;
    if (!platform::UniqueTempFileName(platform::TempPath(), "ids", temp)) {
        *error = "cannot make a temporary file";
        return false;
    }
    const std::string url = LookupUrl(server, id, -2) + "&F=status";
    HttpReport report;
    // The result is judged only after the file has been read and deleted, so the temporary file is
    // cleaned up on the failure paths as well.
    int result = HttpGetToFile(url, 80, temp, hooks, &report);
    std::string word, rest;
    {
        // The block closes the stream before std::remove, because Windows does not delete a file
        // that is still open this way.
        std::ifstream in(temp, std::ios::binary);
        // The first line is the status word and what follows is its proof. If the file cannot be
        // read, word stays empty and is refused further down.
        std::getline(in, word);
        // A proof is a few kilobytes; more than that is nobody's proof.
        rest.resize(64 * 1024);
        // Asking for the full 65536 bytes normally runs into the end of the file, so gcount gives
        // the true length: a 3000-byte proof shrinks rest to 3000. Anything past the limit is cut
        // off.
        in.read(rest.data(), static_cast<std::streamsize>(rest.size()));
        rest.resize(static_cast<size_t>(in.gcount()));
    }
    std::remove(temp.c_str());
    if (result < 200 || result > 299) {
        *error = result < 0 ? "cannot reach the ID server at " + IdServerBase(server) + ": " +
                                  HttpFailureText(result, report)
                            : "the ID server answered with status " + std::to_string(result);
        return false;
    }
    while (!word.empty() && (word.back() == '\r' || word.back() == ' ')) word.pop_back();
    // Only these exact words pass, so an error page sent with status 200 is not taken for an
    // answer.
    if (word != "published" && word != "pending" && word != "revoked" && word != "unknown") {
        *error = "the ID server's answer is not a status";
        return false;
    }
    // The word counts only once its proof is accepted; until then *status keeps its old value, and
    // the caller must go by the return value.
    if (!CheckStatusAnswer(server, id, word, rest, error, notice)) return false;
    *status = word;
    return true;
}

SignerCheck CheckSigner(const std::string& server, const std::string& id, bool ask, const HttpHooks& hooks) {
    SignerCheck c;
    // Loaded first, and nothing below clears it: if the server now says "published", status holds
    // that word while revoked stays true.
    c.revokedSeen = crypto::RevokedByOwnerSince(id);
    if (ask) {
        c.asked = QueryIdStatus(server, id, &c.status, &c.error, hooks);
        // The test for 0 keeps the time of first learning; a later "revoked" answer does not move
        // it forward. Since QueryIdStatus checks the proof, an unproven answer is not remembered.
        if (c.asked && c.status == "revoked" && c.revokedSeen == 0) {
            c.revokedSeen = crypto::CurrentTime();
            crypto::RememberRevokedByOwner(id, c.revokedSeen);
        }
    }
    c.revoked = c.revokedSeen != 0;
    return c;
}

bool RevokedAtIdServer(const std::string& id, const HttpHooks& hooks) {
    // When the server cannot be asked, the remembered revocation alone decides. A caller that must
    // tell "not revoked" from "not reached" needs CheckSigner with its asked and error.
    return CheckSigner(ReadIdServerSettings().server, id, OnlineIdCheckEnabled(), hooks).revoked;
}

// Read from the profile on each call, so a change takes effect at the next check. Any nonzero
// value means on.
bool OnlineIdCheckEnabled() { return platform::ProfileGetInt("Settings", "OnlineIdCheck", 0) != 0; }

void SetOnlineIdCheck(bool enabled) { platform::ProfileWriteInt("Settings", "OnlineIdCheck", enabled ? 1 : 0); }

}  // namespace kx::net
