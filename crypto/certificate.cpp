// Certificate texts: reading them out of a text file, parsing and checking
// them, the per-signature list file with its replacement rules, and issuing
// new ones. The parser walks forward from marker to marker; every number is
// read through ReadHex so there is one place that bounds untrusted input.
#include "crypto/certificate.h"

#include <cstring>
#include <ctime>
#include <memory>

#include "crypto/keyfile.h"
#include "crypto/signature.h"
#include "crypto/signature_id.h"
#include "crypto/stdio_file.h"
#include "crypto/time_text.h"
#include "platform/prompter.h"

namespace kx::crypto {
namespace {

// IssueCertificate writes these markers and ParseCertificate searches for them. Those up to
// kSignedAbove lie inside the signed span, so changing one makes existing certificates unreadable.
constexpr char kHeader[] = "-----Vellamark: Digital Certificate-----";
constexpr char kEndText[] = "-----End Certificate Text-----";
constexpr char kNotarized[] = "-----Public Key Notarized-----";
constexpr char kNotaryKey[] = "-----Notary Public Key-----";
constexpr char kSignedAbove[] = "-----Signed Above-----";
constexpr char kEnd[] = "-----End of Digital Certificate-----";
constexpr size_t kLineBuffer = 500;
constexpr size_t kMaxText = 9999;

// One piece of a line as a 500-character buffer reads it, its line end made CR LF.
bool ReadPiece(FILE* f, std::string* piece) {
    // fgets keeps one byte for the terminator, so a 1200-character line arrives as pieces of 499,
    // 499 and 202 characters, and the last alone carries the line end.
    char buf[kLineBuffer];
    if (!std::fgets(buf, sizeof buf, f)) return false;
    piece->assign(buf);
    // LF and CR LF both come out as CR LF. The signature covers these bytes, so a file whose line
    // ends were converted on the way still verifies.
    if (!piece->empty() && piece->back() == '\n') {
        piece->pop_back();
        if (!piece->empty() && piece->back() == '\r') piece->pop_back();
        *piece += "\r\n";
    }
    return true;
}

// A cursor over the certificate text.
struct Cursor {
    // A reference, so the text must outlive the cursor.
    const std::string& s;
    size_t at = 0;

