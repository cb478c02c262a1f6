/*
 * Turns signed submissions, lookups and log queries into replies, while the store decides whether
 * a change takes effect. Submit checks the address limit, size, encoding, ID and signature in
 * turn, then hands the parsed request to Add, Confirm or Revoke. An addition stays pending until a
 * second signed request brings back the mailed numbers. Both lookups read the entry and its log
 * proof through LoggedProof, which uses the witnesses' checkpoint when there are witnesses and
 * signs one itself otherwise. Open has to succeed before requests are answered, because it creates
 * the store and loads the keys.
 */
#include "idserver/id_service.h"

#include <openssl/evp.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <filesystem>

#include "crypto/entropy_pool.h"
#include "crypto/keyfile.h"
#include "crypto/signature.h"
#include "crypto/signature_id.h"
#include "crypto/time_text.h"
#include "idserver/lookup_page.h"
#include "idserver/postgres_store.h"
#include "net/base64.h"
#include "net/id_log.h"
#include "net/id_log_fetch.h"
#include "idserver/server_log.h"

namespace kx::idserver {
namespace {

Reply Text(int status, const std::string& text) {
    Reply r;
    r.status = status;
    r.body = text + "\n";
    return r;
}

// The wait is given twice, in the sentence for people and in retryAfter for the caller.
Reply TooMany(const std::string& what, int64_t wait) {
    Reply r = Text(429, what + " Please retry in " + std::to_string(wait) + " seconds.");
    r.retryAfter = wait;
    return r;
}

// An address that can go into a mail header as it is.
bool IsMailAddress(const std::string& s) {
    // The order matters: an empty text has no '@' and returns here before front() and back(),
    // which need at least one character.
    if (s.size() > 254 || s.find('@') == std::string::npos || s.front() == '@' || s.back() == '@') return false;
    for (unsigned char c : s) {
        // Leaves printable ASCII without blanks, so no line break can start a second header and no
        // comma or bracket can add another recipient.
        if (c <= 0x20 || c >= 0x7F || c == '<' || c == '>' || c == ',' || c == ';' || c == '"') return false;
    }
    return true;
}

std::string Lower(std::string s) {
    // The cast to unsigned char is needed because tolower is undefined for negative values, which
    // a plain char above 0x7F may have.
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

std::string Hex(const uint8_t* data, size_t size) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (size_t i = 0; i < size; ++i) {
        // High half first: the byte 0x3A gives '3' and then 'a', so the result has two characters
        // for each byte.
        out += digits[data[i] >> 4];
        out += digits[data[i] & 15];
    }
    return out;
}

std::string Sha256Hex(const std::string& text) {
    uint8_t digest[EVP_MAX_MD_SIZE];
    unsigned int size = 0;
    EVP_Digest(text.data(), text.size(), digest, &size, EVP_sha256(), nullptr);
    return Hex(digest, size);
}

// What the signature covers of a field of several lines is its words: the
// line breaks may have been moved, so the page shows them as blanks.
std::string OneLine(const std::string& value) {
    std::string out;
    for (size_t i = 0; i < value.size(); ++i) {
        // Only the pair "\r\n" becomes a blank, one for both characters: "Main St 1\r\nTown" gives
        // "Main St 1 Town". A single '\r' or '\n' is copied unchanged.
        if (value[i] == '\r' && i + 1 < value.size() && value[i + 1] == '\n') {
            out += ' ';
            ++i;
        } else {
            out += value[i];
        }
    }
    return out;
}

// Copies only what may be shown. The contact e-mail is left out and travels in PendingEntry
// instead, and status and confirmation flags keep their defaults for the store to settle.
PublicEntry EntryOf(const net::ParsedIdRequest& r) {
    PublicEntry e;
    e.id = r.id;
    e.name = r.fields.name;
    e.address = OneLine(r.fields.address);
    e.phone = r.fields.phone;
    e.fax = r.fields.fax;
    e.email = r.fields.email;
    e.web = r.fields.web;
    e.t0 = r.t0;
    e.t1 = r.t1;
    return e;
}

std::string NormalisedId(const std::string& id) {
    std::string out = id;
    for (char& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return out;
}

// The result already has its quotes. The cast limits it to times that fit 32 unsigned bits, which
// run out in 2106; 86400 gives "1970-01-02T00:00:00Z".
std::string JsonTime(int64_t t) { return JsonString(crypto::GmtText(static_cast<uint32_t>(t), "%Y-%m-%dT%H:%M:%SZ")); }

}  // namespace

Reply TooLargeReply() {
    return Text(413, "Request refused: the request is larger than " + std::to_string(kMaxSubmissionBody) + " bytes.");
}

Reply JsonError(int status, const std::string& message) {
    Reply r;
    r.status = status;
    r.contentType = "application/json";
    r.body = "{\"error\":" + JsonString(message) + "}\n";
    return r;
}

IdService::IdService(ServiceOptions options)
    : options_(std::move(options)), lookupsPerAddress_(options_.lookupsPerSecond, 1) {
    // Open's workers call `now` through `this` instead of copying it, so a clock put in its place
    // before Open also reaches them.
    now = [] { return crypto::CurrentTime(); };
    monotonic = [] {
        // A steady clock, so that setting the system time neither frees nor blocks a client in the
        // lookup limit.
        return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
    };
}

IdService::~IdService() {
    // The mail worker uses the store and this object's clock, so it is stopped while both still
    // exist. The pointer is null when Open was not called or failed early.
    if (mails_) mails_->Stop();
}

// Every step that can fail comes before the first Start, so a false return leaves neither the
// cosigning nor the mail worker running.
bool IdService::Open(std::string* error) {
    std::error_code ec;
    const std::string outbox = options_.dataDir + "/outbox";
    // Creating the outbox also creates the data folder above it, so one call serves both.
    std::filesystem::create_directories(outbox, ec);
    if (ec) {
        *error = "cannot create " + outbox + ": " + ec.message();
        return false;
    }
    // Contact addresses and confirmation numbers live here: the server's user only.
    chmod(options_.dataDir.c_str(), 0700);
    chmod(outbox.c_str(), 0700);
    if (IsPostgresStoreUrl(options_.store)) {
        store_ = OpenPostgresStore(options_.store, error);
    } else {
        // rfind with position 0 tests the prefix alone. The prefix has 7 characters, so
        // "sqlite:/srv/ids" gives the folder /srv/ids and the file /srv/ids/ids.sqlite.
        const bool named = options_.store.rfind("sqlite:", 0) == 0;
        const std::string folder = named ? options_.store.substr(7) : options_.dataDir;
        if (!options_.store.empty() && !named) {
            *error = "unknown store '" + options_.store + "' (sqlite:DIR or postgresql://...)";
            return false;
        }
        std::filesystem::create_directories(folder, ec);
        chmod(folder.c_str(), 0700);
        storeFile_ = folder + "/ids.sqlite";
        store_ = OpenSqliteStore(storeFile_, error);
    }
    // Both ways of opening a store report failure by a null pointer, with the reason in `error`.
    if (!store_) return false;
    const std::string logKey = options_.logKeyFile.empty() ? options_.dataDir + "/log.key" : options_.logKeyFile;
    // The name counts only when Load has to make a key; a key file that exists brings its own
    // name.
    if (!checkpoints_.Load(logKey, options_.logName.empty() ? "kestrix-idserver" : options_.logName, error)) return false;
    if (!options_.witnessLogs.empty()) {
        witness_ = std::make_unique<Witness>();
        const std::string key = options_.witnessKeyFile.empty() ? options_.dataDir + "/witness.key" : options_.witnessKeyFile;
        if (!witness_->Load(key, options_.witnessName, options_.witnessLogs, options_.dataDir + "/witnessed", error))
            return false;
    }
    if (!options_.witnesses.empty()) {
        // Holds references to the store and the signer, so both have to be ready here. Once this
        // pointer is set, LoggedProof and Log take their checkpoints from it and no longer sign a
        // fresh one for each answer.
        witnessed_ = std::make_unique<WitnessedCheckpoints>(*store_, checkpoints_, options_.witnesses,
                                                             [this] { return static_cast<int64_t>(now()); });
        witnessed_->Start();
    }
    Housekeeping h;
    h.pendingSeconds = options_.pendingSeconds;
    h.requestWindow = options_.requestWindow;
    // The folder is passed on only when mails are written there as files, which is the case
    // without a mail command.
    if (options_.sendmail.empty()) h.outbox = outbox;
    mails_ = std::make_unique<MailQueue>(*store_, Mailer(options_.sendmail, outbox, options_.mailTimeLimit), h,
                                         [this] { return static_cast<int64_t>(now()); });
    mails_->Start();
    return true;
}

// Counted by digest: the store keeps no address of anyone for its limits.
int64_t IdService::Limit(const std::string& key, uint32_t limit, int64_t window) {
    // Returns the seconds to wait, where 0 means go ahead, so callers can test the result
    // directly. A limit of 0 does not touch the store at all. Unlike AddQuota, this counts at
    // once, whatever becomes of the request.
    return limit ? store_->Take(Sha256Hex(key), limit, window, now()) : 0;
}

void IdService::AddQuota(Quotas* quotas, const std::string& key, uint32_t limit, int64_t window) {
    // Only collects the quota; the count happens when the store applies the change. With a limit
    // of 0 nothing is added, so callers must not assume that each call makes `items` longer.
    if (limit) quotas->items.push_back({Sha256Hex(key), limit, window});
}

// ---- Submissions: limits, decoding, verification, then the action ----

Reply IdService::Submit(const std::string& body, const std::string& client) {
    // Comes before any other check, so malformed and oversized bodies use up the address's budget
    // as well.
    if (int64_t wait = Limit("address:" + client, options_.submitsPerMinute, 60)) {
        return TooMany("Too many submissions from your address.", wait);
    }
    if (body.size() > kMaxSubmissionBody) return TooLargeReply();
    int action = -1;
    std::string text, reason;
    if (!net::DecodeIdPostBody(body, &action, &text, &reason)) return Text(400, "Request refused: " + reason + ".");
    if (text.find('\0') != std::string::npos) {
        return Text(400, "Request refused: the request holds a zero byte.");  // the signature would not cover what follows it
    }
    net::ParsedIdRequest r;
    if (!net::ParseIdRequest(text, &r, &reason)) return Text(400, "Request refused: " + reason + ".");
    // The number arrives beside the text in the post body, while r.action comes from the text
    // itself. They must agree, because the code below acts on r.action alone.
    if (action != static_cast<int>(r.action)) {
        return Text(400, "Request refused: the action number does not match the request's action.");
    }
    // Binds the ID to the key that signs. Without this, anyone could sign with a key of their own
    // and name another owner's ID. The validity dates are part of the computation, so altered
    // dates fail here too.
    if (r.id != crypto::SignatureId(r.n, r.t0, r.t1)) {
        return Text(400, "Request refused: the Signature ID does not match the public key in the request.");
    }
    // The text signature: the recovered message must carry the digest of the
    // signed part and the key's own validity; the result is then the key's
    // validity now, and A the time it was signed.
    uint32_t signedAt = 0;
    // Below, a negative result means no valid signature, 1 an expired key and 2 a key not valid
    // yet. signedAt is filled from the signature and is needed by the coverage check, the time
    // window and the replay record.
    int verified = crypto::VerifyText(r.n, r.t0, r.t1, r.signature, r.signedText.c_str(), &signedAt, nullptr);
    if (verified < 0) {
        return Text(403, "Request refused: the request's signature does not verify with the public key it carries.");
    }
    // Tested before `ending` is looked at, so a key whose validity has not begun cannot revoke
    // either, while an expired one can.
    if (verified == 2) return Text(403, "Request refused: the signature's key is not valid yet.");
    const bool ending = r.action == net::IdAction::kRevoke || r.action == net::IdAction::kErase;
    if (verified == 1 && !ending) {
        return Text(403, "Request refused: the signature's key has expired (only a revocation is accepted).");
    }
    // Bytes and line breaks the text signature reads as blanks would let anyone
    // on the way change what is published.
    if (!net::IdRequestIsCovered(text, r, signedAt, &reason)) return Text(400, "Request refused: " + reason + ".");
    // Identifies the request to the store: the digest of the signed text together with the signing
    // time. A second copy of an addition or confirmation is reported as kReplayed.
    const AppliedRequest applied{Sha256Hex(r.signedText), signedAt};
    if (ending) {
        // Whatever its date and however many came before: the owner's word
        // that the key is done is never held back, and a copy of it only says
        // the same again.
        return Revoke(r, applied, r.action == net::IdAction::kErase);
    }
    // Signed arithmetic, because the request may lie on either side of the server's clock. With
    // the default window of 86400, a request signed 90000 seconds ago or 90000 seconds ahead is
    // refused, and one exactly 86400 away still passes.
    const int64_t skew = static_cast<int64_t>(now()) - signedAt;
    if (skew > options_.requestWindow || -skew > options_.requestWindow) {
        return Text(400, "Request refused: the request was signed on " + crypto::GmtText(signedAt) +
                             ", more than " + std::to_string(options_.requestWindow / 3600) +
                             " hours from the server's time (" + crypto::GmtText(now()) +
                             "). Make a new request and submit it now.");
    }
    // Counted with the change, after its replay check: copies of an owner's
    // requests never use up the owner's budget.
    Quotas quotas;
    quotas.now = now();
    // The first item in the list when its limit is not 0; Add relies on that place when it builds
    // its list of refusals.
    AddQuota(&quotas, "id:" + r.id, options_.submitsPerIdPerHour, 3600);
    // Revoke and erase have left by now, so whatever is not a confirmation is treated as an
    // addition.
    return r.action == net::IdAction::kConfirm ? Confirm(r, applied, &quotas) : Add(r, applied, client, &quotas);
}

// Builds the pending entry, its mails and its quotas in memory and gives them to the store in one
// AddPending call. A refusal before that call therefore leaves no entry, queues no mail and counts
// none of these quotas.
Reply IdService::Add(const net::ParsedIdRequest& r, const AppliedRequest& applied, const std::string& client,
                     Quotas* quotas) {
    if (r.fields.name.empty()) return Text(400, "Request refused: the name of the signature owner is empty.");
    if (!IsMailAddress(r.fields.contactEmail)) {
        return Text(400, "Request refused: the contact e-mail is not a mail address.");
    }
    uint8_t random[24];
    // Without random bytes the numbers could be guessed, so the addition stops here with a 500.
    if (!crypto::GetSystemRandom(random, sizeof random)) return Text(500, "The server cannot make confirmation numbers now.");
    PendingEntry p;
    p.entry = EntryOf(r);
    p.contactEmail = r.fields.contactEmail;
    std::string n1, n2;
    net::MakeConfirmationNumbers(random, &n1, &n2);
    // The pending entry carries a code made from the ID and both numbers. Confirm later passes the
    // code from the owner's second request to the store, which compares the two.
    p.confirmationCode = net::ConfirmationCode(r.id, n1, n2);
    p.submittedAt = now();
    p.signedAt = applied.signedAt;

    // The mails say nothing the submitter typed but the ID, so that nobody
    // can have the server carry their text to an address of their choosing.
    std::vector<std::pair<Mail, std::string>> mails;  // the mail and its unique part
    Mail numbers;
    numbers.from = options_.mailFrom;
    numbers.to = p.contactEmail;
    numbers.subject = "Your Signature ID Server entry " + r.id;
    numbers.body = "The Signature ID Server received an entry for the signature\n  ID = " + r.id +
                   "\nthat names this address as its contact.\n\n"
                   "To publish it, submit the signature again with the action \"Confirm\" and these numbers:\n"
                   "  Conf. #1: " + n1 + "\n  Conf. #2: " + n2 +
                   "\n\nIf you did not submit this entry, ignore this mail: nothing is published without the numbers.\n";
    mails.emplace_back(numbers, Hex(random + 8, 8));
    const bool listsOtherAddress = IsMailAddress(p.entry.email) && Lower(p.entry.email) != Lower(p.contactEmail);
    if (listsOtherAddress) {
        p.emailToken = Hex(random + 16, 8) + Hex(random, 8);
        Mail link;
        link.from = options_.mailFrom;
        link.to = p.entry.email;
        link.subject = "Publish this address with Signature ID " + r.id;
        link.body = "An entry for the signature\n  ID = " + r.id +
                    "\non the Signature ID Server lists this address. It is shown only once you confirm it here:\n  " +
                    options_.publicUrl + "/v1/verify?token=" + p.emailToken +
                    "\n\nIf you do not know this signature, ignore this mail: the address stays unpublished.\n";
        mails.emplace_back(link, Hex(random + 16, 8));
    } else {
        p.entry.emailVerified = false;  // the contact address is verified when its numbers come back
    }
    // Runs after listsOtherAddress is settled. A text that is no mail address made that false, so
    // no link mail was built for it, and the entry goes on without an e-mail.
    if (!p.entry.email.empty() && !IsMailAddress(p.entry.email)) p.entry.email.clear();  // never shown, never mailed

    // What each quota refuses with, by its place in `quotas`.
    std::vector<std::string> refusals(quotas->items.size(), "Too many submissions for this Signature ID.");
    for (const auto& m : mails) {
        // Keyed by the address in lower case, so another spelling of it does not open a fresh
        // budget.
        AddQuota(quotas, "mail-to:" + Lower(m.first.to), options_.mailsPerRecipientPerDay, 86400);
        // Grows `refusals` only if AddQuota added an item, which keeps both lists in step when a
        // limit is 0. With all limits on and two mails, place 0 is the ID, 1 and 2 are the
        // recipients and 3 is the client address.
        refusals.resize(quotas->items.size(), "Too many mails to " + m.first.to + " today.");
    }
    AddQuota(quotas, "mail-from:" + client, options_.mailsPerClientPerDay, 86400);
    refusals.resize(quotas->items.size(), "Too many mails asked for from your address today.");
    std::vector<OutgoingMail> queued;
    // The texts are finished here, so the queue needs nothing more from the entry to send them.
    for (const auto& m : mails) queued.push_back({m.first.to, MailText(m.first, p.submittedAt, m.second)});

    switch (store_->AddPending(p, applied, queued, quotas)) {
    case StoreResult::kOk: break;
    // `refused` is the place of the quota that was full, and the same place in `refusals` holds
    // its sentence.
    case StoreResult::kLimited: return TooMany(refusals[quotas->refused], quotas->wait);
    case StoreResult::kRevoked:
        return Text(409, "Request refused: this signature has been revoked and cannot be listed again.");
    case StoreResult::kReplayed:
        return Text(409, "Request refused: this very request was applied before; a copy of it is not applied again.");
    case StoreResult::kStale:
        return Text(409, "Request refused: a newer request for this Signature ID waits for confirmation.");
    default: return Text(500, "The server could not store the entry. Please try again later.");
    }
    // Only after the store has taken the mails; woken earlier, the worker could find nothing to
    // send.
    mails_->Wake();
    std::string reply = "Your entry for the Signature ID\n" + r.id + "\nhas been received. Confirmation numbers are being sent to " +
                        p.contactEmail +
                        ". Submit your signature again with \"Confirm\" and the two numbers to publish the entry.";
    if (listsOtherAddress) {
        reply += " The listed address " + p.entry.email + " is shown once the link mailed to it is followed.";
    }
    return Text(200, reply);
}

Reply IdService::Confirm(const net::ParsedIdRequest& r, const AppliedRequest& applied, Quotas* quotas) {
    // Read once, so the confirmation time and the expiry limit belong to the same moment. With the
    // default of 604800 seconds, t = 1000000 gives a limit of 395200 for the age of the pending
    // entry.
    const int64_t t = now();
    switch (store_->Confirm(r.id, r.confirmationCode, applied, t, t - options_.pendingSeconds, quotas)) {
    case StoreResult::kOk:
        return Text(200, "Your entry for the Signature ID\n" + r.id + "\nis confirmed and now published.");
    case StoreResult::kLimited: return TooMany("Too many submissions for this Signature ID.", quotas->wait);
    case StoreResult::kRevoked: return Text(409, "Request refused: this signature has been revoked.");
    case StoreResult::kReplayed:
        return Text(409, "Request refused: this very request was applied before; a copy of it is not applied again.");
    case StoreResult::kNotPending:
        return Text(409, "Request refused: there is no entry waiting for confirmation for this Signature ID. Submit it "
                         "with \"Add/Update\" first.");
    // 403 because the code is wrong; the 409 replies above are about the state of the entry or a
    // repeated request.
    case StoreResult::kWrongCode:
        return Text(403, "Request refused: the confirmation numbers do not match the ones sent for this entry.");
    default: return Text(500, "The server could not store the entry. Please try again later.");
    }
}

Reply IdService::Revoke(const net::ParsedIdRequest& r, const AppliedRequest& applied, bool erase) {
    PublicEntry e = EntryOf(r);
    // Neither call gets quotas, so there is no reply for a limit here: whatever is not kOk is
    // answered as a storage failure that the owner can try again.
    StoreResult result = erase ? store_->Erase(e, applied, now()) : store_->Revoke(e, applied, now());
    if (result != StoreResult::kOk) {
        return Text(500, "The server could not store the revocation. Please try again later.");
    }
    if (erase) {
        return Text(200, "The signature with the Signature ID\n" + r.id +
                             "\nis revoked and every personal field of its entry is erased. The ID server shows only "
                             "that it was revoked.");
    }
    return Text(200, "The signature with the Signature ID\n" + r.id + "\nis revoked. The ID server shows it as revoked from now on.");
}

// ---- Lookups ----

Reply IdService::Lookup(const std::string& rawId, const std::string& format, const std::string& client) {
    // Counted by RateLimiter and not in the store, on a budget that LookupJson shares. It comes
    // first, so IDs that are not valid count too.
    if (int64_t wait = lookupsPerAddress_.Take(client, monotonic())) return TooMany("Too many lookups from your address.", wait);
    const std::string id = NormalisedId(rawId);
    // Checked after upper-casing, so a lower-case ID passes, and before the store is asked, so
    // other text never becomes a query.
    if (!crypto::IsSignatureIdText(id)) {
        return Text(400, "Not a Signature ID: the lookup needs the exact 32-character ID.");
    }
    PublicEntry e;
    // The audit path is for clients, which ask for the status word; the page only names the leaf.
    std::optional<Logged> logged = LoggedProof(id, format == "status", &e);
    if (e.status == EntryStatus::kPending) e.status = EntryStatus::kUnknown;  // nothing of it is confirmed yet
    // Must follow the line above: a pending entry has just become unknown, and a proof beside that
    // answer would show that something is recorded for the ID.
    if (e.status == EntryStatus::kUnknown) logged.reset();
    Reply reply;
    if (format == "status") {
        // Clients of old read the first line; the log's lines follow it.
        reply.body = std::string(EntryStatusName(e.status)) + "\n";
        if (logged) {
            const EntryLogProof& p = logged->proof;
            // The proof and the checkpoint come from the same LoggedProof call, so the path leads
            // to the root that the checkpoint names.
            reply.body += net::FormatLogProof({p.index, p.leaf, p.inclusion, logged->checkpoint});
        }
        return reply;
    }
    reply.contentType = "text/html; charset=utf-8";
    reply.body = LookupPage(e);
    // The page names the entry's leaf and the checkpoint it is in.
    if (logged) {
        // Searched from the end, so the section lands before the closing tag of the page itself.
        // If the tag is not found, the section is appended.
        const size_t end = reply.body.rfind("</body>");
        reply.body.insert(end == std::string::npos ? reply.body.size() : end,
                          "<h2>Transparency log</h2>\n<p>Entry " + std::to_string(logged->proof.index) + " of a log of " +
                              std::to_string(logged->proof.head.size) + " entries, in this checkpoint:</p>\n<pre>" +
                              HtmlEscape(logged->checkpoint) + "</pre>\n");
    }
    return reply;
}

Reply IdService::LookupJson(const std::string& rawId, const std::string& client) {
    if (int64_t wait = lookupsPerAddress_.Take(client, monotonic())) {
        Reply r = JsonError(429, "Too many lookups from your address. Please retry in " + std::to_string(wait) + " seconds.");
        r.retryAfter = wait;
        return r;
    }
    const std::string id = NormalisedId(rawId);
    if (!crypto::IsSignatureIdText(id)) return JsonError(400, "Not a Signature ID: the lookup needs the exact 32-character ID.");
    PublicEntry e;
    // Asks for the audit path every time, since this document always lists it when there is a
    // proof.
    std::optional<Logged> logged = LoggedProof(id, true, &e);
    if (e.status == EntryStatus::kPending) e.status = EntryStatus::kUnknown;
    Reply reply;
    reply.contentType = "application/json";
    std::string& b = reply.body;
    b = "{\"id\":" + JsonString(id) + ",\"status\":" + JsonString(EntryStatusName(e.status));
    if (e.status != EntryStatus::kUnknown) {
        b += ",\"validFrom\":" + JsonTime(e.t0) + ",\"validTo\":" + JsonTime(e.t1);
        const uint32_t t = now();
        b += ",\"validNow\":";
        // The condition covers the whole comparison: a revoked entry gives false even while its
        // key's dates still hold.
        b += e.status == EntryStatus::kPublished && crypto::CheckValidity(e.t0, e.t1, t) == 0 ? "true" : "false";
        // A time of 0 means that it is not set, and the field is left out instead of showing 1970.
        if (e.publishedAt) b += ",\"publishedAt\":" + JsonTime(e.publishedAt);
        if (e.revokedAt) b += ",\"revokedAt\":" + JsonTime(e.revokedAt);
        b += std::string(",\"erased\":") + (e.erased ? "true" : "false");
        // Follows the flags and not the status, so a confirmed entry that was revoked but not
        // erased still shows its stated fields.
        if (e.confirmed && !e.erased) {
            // Stated by the key holder and covered by the signature; only the e-mail is verified.
            b += ",\"stated\":{\"name\":" + JsonString(e.name) + ",\"address\":" + JsonString(e.address) +
                 ",\"phone\":" + JsonString(e.phone) + ",\"fax\":" + JsonString(e.fax) + ",\"web\":" + JsonString(e.web) +
                 "}";
            if (e.emailVerified && !e.email.empty()) b += ",\"verifiedEmail\":" + JsonString(e.email);
        }
    }
    if (e.status != EntryStatus::kUnknown) {
        if (logged) {
            const EntryLogProof& proof = logged->proof;
            b += ",\"log\":{\"index\":" + std::to_string(proof.index) + ",\"treeSize\":" +
                 std::to_string(proof.head.size) + ",\"leaf\":" + JsonString(proof.leaf) + ",\"inclusion\":[";
            for (size_t i = 0; i < proof.inclusion.size(); ++i)
                b += (i ? "," : "") + JsonString(tlog::HashToBase64(proof.inclusion[i]));
            b += "],\"checkpoint\":" + JsonString(logged->checkpoint) + "}";
        }
    }
    b += "}\n";
    return reply;
}

// Fills `entry` even when there is no proof to return, so callers can still answer with the
// status.
std::optional<IdService::Logged> IdService::LoggedProof(const std::string& id, bool withPath, PublicEntry* entry) {
    if (witnessed_) {
        // Only what every witness cosigned: a change newer than that has no
        // proof to show until the next round of cosigning.
        auto cosigned = witnessed_->Latest();
        if (!cosigned) {
            *entry = store_->Find(id);
            return std::nullopt;
        }
        // Asks for the proof as of the cosigned size, not the newest one, because the note signs
        // the root of that size only.
        auto proof = store_->ProofOf(id, withPath, cosigned->size, entry);
        // A proof for another size would not fit the note: with a checkpoint for 100 entries, a
        // path in a tree of 103 leads to a different root.
        if (!proof || proof->head.size != cosigned->size) return std::nullopt;
        return Logged{*proof, cosigned->note};
    }
    // UINT64_MAX sets no upper bound, so the proof is for the current tree. The checkpoint is then
    // signed for the head that came with the proof, not for one read separately, which could
    // already have grown.
    auto proof = store_->ProofOf(id, withPath, UINT64_MAX, entry);
    auto checkpoint = proof ? checkpoints_.Checkpoint(proof->head.size, proof->head.root, now()) : std::nullopt;
    if (!checkpoint) return std::nullopt;
    return Logged{*proof, *checkpoint};
}

Reply IdService::WitnessKey() {
    // The pointer is set only when Open was given logs to witness.
    if (!witness_) return Text(404, "This server is no witness.");
    return Text(200, witness_->VerifierKey());
}

Reply IdService::WitnessAdd(const std::string& body) {
    if (!witness_) return Text(404, "This server is no witness.");
    WitnessReply w = witness_->AddCheckpoint(body);
    Reply r;
    r.status = w.status;
    r.body = w.body;
    return r;
}

Reply IdService::Log(const std::string& what, const std::map<std::string, std::string>& params) {
    auto number = [&](const char* name, uint64_t* out) {
        auto it = params.find(name);
        // At most 19 characters: the largest decimal number of that length, 9999999999999999999,
        // is below 2^64, so it fits without overflow.
        if (it == params.end() || it->second.empty() || it->second.size() > 19) return false;
        char* end = nullptr;
        *out = std::strtoull(it->second.c_str(), &end, 10);
        // Text after the digits stops the parse early: "12x" ends at the x and is refused.
        return *end == '\0';
    };
    Reply reply;
    if (what == "key") {
        reply.body = checkpoints_.VerifierKey() + "\n";
        return reply;
    }
    if (what == "checkpoint") {
        // With witnesses the store's head is not used, so a checkpoint that is not yet cosigned is
        // never given out here. Until the first one is ready the answer is 503.
        auto head = witnessed_ ? std::nullopt : store_->Head();
        auto cosigned = witnessed_ ? witnessed_->Latest() : std::nullopt;
        auto note = cosigned ? std::optional<std::string>(cosigned->note)
                    : head   ? checkpoints_.Checkpoint(head->size, head->root, now())
                             : std::nullopt;
        if (!note) return Text(503, "The log cannot be read just now.");
        reply.body = *note;
        return reply;
    }
    if (what == "consistency") {
        uint64_t from = 0, to = 0;
        if (!number("old", &from) || !number("new", &to) || from > to)
            return Text(400, "Give old=SIZE and new=SIZE, old not above new.");
        auto proof = store_->Consistency(from, to);
        if (!proof) return Text(404, "The log is not that long.");
        reply.body = tlog::FormatHashes(*proof);
        return reply;
    }
    if (what == "leaves") {
        uint64_t start = 0, end = 0;
        // start > end is tested before the subtraction, which would otherwise wrap to a huge
        // unsigned number.
        if (!number("start", &start) || !number("end", &end) || start > end || end - start > net::kLeavesPerPage)
            return Text(400, "Give start=N and end=M, at most " + std::to_string(net::kLeavesPerPage) + " apart.");
        auto leaves = store_->Leaves(start, end);
        if (!leaves) return Text(404, "The log is not that long.");
        // Base64 keeps a line break inside a leaf from being taken for the end of its line.
        for (const std::string& leaf : *leaves) reply.body += Base64Encode(leaf) + "\n";
        return reply;
    }
    return Text(404, "Not found: the log answers key, checkpoint, consistency and leaves.");
}

Reply IdService::AddressLinkPage(const std::string& token) {
    // A button rather than the change itself: mail scanners open links.
    Reply r;
    // The token is not looked up here, only escaped and put into the form. Its post leads to
    // VerifyAddress, where the store decides.
    r.contentType = "text/html; charset=utf-8";
    r.body = "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><title>Publish this address</title></head>\n<body>\n"
             "<h1>Signature ID Server</h1>\n<form method=\"post\" action=\"/v1/verify\">\n"
             "<input type=\"hidden\" name=\"token\" value=\"" + HtmlEscape(token) + "\">\n"
             "<button type=\"submit\">Publish my address with this Signature ID</button>\n</form>\n</body></html>\n";
    return r;
}

Reply IdService::VerifyAddress(const std::string& token, const std::string& client) {
    // The same key as in Submit, so both draw on one budget: with the default of 10, six
    // submissions leave four tries at a link within the window.
    if (int64_t wait = Limit("address:" + client, options_.submitsPerMinute, 60)) {
        return TooMany("Too many submissions from your address.", wait);
    }
    std::string id;
    switch (store_->VerifyAddress(token, &id)) {
    case StoreResult::kOk:
        return Text(200, "Thank you: the address is shown with the Signature ID " + id + " once its entry is published.");
    case StoreResult::kUnknownToken: return Text(404, "This link is not valid (any more).");
    default: return Text(500, "The server could not store this now. Please try again later.");
    }
}

}  // namespace kx::idserver
