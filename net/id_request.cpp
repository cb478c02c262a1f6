/*
 * Builds, signs and form-encodes the request text on the signer's side, reads it back on the
 * server's side, and makes and checks the confirmation numbers. BuildIdRequest signs what
 * IdRequestSignedText lays out, and BuildIdPostBody wraps the result for the POST. The reading
 * order is DecodeIdPostBody, ParseIdRequest, then IdRequestIsCovered, which lays the text out
 * again with the same IdRequestSignedText and compares. Writer and reader therefore depend on one
 * layout, and a change to a line must be made on both sides. No state is kept between calls, and
 * the signature itself is only extracted here, not checked.
 */
#include "net/id_request.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <vector>

#include "crypto/md5.h"
#include "crypto/signature.h"
#include "crypto/signature_id.h"
#include "crypto/time_text.h"

namespace kx::net {
namespace {

constexpr char kCrLf[] = "\r\n";
// These marker lines are written by IdRequestSignedText and BuildIdRequest and matched byte for
// byte by ParseIdRequest, so their spelling is part of the format.
constexpr char kHeadLine[] = "-----Vellamark: Request for Digital Certificate-----";
constexpr char kIdentityLine[] = "-----Identity information to be notarized-----";
constexpr char kKeyLine[] = "-----Public Key information-----";
constexpr char kExtraLine[] = "-----Extra information NOT to include in certificate-----";
constexpr char kSignedLine[] = "-----Signed Above-----";
constexpr char kEndLine[] = "-----End of Request for Digital Certificate-----";
// ParseIdRequest compares a whole line with this text to find where the comments stop; the
// spelling must stay as it is.
constexpr char kSubmittedBy[] = "$C_Submited by: Kestrix 1.0";

// Shared with every ID server: the start of the confirmation-code digest.
constexpr uint8_t kConfirmationConstant[8] = {0x56, 0x4D, 0x4B, 0x2D, 0x49, 0x44, 0x53, 0x31};

// An empty string counts as blank. The loop variable is unsigned because isspace is undefined for
// negative char values.
bool IsBlank(const std::string& s) {
    for (unsigned char c : s) {
        if (!std::isspace(c)) return false;
    }
    return true;
}

void StripTrailing(std::string& s) {
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.pop_back();
}

// Fixed width and upper case matter: ParseHex32 takes exactly eight digits, and IdRequestIsCovered
// compares rebuilt text byte for byte.
std::string Hex32(uint32_t v) {
    char b[12];
    std::snprintf(b, sizeof b, "%08X", v);
    return b;
}

// Four lines of eight words, least significant word first.
std::string WordLines(const uint32_t w[crypto::kModulusWords]) {
    std::string out;
    for (int line = 0; line < 4; ++line) {
        for (int i = 0; i < 8; ++i) {
            if (i) out += ' ';
            out += Hex32(w[line * 8 + i]);
        }
        out += kCrLf;
    }
    return out;
}

// Splits at CR LF only, so a lone CR or LF stays inside its line. Text that ends in CR LF gives a
// last empty element, and empty text gives one empty element; ParseIdRequest counts on this in its
// index arithmetic.
std::vector<std::string> SplitLines(const std::string& text) {
    std::vector<std::string> lines;
    size_t start = 0;
    for (;;) {
        size_t end = text.find(kCrLf, start);
        if (end == std::string::npos) {
            lines.push_back(text.substr(start));
            return lines;
        }
        lines.push_back(text.substr(start, end - start));
        start = end + 2;
    }
}

int HexDigit(unsigned char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

// Accepts lower-case digits too, and leaves *v untouched on failure. Lower-case hex in the signed
// part still fails later, since the rebuilt text has upper case.
bool ParseHex32(const std::string& s, uint32_t* v) {
    if (s.size() != 8) return false;
    uint32_t x = 0;
    for (unsigned char c : s) {
        int d = HexDigit(c);
        if (d < 0) return false;
        x = x << 4 | static_cast<uint32_t>(d);
    }
    *v = x;
    return true;
}

// "W W W W W W W W" into words[0..7].
bool ParseWordLine(const std::string& line, uint32_t* words) {
    // Eight words of 8 digits and 7 separators make 71 characters. Word i starts at i * 9, so word
    // 1 covers 9 to 16 and its separator is at 8. Words before a bad one have already been stored
    // when this returns false.
    if (line.size() != 8 * 9 - 1) return false;
    for (int i = 0; i < 8; ++i) {
        if (i && line[i * 9 - 1] != ' ') return false;
        if (!ParseHex32(line.substr(i * 9, 8), &words[i])) return false;
    }
    return true;
}

bool ParseWordLines(const std::vector<std::string>& lines, size_t at, uint32_t w[crypto::kModulusWords]) {
    // Checked first so that the loop can index four lines from `at` without running past the end.
    if (at + 4 > lines.size()) return false;
    for (int i = 0; i < 4; ++i) {
        if (!ParseWordLine(lines[at + i], w + i * 8)) return false;
    }
    return true;
}

// A string shorter than the prefix compares unequal, so callers need no length check first.
bool StartsWith(const std::string& s, const char* prefix) { return s.compare(0, std::strlen(prefix), prefix) == 0; }

}  // namespace

// The words must match those ParseIdRequest compares with. Any value without a case of its own
// reads as "ADD".
const char* IdActionName(IdAction action) {
    switch (action) {
    case IdAction::kConfirm: return "CONFIRM";
    case IdAction::kRevoke: return "REVOKE";
    case IdAction::kErase: return "ERASE";
    default: return "ADD";
    }
}

// The comments are left out of this list on purpose; a new field that should be stripped has to be
// added by hand.
void StripIdEntryFields(IdEntryFields& f) {
    for (std::string* s : {&f.name, &f.address, &f.phone, &f.fax, &f.email, &f.web, &f.signedFiles, &f.contactName,
                           &f.contactEmail, &f.contactPhone, &f.contactFax, &f.contactAddress})
        StripTrailing(*s);
}

std::string CanonicalIdField(const std::string& value) {
    std::string out, line;
    // Finishes one line: drops its trailing blank, skips it when nothing is left, and puts CR LF
    // between kept lines, never after the last.
    auto endLine = [&] {
        while (!line.empty() && line.back() == ' ') line.pop_back();
        if (line.empty()) return;
        if (!out.empty()) out += kCrLf;
        out += line;
        line.clear();
    };
    // Blanks are added only after a non-blank, which removes leading ones and joins runs. For
    // example " a \t b \n\n c" becomes "a b" CR LF "c". Every CR is dropped, so both LF and CR LF
    // input end up with CR LF, and a second pass changes nothing.
    for (char c : value) {
        if (c == '\n') {
            endLine();
        } else if (c == ' ' || c == '\t') {
            if (!line.empty() && line.back() != ' ') line += ' ';
        } else if (c != '\r') {
            line += c;
        }
    }
    // The last line usually has no LF after it and would be lost without this call.
    endLine();
    return out;
}

namespace {

// Calls f(field, label) for each field in a fixed order. The fields are passed as mutable
// references so that the same walk can rewrite them; a caller that only reads hands in a copy.
template <typename F>
void ForEachField(F&& f, const char* const* labels, IdEntryFields& e) {
    std::string* fields[] = {&e.name, &e.address, &e.phone, &e.fax, &e.email, &e.web, &e.signedFiles,
                             &e.contactName, &e.contactEmail, &e.contactPhone, &e.contactFax, &e.contactAddress,
                             &e.comments};
    for (size_t i = 0; i < sizeof fields / sizeof fields[0]; ++i) f(*fields[i], labels[i]);
}

// Matched by position with the array in ForEachField, so both must have the same length and order.
// IsMultiLine recognises fields by these texts, so renaming a label there means renaming it here.
const char* const kFieldLabels[] = {"name", "address", "phone", "fax", "e-mail", "web", "signed files",
                                    "contact name", "contact e-mail", "contact phone", "contact fax",
                                    "contact address", "comments"};

bool IsMultiLine(const char* label) {
    return !std::strcmp(label, "address") || !std::strcmp(label, "signed files") ||
           !std::strcmp(label, "contact address") || !std::strcmp(label, "comments");
}

}  // namespace

IdEntryFields CanonicalIdEntryFields(const IdEntryFields& f) {
    IdEntryFields out = f;
    ForEachField([](std::string& v, const char*) { v = CanonicalIdField(v); }, kFieldLabels, out);
    return out;
}

// IdRequestIsCovered uses this to tell whether canonicalising changed anything. A field missing
// from the comparison would escape that test.
bool operator==(const IdEntryFields& a, const IdEntryFields& b) {
    return a.name == b.name && a.address == b.address && a.phone == b.phone && a.fax == b.fax &&
           a.email == b.email && a.web == b.web && a.signedFiles == b.signedFiles && a.contactName == b.contactName &&
           a.contactEmail == b.contactEmail && a.contactPhone == b.contactPhone && a.contactFax == b.contactFax &&
           a.contactAddress == b.contactAddress && a.comments == b.comments;
}

const char* IdFieldOutsideAscii(const IdEntryFields& f) {
    IdEntryFields copy = f;
    const char* found = nullptr;
    ForEachField(
        [&](std::string& v, const char* label) {
            for (unsigned char c : v) {
                const bool lineBreak = (c == '\r' || c == '\n') && IsMultiLine(label);
                // Keeps the first offending label in the walk's order. Tabs pass because
                // CanonicalIdField turns them into blanks, whereas IdRequestIsCovered refuses a
                // raw tab, so the fields have to be canonicalised before a request is built.
                if (!found && (c < 0x20 || c > 0x7E) && c != '\t' && !lineBreak) found = label;
            }
        },
        kFieldLabels, copy);
    return found;
}

// The positions are the stored order and must mirror FromSignerInfoFields exactly. The comments
// have no slot.
crypto::SignerInfoFields ToSignerInfoFields(const std::string& id, const IdEntryFields& f) {
    return {id,      f.contactAddress, f.contactEmail, f.contactFax,  f.contactName, f.contactPhone, f.address,
            f.email, f.fax,            f.phone,        f.signedFiles, f.web,         f.name};
}

// Inverse of ToSignerInfoFields. String 0, the ID, is not carried over, and the comments come back
// empty.
IdEntryFields FromSignerInfoFields(const crypto::SignerInfoFields& s) {
    IdEntryFields f;
    f.contactAddress = s[1];
    f.contactEmail = s[2];
    f.contactFax = s[3];
    f.contactName = s[4];
    f.contactPhone = s[5];
    f.address = s[6];
    f.email = s[7];
    f.fax = s[8];
    f.phone = s[9];
    f.signedFiles = s[10];
    f.web = s[11];
    f.name = s[12];
    return f;
}

// ---- Confirmation numbers ----

ConfirmationCheck CheckConfirmationNumbers(std::string& n1, std::string& n2) {
    uint32_t v[2];
    std::string* numbers[2] = {&n1, &n2};
    for (int i = 0; i < 2; ++i) {
        std::string clean;
        for (unsigned char c : *numbers[i]) {
            if (!std::isspace(c)) clean += static_cast<char>(std::toupper(c));
        }
        *numbers[i] = clean;
        // After blanks are removed, exactly eight hex digits must remain; a shorter number is not
        // padded.
        if (!ParseHex32(clean, &v[i])) return ConfirmationCheck::kBadFormat;
    }
    // Number 1 is the high half, so the order counts. "00000000" and "00002BC7" join to 11207,
    // which leaves 1234 modulo 9973 and passes; typing C8 at the end leaves 1235 and fails. As
    // 9973 is prime and larger than any digit, one wrong digit is always caught.
    uint64_t joined = static_cast<uint64_t>(v[0]) << 32 | v[1];
    return joined % kConfirmationModulus == kConfirmationRemainder ? ConfirmationCheck::kOk
                                                                   : ConfirmationCheck::kInconsistent;
}

// Reads the eight bytes as a big-endian number, whose value picks one of the multiples of the
// modulus.
void MakeConfirmationNumbers(const uint8_t random[8], std::string* n1, std::string* n2) {
    uint64_t r = 0;
    for (int i = 0; i < 8; ++i) r = r << 8 | random[i];
    // The largest multiple of the modulus that leaves room for the remainder.
    const uint64_t steps = (UINT64_MAX - kConfirmationRemainder) / kConfirmationModulus;
    // r % steps is at most steps - 1, so neither the product nor the added remainder can overflow
    // 64 bits. With r = 1 this gives 9973 + 1234 = 11207, that is "00000000" and "00002BC7".
    uint64_t joined = (r % steps) * kConfirmationModulus + kConfirmationRemainder;
    *n1 = Hex32(static_cast<uint32_t>(joined >> 32));
    *n2 = Hex32(static_cast<uint32_t>(joined));
}

// Hashes the numbers as text, so a lower-case digit or stray blank would change the code. Pass
// them in the form CheckConfirmationNumbers leaves on success.
std::string ConfirmationCode(const std::string& id, const std::string& n1, const std::string& n2) {
    std::string data(reinterpret_cast<const char*>(kConfirmationConstant), sizeof kConfirmationConstant);
    data += id + n1 + n2;
    uint8_t digest[crypto::kMd5Size];
    crypto::Md5(data.data(), data.size(), digest);
    std::string code;
    char b[4];
    // Uses half of the 16-byte digest, which gives 16 digits.
    for (int i = 0; i < 8; ++i) {
        std::snprintf(b, sizeof b, "%02X", digest[i]);
        code += b;
    }
    return code;
}

// ---- The request text ----

std::string IdentityBlock(const IdEntryFields& f) {
    std::string out;
    if (!IsBlank(f.address)) out += "Address:\r\n" + f.address + kCrLf;
    // With a fax the line stays open, giving "Phone: 1  Fax: 2"; without one it is closed here.
    if (!IsBlank(f.phone)) out += "Phone: " + f.phone + (IsBlank(f.fax) ? kCrLf : "  ");
    if (!IsBlank(f.fax)) out += "Fax: " + f.fax + kCrLf;
    if (!IsBlank(f.email)) out += "Email: " + f.email + kCrLf;
    if (!IsBlank(f.web)) out += "Web: " + f.web + kCrLf;
    return out;
}

// ParseIdRequest reads these keys in exactly this order. An empty multi-line field still yields
// one empty line, which reads back as an empty value. The confirmation code is written only for a
// CONFIRM, so a request with another action and a code in "$Conf: " does not match its rebuilt
// text.
std::string ServerBlock(IdAction action, const std::string& confirmationCode, const IdEntryFields& f) {
    const std::string lines[] = {
        "#Information for VMK ID Server#",
        std::string("$Action: ") + IdActionName(action),
        "$Conf: " + (action == IdAction::kConfirm ? confirmationCode : std::string()),
        "$Name: " + f.name,
        "$Address:",
        f.address,
        "$Tel: " + f.phone,
        "$Fax: " + f.fax,
        "$Email: " + f.email,
        "$Web: " + f.web,
        "$List of Signed Files:",
        f.signedFiles,
        "#Contact Information#",
        "$C_Name: " + f.contactName,
        "$C_Address:",
        f.contactAddress,
        "$C_Tel: " + f.contactPhone,
        "$C_Fax: " + f.contactFax,
        "$C_Email: " + f.contactEmail,
        "$Comments:",
        f.comments,
        kSubmittedBy,
    };
    std::string out;
    for (const std::string& line : lines) out += line + kCrLf;
    return out;
}

// Produces the exact bytes that are signed and later compared. Spacing such as "Name:" without a
// blank is part of the format. Nothing is cleaned here: fields must already be canonical, or
// IdRequestIsCovered will refuse the request.
std::string IdRequestSignedText(const IdRequestInput& in, const std::string& id, const uint32_t n[crypto::kModulusWords],
                                uint32_t t0, uint32_t t1, const std::string& verification) {
    const IdEntryFields& f = in.fields;
    std::string t;
    t += std::string(kHeadLine) + kCrLf;
    t += "Date: " + crypto::GmtText(in.now) + kCrLf;
    t += std::string("Submit to: ") + "Ostrevin Digital Notary" + kCrLf;
    t += "Email Address: " + in.notaryEmail + kCrLf;
    t += "Requested by: " + f.name + kCrLf;
    t += std::string("Please send certificate by Email to:") + kCrLf;
    t += f.contactEmail + kCrLf;
    t += std::string(kIdentityLine) + kCrLf;
    t += "Name:" + f.name + kCrLf;
    // The block ends its own lines, so the extra CR LF adds an empty line, even when no identity
    // field is filled in. The number of lines before the key part varies, which is why the parser
    // searches for the key line.
    t += IdentityBlock(f) + kCrLf;
    t += std::string(kKeyLine) + kCrLf;
    t += "ID=" + id + kCrLf;
    t += "Valid From: " + crypto::GmtText(t0) + kCrLf;
    t += "        To: " + crypto::GmtText(t1) + kCrLf;
    t += std::string("Public key:") + kCrLf;
    t += WordLines(n);
    // With the usual 17-character verification this line is 35 characters long, the length
    // ParseIdRequest insists on.
    t += Hex32(t0) + " " + Hex32(t1) + " " + verification + kCrLf;
    t += std::string(kExtraLine) + kCrLf;
    // The extra CR LF makes the empty line that the parser expects just before "Signed Above".
    t += ServerBlock(in.action, in.confirmationCode, f) + kCrLf;
    t += std::string(kSignedLine) + kCrLf;
    return t;
}

int BuildIdRequest(const crypto::KeyRecord& key, const IdRequestInput& in, std::string* text) {
    std::string t =
        IdRequestSignedText(in, crypto::SignatureId(key.n, key.t0, key.t1), key.n, key.t0, key.t1, "00000000 00000000");

    uint32_t signature[crypto::kModulusWords];
    // in.now also made the "Date: " line. Both must be the same time, because the server rebuilds
    // that line from the time in the signature. On failure *text is left untouched.
    if (crypto::SignText(key, t.c_str(), in.now, 0xFFFFFFFFu, signature) != 0) return -1;
    t += WordLines(signature);
    // No CR LF follows the end line; ParseIdRequest expects exactly five elements after the signed
    // part and would count a sixth.
    t += kEndLine;
    *text = std::move(t);
    return 0;
}

// ---- The POST body ----

int FormEncode(const std::string& text, std::string* output) {
    std::string out;
    out.reserve(text.size() * 3 < kFormEncodeLimit ? text.size() * 3 : kFormEncodeLimit);
    char b[4];
    for (unsigned char c : text) {
        // The c < 0x80 test keeps bytes that some locales class as letters from going out
        // unencoded. "A b" followed by CR becomes "A+b%0D".
        if (std::isalnum(c) && c < 0x80) {
            out += static_cast<char>(c);
        } else if (c == ' ') {
            out += '+';
        } else {
            std::snprintf(b, sizeof b, "%%%02X", c);
            out += b;
        }
        // Tested after each byte, so the buffer never grows more than a few bytes past the limit,
        // and *output is not written on failure.
        if (out.size() >= kFormEncodeLimit) return -1;
    }
    *output = std::move(out);
    return static_cast<int>(output->size());
}

bool BuildIdPostBody(IdAction action, const std::string& requestText, std::string* body) {
    std::string encoded;
    // The limit applies to the encoded text alone; the "Action=" prefix comes on top of it.
    if (FormEncode(requestText, &encoded) < 0) return false;
    *body = "Action=" + std::to_string(static_cast<int>(action)) + "&data=\r\n" + encoded;
    return true;
}

// ---- Reading a request ----

bool DecodeIdPostBody(const std::string& body, int* action, std::string* text, std::string* reason) {
    // "Action=" takes 7 characters and the action one digit, so "&data=" has to start at index 8.
    // This also guarantees that body[7] exists.
    size_t data = body.find("&data=");
    if (body.compare(0, 7, "Action=") != 0 || data != 8) {
        *reason = "the body is not \"Action=N&data=...\"";
        return false;
    }
    // This digit lies outside the signed text. ParseIdRequest takes its action from the signed
    // "$Action: " line instead.
    int a = HexDigit(static_cast<unsigned char>(body[7]));
    if (a < 0 || a > 3) {
        *reason = "unknown action number";
        return false;
    }
    *action = a;
    size_t i = data + 6;
    // BuildIdPostBody puts a literal CR LF before the encoded text. It is skipped here, as it
    // would otherwise end up in front of the header line; a body without it is accepted too.
    if (body.compare(i, 2, kCrLf) == 0) i += 2;
    std::string out;
    out.reserve(body.size() - i);
    for (; i < body.size(); ++i) {
        unsigned char c = static_cast<unsigned char>(body[i]);
        if (c == '+') {
            out += ' ';
        } else if (c == '%') {
            // The bounds test covers both digits, since lo is read only when hi was valid. An
            // escape cut short at the end of the body therefore fails instead of reading past it.
            int hi = i + 2 < body.size() ? HexDigit(static_cast<unsigned char>(body[i + 1])) : -1;
            int lo = hi >= 0 ? HexDigit(static_cast<unsigned char>(body[i + 2])) : -1;
            if (lo < 0) {
                *reason = "a broken %-escape in the data";
                return false;
            }
            out += static_cast<char>(hi << 4 | lo);
            i += 2;
        } else {
            out += static_cast<char>(c);
        }
    }
    *text = std::move(out);
    return true;
}

// Fields of *out are filled in as parsing goes on, so after a false return they may be partly set
// and must not be used.
bool ParseIdRequest(const std::string& text, ParsedIdRequest* out, std::string* reason) {
    auto fail = [reason](const char* why) {
        *reason = why;
        return false;
    };
    // The signed part ends with the last "Signed Above" line: only hex lines follow it.
    const std::string signedMark = std::string(kCrLf) + kSignedLine + kCrLf;
    // Searching from the back lets a copy of the marker line in a free-text field stay part of the
    // signed text.
    size_t signedAt = text.rfind(signedMark);
    if (text.compare(0, std::strlen(kHeadLine) + 2, std::string(kHeadLine) + kCrLf) != 0)
        return fail("the request does not start with its header line");
    if (signedAt == std::string::npos) return fail("no \"-----Signed Above-----\" line");
    out->signedText = text.substr(0, signedAt + signedMark.size());
    std::vector<std::string> tail = SplitLines(text.substr(out->signedText.size()));
    // Four signature lines and the end line, with nothing after it.
    if (tail.size() != 5 || !ParseWordLines(tail, 0, out->signature) || tail[4] != kEndLine)
        return fail("the signature lines are malformed");

    const std::vector<std::string> lines = SplitLines(out->signedText);
    // The key part: the first "Public Key information" line followed by a well-formed key.
    size_t k = 0;
    for (; k < lines.size(); ++k) {
        if (lines[k] == kKeyLine) break;
    }
    // Also catches a missing key line, where k equals lines.size(). From here k + 1 to k + 9 are
    // valid: the ID, two date lines, "Public key:", four lines of words and the validity line. The
    // two date lines are not read; the rebuild in IdRequestIsCovered compares them.
    if (k + 9 >= lines.size()) return fail("no public key part");
    if (!StartsWith(lines[k + 1], "ID=")) return fail("no \"ID=\" line");
    out->id = lines[k + 1].substr(3);
    if (lines[k + 4] != "Public key:" || !ParseWordLines(lines, k + 5, out->n)) return fail("the public key is malformed");
    const std::string& validity = lines[k + 9];
    if (validity.size() != 8 * 4 + 3 || !ParseHex32(validity.substr(0, 8), &out->t0) || validity[8] != ' ' ||
        !ParseHex32(validity.substr(9, 8), &out->t1))
        return fail("the validity line is malformed");
    // Two 8-digit words and two blanks take 18 characters; the other 17 are kept as text so that
    // the line can be rebuilt unchanged.
    out->verification = validity.substr(18);
    if (k + 10 >= lines.size() || lines[k + 10] != kExtraLine) return fail("no extra information part");
    if (lines.size() > 3 && StartsWith(lines[3], "Email Address: ")) out->notaryEmail = lines[3].substr(15);

    // The server block: its keys in their fixed order, multi-line values up to the next key.
    size_t at = k + 11;
    // Cannot wrap below zero, because the check of k + 10 above means there are at least 11 lines.
    const size_t end = lines.size() - 3;  // the blank line, "Signed Above", the empty rest
    // Takes one line with the given key and moves `at` on; a mismatch leaves `at` where it was. A
    // null `value` is for lines that carry only the key.
    auto line = [&](const char* prefix, std::string* value) {
        if (at >= end || !StartsWith(lines[at], prefix)) return false;
        if (value) *value = lines[at].substr(std::strlen(prefix));
        ++at;
        return true;
    };
    // Joins lines with CR LF and stops on the next key without consuming it, so a line() call for
    // that key must follow. False means the end came first.
    auto lines_until = [&](const char* next, std::string* value) {
        value->clear();
        for (bool first = true; at < end && !StartsWith(lines[at], next); ++at, first = false) {
            if (!first) *value += kCrLf;
            *value += lines[at];
        }
        return at < end;
    };
    IdEntryFields& f = out->fields;
    std::string action;
    // The calls share `at` and depend on || running them left to right and stopping at the first
    // failure, so their order is the format's order.
    if (!line("#Information for VMK ID Server#", nullptr) || !line("$Action: ", &action) ||
        !line("$Conf: ", &out->confirmationCode) || !line("$Name: ", &f.name) || !line("$Address:", nullptr) ||
        !lines_until("$Tel: ", &f.address) || !line("$Tel: ", &f.phone) || !line("$Fax: ", &f.fax) ||
        !line("$Email: ", &f.email) || !line("$Web: ", &f.web) || !line("$List of Signed Files:", nullptr) ||
        !lines_until("#Contact Information#", &f.signedFiles) || !line("#Contact Information#", nullptr) ||
        !line("$C_Name: ", &f.contactName) || !line("$C_Address:", nullptr) ||
        !lines_until("$C_Tel: ", &f.contactAddress) || !line("$C_Tel: ", &f.contactPhone) ||
        !line("$C_Fax: ", &f.contactFax) || !line("$C_Email: ", &f.contactEmail) || !line("$Comments:", nullptr))
        return fail("the server information is malformed");
    // Comments are free text: they run to the last "Submited by" line.
    size_t by = end;
    while (by > at && lines[by - 1] != kSubmittedBy) --by;
    if (by != end) return fail("the server information is malformed");
    f.comments.clear();
    for (size_t i = at; i + 1 < by; ++i) f.comments += (i > at ? kCrLf : "") + lines[i];
    if (lines[end] != "" || lines[end + 1] != kSignedLine) return fail("the server information is malformed");

    if (action == "ADD") {
        out->action = IdAction::kAdd;
    } else if (action == "CONFIRM") {
        out->action = IdAction::kConfirm;
    } else if (action == "REVOKE") {
        out->action = IdAction::kRevoke;
    } else if (action == "ERASE") {
        out->action = IdAction::kErase;
    } else {
        return fail("unknown action");
    }
    return true;
}

// Runs on what ParseIdRequest returned for the same text. It says nothing about whether the
// signature is valid, which the caller has to establish separately.
bool IdRequestIsCovered(const std::string& text, const ParsedIdRequest& r, uint32_t signedAt, std::string* reason) {
    for (size_t i = 0; i < text.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        // CR LF is the only control sequence let through; a lone CR, a lone LF or a tab is
        // refused. The loop covers the signature lines too, not just the signed part.
        const bool lineEnd = c == '\r' && i + 1 < text.size() && text[i + 1] == '\n';
        if (lineEnd) {
            ++i;
        } else if (c < 0x20 || c > 0x7E) {
            *reason = "the request holds a byte outside printable ASCII, which its signature does not cover";
            return false;
        }
    }
    // The rebuild below cannot catch this: a field with two blanks in a row would be laid out
    // again with both and match.
    if (!(CanonicalIdEntryFields(r.fields) == r.fields) || CanonicalIdField(r.notaryEmail) != r.notaryEmail) {
        *reason = "a field holds runs of blanks, blanks at a line's ends or empty lines, which its signature does not "
                  "tell apart";
        return false;
    }
    IdRequestInput in;
    in.action = r.action;
    in.confirmationCode = r.confirmationCode;
    in.fields = r.fields;
    in.notaryEmail = r.notaryEmail;
    in.now = signedAt;
    // Proves that the lines the parser skipped or read only once agree with the rest: the dates,
    // the public identity block and "Requested by" must all follow from the server block's fields
    // and the parsed key. For instance, an address in the identity block that differs from
    // "$Address:" fails here.
    if (IdRequestSignedText(in, r.id, r.n, r.t0, r.t1, r.verification) != r.signedText) {
        *reason = "the request's lines differ from the layout its fields and signature time make";
        return false;
    }
    return true;
}

}  // namespace kx::net
