// Submitting a signature to the ID server, below any window: what the
// submission form and `kestrix submit` share. The checks of the typed data,
// the request built and signed with the unlocked key, the records of the
// signature, the POST and the reading of its reply, the ".ent" file, and
// the move of a revoked signature's files into "revoked/". Texts shown to
// the user are made here so both front ends say the same.
#pragma once
#include <cstdint>
#include <optional>
#include <string>

#include "crypto/key_record.h"
#include "net/http_client.h"
#include "net/id_request.h"
#include "net/id_server.h"

namespace kx::net {

struct IdMessage {
    std::string text, title;
};

// The fields a signature's form starts with: its ".nci" file when it can be
// read, else `fallback` (the settings).
IdEntryFields PrefillIdEntry(const std::string& sigFolder, const std::string& id, const IdEntryFields& fallback);
// Writes the ".nci" file of the submitted fields; a failure is not reported.
void KeepIdEntry(const std::string& sigFolder, const std::string& id, const IdEntryFields& fields);

// The checks before the pass phrase is asked: the confirmation numbers
// (Confirm only; stripped and upper-cased in place), the owner name, the
// contact e-mail and that every field is printable ASCII. The first
// failure's message, or none.
std::optional<IdMessage> CheckIdSubmission(IdAction action, std::string& conf1, std::string& conf2,
                                           const IdEntryFields& fields);

// The agreement the user accepts by giving the pass phrase.
std::string AgreementText(const std::string& id);

// The message for an expired key, or none.
std::optional<IdMessage> ExpiredKeyMessage(const std::string& id, const crypto::KeyRecord& key, uint32_t now);

// Builds and signs the request (from the fields in the layout of
// CanonicalIdEntryFields) and updates the signature's records: its
// trust record (status kept) with the owner name, marked as the user's own,
// and an encounter "Signature ID Server Entry". 0, or -1 when signing failed.
int PrepareIdRequest(const crypto::KeyRecord& key, IdAction action, const std::string& conf1,
                     const std::string& conf2, const IdEntryFields& fields, const IdServerSettings& server,
                     const std::string& encounterFile, uint32_t now, std::string* text);

// ---- Posting ----
enum class PostOutcome {
    kSuccess,       // 2xx with a complete header
    kTooMuchData,   // the encoded request or the POST would not fit
    kNoConnection,  // a negative result, or the connection closed before a complete reply
    kServerFailed,  // any other status
};
struct PostResult {
    PostOutcome outcome = PostOutcome::kNoConnection;
    int status = 0;         // HttpPost's result
    std::string replyBody;  // everything after the header's empty line
    std::string failure;    // kNoConnection: what went wrong, in words (HttpFailureText)
};
PostResult PostIdRequest(const std::string& server, IdAction action, const std::string& text,
                         const HttpHooks& hooks = {});

IdMessage TooMuchDataMessage();
// "... unable to connect ..." with the common tail, asking whether to save to a file.
IdMessage UnableToSubmitMessage(PostOutcome outcome, const IdServerSettings& server);

// ---- Saving ----
// The request text's bytes exactly: 0, -1 the file cannot be created, -2 short write.
int WriteIdEntryFile(const std::string& path, const std::string& text);
// The message for WriteIdEntryFile's result.
IdMessage SavedEntryMessage(int result, const std::string& path, const IdServerSettings& server);

// ---- Revocation ----
// Moves ID.key and ID.txt (and ID.cel, ID.nci when present) into the
// signature folder's "revoked/" sub-folder. 0; -1 the folder cannot be made
// (reported through the prompter); -2 a key file could not be copied, with
// the message in *message and the originals left in place.
int MoveToRevoked(const std::string& sigFolder, const std::string& id, IdMessage* message);

// ---- Status ----
// Asks the server for the status word of an ID ("published", "revoked",
// "unknown"; older servers also say "pending"), with the proof from the
// server's transparency log checked (net/id_log_fetch.h). True with
// *status; false with the reason, which names a refused certificate as
// such; *notice, when given, gets what was recorded on first use of the log.
bool QueryIdStatus(const std::string& server, const std::string& id, std::string* status, std::string* error,
                   const HttpHooks& hooks = {}, std::string* notice = nullptr);

// What is known of a signer's standing at the ID server.
struct SignerCheck {
    bool revoked = false;       // remembered, or answered now
    uint32_t revokedSeen = 0;   // when the revocation was first learned (0: not revoked)
    bool asked = false;         // the server answered now
    std::string status;         // its word, when asked
    std::string error;          // why it could not be asked, when it was to be
};
// A remembered revocation always counts, even offline. With `ask`, the
// server is asked too, and a revocation it reports is remembered in the
// signer's trust record.
SignerCheck CheckSigner(const std::string& server, const std::string& id, bool ask, const HttpHooks& hooks = {});

// True when the signer's revocation is remembered or, with the setting
// "OnlineIdCheck" on, the configured server answers that it is revoked.
bool RevokedAtIdServer(const std::string& id, const HttpHooks& hooks = {});

// Whether `verify` and the window ask the server about a verified signer
// (setting "OnlineIdCheck", off by default: it sends the Signature ID out).
bool OnlineIdCheckEnabled();
void SetOnlineIdCheck(bool enabled);

}  // namespace kx::net