    // Stops at the start of the marker, not behind it; a failed search leaves the position
    // unchanged.
    bool Find(const char* marker) {
        size_t p = s.find(marker, at);
        if (p == std::string::npos) return false;
        at = p;
        return true;
    }
    // Past the next line feed; false when there is none.
    bool NextLine() {
        size_t p = s.find('\n', at);
        if (p == std::string::npos) return false;
        at = p + 1;
        return true;
    }
    // The rest of the current line after `skip` characters, line end removed.
    std::string RestOfLine(size_t skip) {
        // The caller must have checked that `skip` characters follow, as Find does for a marker of
        // that length. The cursor ends on the line end, so NextLine is still needed to leave the
        // line.
        size_t b = at + skip;
        size_t e = s.find_first_of("\r\n", b);
        if (e == std::string::npos) e = s.size();
        at = e;
        return s.substr(b, e - b);
    }
    void SkipBlanks(bool newlines) {
        while (at < s.size() && (s[at] == ' ' || s[at] == '\t' || (newlines && (s[at] == '\r' || s[at] == '\n'))))
            ++at;
    }
    // One hexadecimal number of 1 to 8 digits, after optional blanks.
    bool ReadHex(uint32_t* v, bool skip_newlines) {
        SkipBlanks(skip_newlines);
        uint32_t value = 0;
        int digits = 0;
        for (; at < s.size(); ++at, ++digits) {
            char c = s[at];
            int d = c >= '0' && c <= '9' ? c - '0' : c >= 'A' && c <= 'F' ? c - 'A' + 10
                  : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
            if (d < 0) break;
            // A ninth digit is refused rather than shifting the first one out of the 32 bits. "1F"
            // gives 1, then 1 << 4 | 15 = 31.
            if (digits == 8) return false;
            value = value << 4 | static_cast<uint32_t>(d);
        }
        *v = value;
        return digits > 0;
    }
    // 32 words, eight to a line: each followed by a space, the 8th by a line end.
    bool ReadWords(std::array<uint32_t, 32>* words) {
        // Line ends are not skipped between words, so a row with fewer than eight fails instead of
        // borrowing from the next row. The separating space is tested here and skipped by the next
        // ReadHex.
        for (int i = 0; i < 32; ++i) {
            if (!ReadHex(&(*words)[i], false)) return false;
            if (i % 8 == 7) {
                if (!NextLine()) return false;
            } else if (at >= s.size() || s[at] != ' ') {
                return false;
            }
        }
        return true;
    }
};

// Writes the layout ReadWords expects, four rows of eight; `words` must point to 32 values.
void AppendWords(std::string* out, const uint32_t* words) {
    char buf[16];
    for (int i = 0; i < 32; ++i) {
        std::snprintf(buf, sizeof buf, i % 8 == 7 ? "%08X\r\n" : "%08X ", words[i]);
        *out += buf;
    }
}

// Line ends of a user's statement made CR LF, ending in one.
std::string StatementLines(const std::string& statement) {
    // "a\nb" becomes "a\r\nb\r\n". CR LF counts as one line end, a lone CR as one too, and an
    // empty statement becomes a single empty line.
    std::string out;
    for (size_t i = 0; i < statement.size(); ++i) {
        char c = statement[i];
        if (c == '\r' || c == '\n') {
            out += "\r\n";
            if (c == '\r' && i + 1 < statement.size() && statement[i + 1] == '\n') ++i;
        } else {
            out += c;
        }
    }
    if (out.size() < 2 || out.compare(out.size() - 2, 2, "\r\n") != 0) out += "\r\n";
    return out;
}

// The search resumes behind the inserted text, so a placeholder inside a replacement is not
// expanded by the same call. `from` must not be empty, or the loop would not end.
void ReplaceAll(std::string* s, const std::string& from, const std::string& to) {
    for (size_t p = s->find(from); p != std::string::npos; p = s->find(from, p + to.size()))
        s->replace(p, from.size(), to);
}

}  // namespace

// Drops what precedes the header and stops after the piece that completes the end marker. The file
// position is then right for the next call, which is how the list functions step through a file.
int ReadCertificateText(FILE* file, std::string* text) {
    text->clear();
    std::string piece;
    for (;;) {
        if (!ReadPiece(file, &piece)) return std::ferror(file) ? kCertTextReadError : kCertTextNoMore;
        size_t p = piece.find(kHeader);
        if (p != std::string::npos) {
            *text = piece.substr(p);
            break;
        }
    }
    for (;;) {
        if (text->size() > kMaxText) return kCertTextTooLong;
        // Searches all the text gathered so far, so an end marker split between two pieces is
        // still found.
        if (text->find(kEnd) != std::string::npos) return kCertTextFound;
        if (!ReadPiece(file, &piece)) return std::ferror(file) ? kCertTextReadError : kCertTextUnterminated;
        *text += piece;
    }
}

// Reads the fields in the order IssueCertificate writes them, then checks the signature over the
// text it has passed. On an error *cert keeps the fields read up to that point, so callers must
// test the result before using it.
int ParseCertificate(const std::string& text, uint32_t now, Certificate* cert) {
    *cert = Certificate{};
    cert->text = text;
    Cursor c{text};
    if (!c.Find(kHeader)) return kCertNoHeader;
    // The signed span runs from the header through the kSignedAbove line; the signature words
    // after it are not part of it.
    size_t signed_start = c.at;
    c.at += std::strlen(kHeader);
    // "V.1.0" gives 1, another "V." suffix gives -1 and is parsed with the version 1 layout, and
    // no "V." gives 0.
    if (text.compare(c.at, 2, "V.") != 0) cert->version = 0;
    else cert->version = text.compare(c.at, 5, "V.1.0") == 0 ? 1 : -1;
    if (!c.NextLine()) return kCertNoLineEnd;

    if (!c.Find("Issued by:")) return kCertNoIssuer;
    // 10 is the length of "Issued by:" and of "Issued to:".
    cert->issuer_name = c.RestOfLine(10);
    if (!c.Find("Issued to:")) return kCertNoIssuer;
    cert->subject_name = c.RestOfLine(10);
    if (!c.NextLine()) return kCertNoLineEnd;
    size_t statement_start = c.at;
    // Version 0 has no end marker for the statement, which there runs up to the key block.
    if (!c.Find(cert->version == 0 ? kNotarized : kEndText)) return kCertNoMarker;
    cert->statement = text.substr(statement_start, c.at - statement_start);

    if (!c.Find(kNotarized)) return kCertNoMarker;
    if (!c.NextLine()) return kCertNoLineEnd;
    if (!c.ReadWords(&cert->certified_n)) return kCertBadNumber;
    if (!c.ReadHex(&cert->certified_t0, true) || !c.ReadHex(&cert->certified_t1, true)) return kCertBadNumber;
    // Version 0 carries no period of its own and takes over that of the certified key.
    if (cert->version == 0) {
        cert->valid_from = cert->certified_t0;
        cert->valid_to = cert->certified_t1;
    } else if (!c.ReadHex(&cert->valid_from, true) || !c.ReadHex(&cert->valid_to, true)) {
        return kCertBadNumber;
    }

    if (!c.Find(kNotaryKey)) return kCertNoMarker;
    if (!c.NextLine()) return kCertNoLineEnd;
    if (!c.ReadWords(&cert->notary_n)) return kCertBadNumber;
    if (!c.ReadHex(&cert->notary_t0, true) || !c.ReadHex(&cert->notary_t1, true)) return kCertBadNumber;

    if (!c.Find(kSignedAbove)) return kCertNoMarker;
    if (!c.NextLine()) return kCertNoLineEnd;
    std::string signed_text = text.substr(signed_start, c.at - signed_start);
    std::array<uint32_t, 32> signature{};
    if (!c.ReadWords(&signature)) return kCertBadSignatureWord;

    // Both IDs are computed from the numbers just read, not taken from the text.
    cert->certified_id = SignatureId(cert->certified_n.data(), cert->certified_t0, cert->certified_t1);
    cert->notary_id = SignatureId(cert->notary_n.data(), cert->notary_t0, cert->notary_t1);
    // Both limits are inclusive: at now == valid_to the certificate is still current. The status
    // does not affect the return value, so a caller who cares about the certificate's own period
    // must look at it.
    cert->validity_status = now > cert->valid_to ? 1 : now < cert->valid_from ? 2 : 0;

    uint32_t a = 0, b = 0;
    int r = VerifyText(cert->notary_n.data(), cert->notary_t0, cert->notary_t1, signature.data(),
                       signed_text.c_str(), &a, &b);
    if (r < 0) return kCertBadSignature;
    // Copied after the check, so both stay 0 when the signature fails.
    cert->issue_date = a;
    cert->serial = b;
    // The notary key's validity at `now`, the same moment the certificate's own is judged at.
    r = CheckValidity(cert->notary_t0, cert->notary_t1, now);
    return r == 1 ? kCertNotaryExpired : r == 2 ? kCertNotaryNotYetValid : kCertValid;
}

std::string ExpandStatement(const Certificate& cert) {
    // Works on a copy, so the certificate keeps the statement as signed.
    std::string s = cert.statement;
    ReplaceAll(&s, "<SERIALNUM>", std::to_string(cert.serial));
    ReplaceAll(&s, "<ISSUEDATE>", GmtText(cert.issue_date));
    ReplaceAll(&s, "<SIGNATUREID>", cert.certified_id);
    ReplaceAll(&s, "<VALIDFROM>", GmtText(cert.certified_t0));
    ReplaceAll(&s, "<VALIDTO>", GmtText(cert.certified_t1));
    return s;
}

std::string CertificateListPath(const std::string& sig_folder, const std::string& id) {
    return SignatureFilePath(sig_folder, id, ".cel");
}

// Copies the old list entry by entry into a new one, settling conflicts with the user on the way.
// Each early return inside the loop comes before the write and so leaves the file as it was.
int AddCertificateToList(const std::string& list_path, const std::string& text, uint32_t now) {
    using platform::PromptAnswer;
    Certificate fresh;
    if (!CertificateParsed(ParseCertificate(text, now, &fresh))) {
        platform::Ask("Certificate is not valid. Cannot add invalid digital certificate to signature",
                         "Invalid Digital Certificate", platform::PromptButtons::Ok, platform::PromptIcon::Error);
        return kCertAddInvalid;
    }
    File list(std::fopen(list_path.c_str(), "rb"));
    if (!list) {
        if (!WriteFileAtomically(list_path, text)) return kCertListWriteFailed;
        return kCertAdded;
    }

    // The new list is built in memory and replaces the old file only once complete.
    std::string out;
    // Set once the new text has taken the place of an old one from the same notary. A further
    // match is then dropped without adding the text again, and the final append happens only if
    // nothing was replaced.
    bool placed = false;
    for (;;) {
        std::string old_text;
        int r = ReadCertificateText(list.get(), &old_text);
        if (r == kCertTextNoMore) break;
        if (r != kCertTextFound) return kCertListReadFailed;
        Certificate old;
        if (!CertificateParsed(ParseCertificate(old_text, now, &old))) {
            PromptAnswer a = platform::Ask(
                "An INVALID digital certificate has been found the certificate file. Do you want to remove it?",
                "Remove Invalid Certificate?", platform::PromptButtons::YesNoCancel, platform::PromptIcon::Question,
                platform::PromptAnswer::Cancel);
            if (a == PromptAnswer::Cancel) return kCertAddCancelled;
            // Skipping the append is what removes the entry.
            if (a == PromptAnswer::Yes) continue;
            out += old_text;
            continue;
        }
        // A list belongs to one signature, so a differing ID means the wrong file was named.
        if (old.certified_id != fresh.certified_id) return kCertListForOtherSignature;
        if (old.notary_id == fresh.notary_id) {
            std::string q = "Your signature: " + fresh.certified_id + "\n" +
                "is already certified by the SAME certification authority:\n" +
                "  " + old.issuer_name + "\n" + "  (Signed by: " + old.notary_id + ".)\n" +
                "  (Serial No: " + std::to_string(old.serial) + "   On date: " + GmtText(old.issue_date) + ")\n" +
                "Do you want to replace the old certificate with the new one?:\n" +
                "  (Serial No: " + std::to_string(fresh.serial) + "   On date: " + GmtText(fresh.issue_date) + ")\n";
            // Any answer but Yes abandons the whole new list, including removals agreed to earlier
            // in the loop.
            if (platform::Ask(q, "Replacing Certificate?", platform::PromptButtons::YesNo, platform::PromptIcon::Question,
                              PromptAnswer::No) != PromptAnswer::Yes)
                return kCertKeptOld;
            if (!placed) out += text;
            placed = true;
            continue;
        }
        out += old_text;
    }
    if (!placed) out += text;
    // Closes the old file before it is replaced.
    list.reset();
    return WriteFileAtomically(list_path, out) ? kCertAdded : kCertListWriteFailed;
}

bool LoadCertificateList(const std::string& sig_folder, const std::string& id, uint32_t now,
                         std::vector<Certificate>* certs) {
    // On a false return *certs may still hold the entries read before the failure.
    certs->clear();
    File list(std::fopen(CertificateListPath(sig_folder, id).c_str(), "rb"));
    if (!list) return false;
    for (;;) {
        std::string text;
        int r = ReadCertificateText(list.get(), &text);
        if (r == 1) break;
        if (r != 0) return false;
        Certificate cert;
        // A certificate whose notary key is expired or not yet valid still counts as parsed and is
        // loaded.
        if (!CertificateParsed(ParseCertificate(text, now, &cert))) return false;
        certs->push_back(std::move(cert));
    }
    return !certs->empty();
}

// Builds the text in the order ParseCertificate walks it. *text is assigned at the very end, so a
// failed signing leaves it untouched.
bool IssueCertificate(const CertificateRequest& req, const KeyRecord& notary, std::string* text) {
    std::string t = std::string(kHeader) + "V.1.0\r\n";
    t += "Issued by:" + req.issuer_name + "\r\n";
    t += "Issued to:" + req.subject_name + "\r\n";
    t += StatementLines(req.statement);
    t += std::string(kEndText) + "\r\n" + kNotarized + "\r\n";
    AppendWords(&t, req.certified_n.data());
    char buf[64];
    std::snprintf(buf, sizeof buf, "%08X %08X %08X %08X\r\n", req.certified_t0, req.certified_t1,
                  req.valid_from, req.valid_to);
    t += buf;
    t += std::string(kNotaryKey) + "\r\n";
    AppendWords(&t, notary.n);
    std::snprintf(buf, sizeof buf, "%08X %08X\r\n", notary.t0, notary.t1);
    t += buf;
    t += std::string(kSignedAbove) + "\r\n";
    uint32_t signature[32];
    // Signs everything from the header through the kSignedAbove line, the same span the parser
    // cuts out; a line added before this call must also be one the parser can pass.
    if (SignText(notary, t.c_str(), req.issue_date, req.serial, signature) != 0) return false;
    AppendWords(&t, signature);
    t += std::string(kEnd) + "\r\n";
    *text = std::move(t);
    return true;
}

}  // namespace kx::crypto
