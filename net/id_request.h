// The "Request for Digital Certificate": the signed text a signer sends to
// the ID server to add, confirm or revoke their entry, its form encoding for
// the POST, and the confirmation numbers and code. Both the client and the
// reference server use this file, so the format and the shared confirmation
// values are defined once.
#pragma once
#include <cstdint>
#include <string>

#include "crypto/key_record.h"
#include "crypto/signer_info.h"

namespace kx::net {

// Erase is this client's and server's own: a revoked entry's personal data
// is removed at its owner's signed request.
enum class IdAction : int { kAdd = 0, kConfirm = 1, kRevoke = 2, kErase = 3 };
const char* IdActionName(IdAction action);  // "ADD", "CONFIRM", "REVOKE", "ERASE"

// The form's text fields, each already stripped of trailing white space
// (the comments excepted).
struct IdEntryFields {
    std::string name, address, phone, fax, email, web, signedFiles;
    std::string contactName, contactEmail, contactPhone, contactFax, contactAddress;
    std::string comments;  // not kept anywhere but in the request
};

// Strips trailing white space from every field but the comments.
void StripIdEntryFields(IdEntryFields& f);

// The text signature reads every run of bytes outside "!" to "~" as one
// blank, so only a request in this form is covered byte for byte: every
// field of printable ASCII, blanks and tabs run together into one blank,
// no blank at a line's start or end, no empty lines. The request is built
// from fields in this form, and the server refuses any other.
std::string CanonicalIdField(const std::string& value);
IdEntryFields CanonicalIdEntryFields(const IdEntryFields& f);
bool operator==(const IdEntryFields& a, const IdEntryFields& b);
// The label of the first field holding a byte the ID server does not take
// (outside printable ASCII; line breaks only in the fields of several
// lines), or null.
const char* IdFieldOutsideAscii(const IdEntryFields& f);
// The ".nci" strings of a signature (string 0 its ID) and back.
crypto::SignerInfoFields ToSignerInfoFields(const std::string& id, const IdEntryFields& f);
IdEntryFields FromSignerInfoFields(const crypto::SignerInfoFields& s);

// ---- Confirmation numbers ----
// Two 8-digit hexadecimal numbers the server mails to the contact address;
// taken as one 64-bit value (number 1 the high half) they leave
// kConfirmationRemainder modulo kConfirmationModulus, which catches typing
// slips before anything is sent.
constexpr uint64_t kConfirmationModulus = 9973;
constexpr uint64_t kConfirmationRemainder = 1234;

enum class ConfirmationCheck { kOk, kBadFormat, kInconsistent };
// Strips white space and upper-cases both numbers in place, then checks them.
ConfirmationCheck CheckConfirmationNumbers(std::string& n1, std::string& n2);
// Two numbers that pass the check, from 8 random bytes.
void MakeConfirmationNumbers(const uint8_t random[8], std::string* n1, std::string* n2);
// The code a CONFIRM carries: the first 8 bytes, as 16 upper-case hex digits,
// of MD5(the shared 8-byte constant + ID + number 1 + number 2).
std::string ConfirmationCode(const std::string& id, const std::string& n1, const std::string& n2);

// ---- The request text ----
// The identity fields that are not blank, in the order address, phone, fax,
// e-mail, web; a phone followed by a fax shares its line.
std::string IdentityBlock(const IdEntryFields& f);
// Every line of the part the server reads and never publishes beyond it.
std::string ServerBlock(IdAction action, const std::string& confirmationCode, const IdEntryFields& f);

struct IdRequestInput {
    IdAction action = IdAction::kAdd;
    std::string confirmationCode;  // Confirm only
    IdEntryFields fields;
    std::string notaryEmail;
    uint32_t now = 0;
};
// The signed part of the request, lines 1 to 20 (up to the CR LF after
// "-----Signed Above-----"). `verification` is line 17's end after T0 and T1.
std::string IdRequestSignedText(const IdRequestInput& in, const std::string& id, const uint32_t n[crypto::kModulusWords],
                                uint32_t t0, uint32_t t1, const std::string& verification);
// The whole request, signed with `key` (value A the time, B -1). 0, or -1
// when signing fails. Line 17's 8 bytes after T0 and T1 are always zero:
// bytes derived from the pass phrase would let a reader of the request test
// guesses offline.
int BuildIdRequest(const crypto::KeyRecord& key, const IdRequestInput& in, std::string* text);

// ---- The POST body ----
// Letters and digits as they are, blank as "+", every other byte "%XX".
// Returns the encoded length, or -1 when it would reach kFormEncodeLimit.
constexpr size_t kFormEncodeLimit = 20000;
int FormEncode(const std::string& text, std::string* output);
// "Action=" + the action number + "&data=\r\n" + the encoded text; false when too long.
bool BuildIdPostBody(IdAction action, const std::string& requestText, std::string* body);

// ---- Reading a request (the server's side) ----
struct ParsedIdRequest {
    std::string signedText;  // lines 1 to 20 with the CR LF after line 20
    std::string id;          // the "ID=" line
    uint32_t n[crypto::kModulusWords] = {};
    uint32_t t0 = 0, t1 = 0;
    uint32_t signature[crypto::kModulusWords] = {};
    IdAction action = IdAction::kAdd;
    std::string confirmationCode;
    IdEntryFields fields;      // from the server block
    std::string notaryEmail;   // line 4 after "Email Address: "
    std::string verification;  // line 17 after T0 and T1
};
// The form body back to the request text: false with a reason when it is
// not "Action=N&data=" followed by a form-encoded text.
bool DecodeIdPostBody(const std::string& body, int* action, std::string* text, std::string* reason);
// Splits a request text into its parts; false with a reason when a line is
// missing or malformed. Nothing is verified here.
bool ParseIdRequest(const std::string& text, ParsedIdRequest* out, std::string* reason);
// Whether every byte of the request is one its signature covers as itself
// and the signed part is exactly the layout rebuilt from its fields, dated
// `signedAt` (the signature's value A): then nothing in it can have been
// changed without breaking the signature. False with the reason.
bool IdRequestIsCovered(const std::string& text, const ParsedIdRequest& r, uint32_t signedAt, std::string* reason);

}  // namespace kx::net
