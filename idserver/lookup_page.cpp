/*
 * Builds the lookup page as one string. The status decides first whether anything beyond the ID is
 * shown; then the erased and confirmed flags choose what the table says of the owner. Stored texts
 * pass through AppendEscaped, by way of Row for table cells and HtmlEscape for the ID, while
 * labels and markup are written as they are.
 */
#include "idserver/lookup_page.h"

#include "crypto/time_text.h"

namespace kx::idserver {
namespace {

// Appends `text` escaped for HTML; with `lines`, a line break becomes <br>
// and a carriage return is dropped.
void AppendEscaped(std::string& out, const std::string& text, bool lines) {
    size_t plain = 0;  // start of the run of bytes that need no escape
    for (size_t i = 0; i < text.size(); ++i) {
        // Null means the byte needs no change, whereas an empty string means it is dropped. With
        // `lines`, "\r\n" therefore becomes a single <br>.
        const char* with = nullptr;
        switch (text[i]) {
        case '&': with = "&amp;"; break;
        case '<': with = "&lt;"; break;
        case '>': with = "&gt;"; break;
        case '"': with = "&quot;"; break;
        case '\'': with = "&#39;"; break;
        case '\r': if (lines) with = ""; break;
        case '\n': if (lines) with = "<br>"; break;
        default: break;
        }
        if (!with) continue;
        // Copies the untouched run before this byte in one go: for "a<b" it adds "a" and then
        // "&lt;", and "b" follows after the loop.
        out.append(text, plain, i - plain).append(with);
        plain = i + 1;
    }
    out.append(text, plain, std::string::npos);
}

// A value that is empty or only white space gets no row. `label` is not escaped, so it has to be a
// fixed text and not stored data.
void Row(std::string& out, const char* label, const std::string& value) {
    if (value.find_first_not_of(" \t\r\n") == std::string::npos) return;
    out.append("<tr><th>").append(label).append("</th><td>");
    AppendEscaped(out, value, true);
    out += "</td></tr>\n";
}

}  // namespace

// Line breaks stay as they are. Both kinds of quotes are escaped, so the result also fits inside a
// quoted attribute.
std::string HtmlEscape(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    AppendEscaped(out, text, false);
    return out;
}

std::string LookupPage(const PublicEntry& e) {
    const std::string id = HtmlEscape(e.id);
    std::string out;
    out.reserve(2048);  // a whole page, so that it is built without growing
    out.append("<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><title>Signature ID ")
        .append(id)
        .append("</title></head>\n<body>\n<h1>Signature ID Server</h1>\n<p>Signature ID: <code>")
        .append(id)
        .append("</code></p>\n");
    // Pending and unknown entries get the same page, so a visitor cannot tell from it that an
    // addition is waiting.
    const bool shown = e.status == EntryStatus::kPublished || e.status == EntryStatus::kRevoked;
    if (!shown) {
        out += "<p id=\"status\">Status: unknown</p>\n<p>This Signature ID is not listed on this server.</p>\n";
        out += "</body></html>\n";
        return out;
    }
    if (e.status == EntryStatus::kRevoked) {
        out += "<p id=\"status\">Status: REVOKED on " + crypto::GmtText(static_cast<uint32_t>(e.revokedAt)) +
               "</p>\n<p>The owner has revoked this signature. Do not trust files signed with it.</p>\n";
    } else {
        out += "<p id=\"status\">Status: published</p>\n";
    }
    out += "<table>\n";
    // Tested before `confirmed`, so the erased notice wins even when both flags are set.
    if (e.erased) {
        out += "<tr><th>Owner</th><td>(erased at the owner's request)</td></tr>\n";
    } else if (e.confirmed) {
        // Stated by the key holder and signed; of these only the e-mail is checked.
        Row(out, "Owner (as stated)", e.name);
        Row(out, "Address (as stated)", e.address);
        Row(out, "Phone (as stated)", e.phone);
        Row(out, "Fax (as stated)", e.fax);
        // An address that has not answered its mail is left out altogether, not shown as stated.
        if (e.emailVerified) Row(out, "Email (verified)", e.email);
        Row(out, "Web (as stated)", e.web);
    } else {
        // Reached by an entry revoked without ever being confirmed; the stated fields are
        // withheld.
        out += "<tr><th>Owner</th><td>(never confirmed)</td></tr>\n";
    }
    Row(out, "Valid from", crypto::GmtText(e.t0));
    Row(out, "Valid to", crypto::GmtText(e.t1));
    // Zero means there is no publication time, and would otherwise print as a date in 1970.
    if (e.publishedAt) Row(out, "Published", crypto::GmtText(static_cast<uint32_t>(e.publishedAt)));
    out += "</table>\n</body></html>\n";
    return out;
}

}  // namespace kx::idserver
