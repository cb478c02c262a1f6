/*
 * Decides what happens to a submission body or a lookup and puts the outcome into a Reply. Submit
 * runs its checks in a fixed order, from the limit per client address to the signature and the
 * limit per Signature ID, and then hands the parsed request to Add, Confirm or Revoke, which alone
 * change the store. Publishing takes two signed submissions: Add stores a pending entry and mails
 * two numbers, and Confirm publishes it when the same code comes back. Open has to succeed before
 * requests are served, because the constructor does not touch the database.
 */
#include "idserver/id_service.h"

#include <chrono>
#include <filesystem>

#include "crypto/entropy_pool.h"
#include "crypto/keyfile.h"
#include "crypto/signature.h"
#include "crypto/signature_id.h"
#include "crypto/time_text.h"
#include "idserver/lookup_page.h"

namespace kx::idserver {
namespace {

Reply Text(int status, const std::string& text) {
    Reply r;
    r.status = status;
    r.body = text + "\n";
    return r;
}

// The wait goes out twice, in the sentence and in retryAfter: a wait of 12 gives "Please retry in
// 12 seconds." and retryAfter 12.
Reply TooMany(const std::string& what, int64_t wait) {
    Reply r = Text(429, what + " Please retry in " + std::to_string(wait) + " seconds.");
    r.retryAfter = wait;
    return r;
}

// A contact address that can go into a mail header as it is.
bool IsMailAddress(const std::string& s) {
    // An empty string has no '@', so it is refused before front() and back() could be called on
    // it. A length of 254 passes, 255 does not.
    if (s.size() > 254 || s.find('@') == std::string::npos || s.front() == '@' || s.back() == '@') return false;
    for (unsigned char c : s) {
        // Blanks, line ends and other control bytes would break the header line, and the listed
        // marks would end the address or start another one. The unsigned loop variable makes bytes
        // from 0x80 up compare as large numbers, so non-ASCII addresses are refused too.
        if (c <= 0x20 || c >= 0x7F || c == '<' || c == '>' || c == ',' || c == ';') return false;
    }
    return true;
}

// The contact address is left out on purpose: it belongs to the pending entry and must not reach
// the data that lookups show. Status and times keep their defaults, as the store sets them.
PublicEntry EntryOf(const net::ParsedIdRequest& r) {
    PublicEntry e;
    e.id = r.id;
    e.name = r.fields.name;
    e.address = r.fields.address;
    e.phone = r.fields.phone;
    e.fax = r.fields.fax;
    e.email = r.fields.email;
    e.web = r.fields.web;
    e.t0 = r.t0;
    e.t1 = r.t1;
    return e;
}

}  // namespace

Reply TooLargeReply() {
    // The number comes from the constant Submit tests against, so text and limit stay in step: a
    // body of 10000 bytes passes, one of 10001 gets this reply.
    return Text(413, "Request refused: the request is larger than " + std::to_string(kMaxSubmissionBody) + " bytes.");
}

// The mailer and the limiters read options_, not the moved-from parameter, which works because
// options_ is the first member declared and so the first initialized. The limiters' second
// argument is the period in seconds that goes with each option's name.
IdService::IdService(ServiceOptions options)
    : options_(std::move(options)),
      mailer_(options_.sendmail, options_.dataDir + "/outbox"),
      submitsPerAddress_(options_.submitsPerMinute, 60),
      submitsPerId_(options_.submitsPerIdPerHour, 3600),
      lookupsPerAddress_(options_.lookupsPerSecond, 1) {
    // Wall time is stored with entries. The limits use the steady clock instead, so setting the
    // system time neither frees nor blocks a client.
    now = [] { return crypto::CurrentTime(); };
    monotonic = [] {
        return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
    };
}

bool IdService::Open(std::string* error) {
    std::error_code ec;
    // Creates the data folder along with the outbox, so the store can then make its file there.
    // Folders that exist already are no error.
    std::filesystem::create_directories(options_.dataDir + "/outbox", ec);
    if (ec) {
        *error = "cannot create " + options_.dataDir + "/outbox: " + ec.message();
        return false;
    }
    return store_.Open(options_.dataDir + "/ids.sqlite", error);
}

// ---- Submissions: limits, decoding, verification, then the action ----

Reply IdService::Submit(const std::string& body, const std::string& client) {
    // Counted before anything is decoded, so malformed and oversized bodies use up the address's
    // allowance as well. A result other than zero is the number of seconds to wait.
    if (int64_t wait = submitsPerAddress_.Take(client, monotonic())) {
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
    // The number travels beside the request text while r.action comes from inside it. Both must
    // agree, so the action carried out is the one the text states.
    if (action != static_cast<int>(r.action)) {
        return Text(400, "Request refused: the action number does not match the request's action.");
    }
    // The signature is checked with the key the request itself brings, which proves nothing about
    // the ID it names. Recomputing the ID from the key and its validity ties the two together;
    // without this, a valid signature by one key could change another key's entry.
    if (r.id != crypto::SignatureId(r.n, r.t0, r.t1)) {
        return Text(400, "Request refused: the Signature ID does not match the public key in the request.");
    }
    // The text signature: the recovered message must carry the digest of the
    // signed part and the key's own validity; the result is then the key's
    // validity now.
    int verified = crypto::VerifyText(r.n, r.t0, r.t1, r.signature, r.signedText.c_str(), nullptr, nullptr);
    // Negative means the signature failed, 1 an expired key, 2 a key not valid yet. The last is
    // refused for every action, while an expired key may still revoke, so an owner can withdraw an
    // old signature.
    if (verified < 0) {
        return Text(403, "Request refused: the request's signature does not verify with the public key it carries.");
    }
    if (verified == 2) return Text(403, "Request refused: the signature's key is not valid yet.");
    if (verified == 1 && r.action != net::IdAction::kRevoke) {
        return Text(403, "Request refused: the signature's key has expired (only a revocation is accepted).");
    }
    // Taken only after the signature has verified, so requests not signed with the key cannot use
    // up the allowance of its ID.
    if (int64_t wait = submitsPerId_.Take(r.id, monotonic())) {
        return TooMany("Too many submissions for this Signature ID.", wait);
    }
    switch (r.action) {
    case net::IdAction::kConfirm: return Confirm(r);
    case net::IdAction::kRevoke: return Revoke(r);
    default: return Add(r);
    }
}

Reply IdService::Add(const net::ParsedIdRequest& r) {
    // Only a new entry needs a name and a contact address, so these checks stand here and not in
    // Submit. A name of blanks and tabs alone counts as empty.
    if (r.fields.name.find_first_not_of(" \t") == std::string::npos) {
        return Text(400, "Request refused: the name of the signature owner is empty.");
    }
    if (!IsMailAddress(r.fields.contactEmail)) {
        return Text(400, "Request refused: the contact e-mail is not a mail address.");
    }
    uint8_t random[8];
    // Without system randomness the numbers could be predicted, so the request ends here with
    // nothing stored.
    if (!crypto::GetSystemRandom(random, sizeof random)) return Text(500, "The server cannot make confirmation numbers now.");
    PendingEntry p;
    p.entry = EntryOf(r);
    p.contactEmail = r.fields.contactEmail;
    std::string n1, n2;
    net::MakeConfirmationNumbers(random, &n1, &n2);
    // The store keeps the code derived from the ID and both numbers; the numbers themselves go out
    // only in the mail.
    p.confirmationCode = net::ConfirmationCode(r.id, n1, n2);
    p.submittedAt = now();
    // Stored before the mail is sent, so numbers that arrive always had an entry to match. If
    // sending fails, the pending row stays, and a new submission replaces it with fresh numbers.
    switch (store_.AddPending(p)) {
    case StoreResult::kOk: break;
    case StoreResult::kRevoked:
        return Text(409, "Request refused: this signature has been revoked and cannot be listed again.");
    default: return Text(500, "The server could not store the entry. Please try again later.");
    }
    Mail mail;
    mail.to = p.contactEmail;
    mail.subject = "Your Signature ID Server entry " + r.id;
    mail.body = "The Signature ID Server received an entry for the signature\n  ID = " + r.id + "\nin the name of " +
                r.fields.name +
                ".\n\nTo publish it, submit the signature again with the action \"Confirm\" and these numbers:\n"
                "  Conf. #1: " + n1 + "\n  Conf. #2: " + n2 +
                "\n\nIf you did not submit this entry, ignore this mail: nothing is published without the numbers.\n";
    std::string error;
    if (!mailer_.Send(mail, &error)) {
        return Text(502, "The entry was received, but the confirmation mail could not be sent. Please submit again later.");
    }
    return Text(200, "Your entry for the Signature ID\n" + r.id +
                         "\nhas been received. Confirmation numbers have been sent to " + p.contactEmail +
                         ". Submit your signature again with \"Confirm\" and the two numbers to publish the entry.");
}

Reply IdService::Confirm(const net::ParsedIdRequest& r) {
    // The code parsed from this request is compared in the store with the one Add saved. The
    // published entry is not needed for the reply, hence the null pointer.
    switch (store_.Confirm(r.id, r.confirmationCode, now(), nullptr)) {
    case StoreResult::kOk:
        return Text(200, "Your entry for the Signature ID\n" + r.id + "\nis confirmed and now published.");
    case StoreResult::kRevoked: return Text(409, "Request refused: this signature has been revoked.");
    case StoreResult::kNotPending:
        return Text(409, "Request refused: there is no entry waiting for confirmation for this Signature ID. Submit it "
                         "with \"Add/Update\" first.");
    case StoreResult::kWrongCode:
        return Text(403, "Request refused: the confirmation numbers do not match the ones sent for this entry.");
    default: return Text(500, "The server could not store the entry. Please try again later.");
    }
}

Reply IdService::Revoke(const net::ParsedIdRequest& r) {
    // Works for an ID that was never listed too, which is why the whole entry is passed. Repeating
    // a revocation also gives kOk, so the client gets the same 200 again.
    if (store_.Revoke(EntryOf(r), now()) != StoreResult::kOk) {
        return Text(500, "The server could not store the revocation. Please try again later.");
    }
    return Text(200, "The signature with the Signature ID\n" + r.id + "\nis revoked. The ID server shows it as revoked from now on.");
}

// ---- Lookups ----

Reply IdService::Lookup(const std::string& id, const std::string& format, const std::string& client) {
    if (int64_t wait = lookupsPerAddress_.Take(client, monotonic())) return TooMany("Too many lookups from your address.", wait);
    // Keeps malformed text away from the store.
    if (!crypto::IsSignatureIdText(id)) {
        return Text(400, "Not a Signature ID: the lookup needs the exact 32-character ID.");
    }
    PublicEntry e = store_.Find(id);
    Reply reply;
    // The bare word is answered with status 200 and the default plain-text type, also for an ID
    // the store does not hold.
    if (format == "status") {
        reply.body = std::string(EntryStatusName(e.status)) + "\n";
        return reply;
    }
    reply.contentType = "text/html; charset=utf-8";
    reply.body = LookupPage(e);
    return reply;
}

}  // namespace kx::idserver
