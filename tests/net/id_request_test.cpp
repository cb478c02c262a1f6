/*
 * Fixes the text of a certificate request byte for byte and takes it along its whole way: built
 * from entry fields and a key, signed, wrapped in a form body, decoded, parsed and checked for
 * coverage. The request tests share one key and one fixed time, so all but the signature can be
 * computed in advance; the signature is read back with the parser and then verified. Separate
 * tests cover the form encoding with its length limit and the confirmation numbers.
 */
#include "net/id_request.h"

#include <gtest/gtest.h>

#include <cstring>

#include "crypto/keys_testutil.h"
#include "crypto/signature.h"
#include "crypto/signature_id.h"

namespace kx::net {
namespace {

constexpr uint32_t kT0 = 978307200;   // Jan 01, 2001 00:00:00 GMT
// Above 2147483647, the signed 32-bit limit, so these times have to stay unsigned.
constexpr uint32_t kT1 = 4102444800;  // Jan 01, 2100 00:00:00 GMT
constexpr uint32_t kNow = 1782303123;  // Jun 24, 2026 12:12:03 GMT

// Made on first use and kept, because the builder and the expected texts must see the same key; a
// new one for each call would change the ID and the modulus.
const crypto::KeyRecord& Key() {
    static const crypto::KeyRecord key = test::NewKey(kT0, kT1);
    return key;
}

// Writes four lines of eight words, each word as eight upper-case hex digits: index 6 is followed
// by a space, index 7 by a line break. The array must hold 32 words, as modulus and signature do.
std::string Words(const uint32_t* w) {
    std::string out;
    char b[12];
    for (int i = 0; i < 32; ++i) {
        std::snprintf(b, sizeof b, "%08X", w[i]);
        out += b;
        out += i % 8 == 7 ? "\r\n" : " ";
    }
    return out;
}

// The odd values each test a rule: the empty fax and the web of three blanks vanish from the
// identity block but keep their $ lines, and the comment's indent and & must survive the trip.
IdEntryFields Fields() {
    IdEntryFields f;
    f.name = "Ann Example";
    f.address = "1 Quay St\r\nHarbour Town";
    f.phone = "+1 555 0100";
    f.fax = "";
    f.email = "ann@example.org";
    f.web = "   ";
    f.signedFiles = "http://example.org/a.zip";
    f.contactName = "Ann";
    f.contactEmail = "ann.contact@example.org";
    f.contactPhone = "";
    f.contactFax = "+1 555 0199";
    f.contactAddress = "";
    f.comments = "first line\r\n  second & last";
    return f;
}

TEST(IdRequest, TextIsByteForByteTheFormat) {
    IdRequestInput in;
    in.fields = Fields();
    in.notaryEmail = "notary@example.org";
    in.now = kNow;
    std::string text;
    ASSERT_EQ(BuildIdRequest(Key(), in, &text), 0);

    const std::string id = crypto::SignatureId(Key().n, kT0, kT1);
    // The line after the modulus starts with the two validity times as hex words: 978307200 is
    // 3A4FC880 and 4102444800 is F4865700. The notarized block leaves blank fields out, while the
    // ID server block keeps the label of an empty field; an empty contact address gives an empty
    // line.
    const std::string signedPart =
        "-----Vellamark: Request for Digital Certificate-----\r\n"
        "Date: Jun 24, 2026 12:12:03 GMT\r\n"
        "Submit to: Ostrevin Digital Notary\r\n"
        "Email Address: notary@example.org\r\n"
        "Requested by: Ann Example\r\n"
        "Please send certificate by Email to:\r\n"
        "ann.contact@example.org\r\n"
        "-----Identity information to be notarized-----\r\n"
        "Name:Ann Example\r\n"
        "Address:\r\n1 Quay St\r\nHarbour Town\r\n"
        "Phone: +1 555 0100\r\n"  // no fax: the phone ends its line
        "Email: ann@example.org\r\n"
        "\r\n"  // the blank web line is left out
        "-----Public Key information-----\r\n"
        "ID=" + id + "\r\n"
        "Valid From: Jan 01, 2001 00:00:00 GMT\r\n"
        "        To: Jan 01, 2100 00:00:00 GMT\r\n"
        "Public key:\r\n" +
        Words(Key().n) +
        "3A4FC880 F4865700 00000000 00000000\r\n"  // zeros, never bytes of the pass phrase
        "-----Extra information NOT to include in certificate-----\r\n"
        "#Information for VMK ID Server#\r\n"
        "$Action: ADD\r\n"
        "$Conf: \r\n"
        "$Name: Ann Example\r\n"
        "$Address:\r\n1 Quay St\r\nHarbour Town\r\n"
        "$Tel: +1 555 0100\r\n"
        "$Fax: \r\n"
        "$Email: ann@example.org\r\n"
        "$Web:    \r\n"
        "$List of Signed Files:\r\nhttp://example.org/a.zip\r\n"
        "#Contact Information#\r\n"
        "$C_Name: Ann\r\n"
        "$C_Address:\r\n\r\n"
        "$C_Tel: \r\n"
        "$C_Fax: +1 555 0199\r\n"
        "$C_Email: ann.contact@example.org\r\n"
        "$Comments:\r\nfirst line\r\n  second & last\r\n"
        "$C_Submited by: Kestrix 1.0\r\n"
        "\r\n"
        "-----Signed Above-----\r\n";
    ASSERT_EQ(text.substr(0, signedPart.size()), signedPart);

    // Four signature lines and the end line; the signature is the text signature of the part above.
    ParsedIdRequest parsed;
    std::string reason;
    ASSERT_TRUE(ParseIdRequest(text, &parsed, &reason)) << reason;
    // Rebuilding the whole text around the parsed signature shows that nothing else stands between
    // the parts and that no line break follows the end line.
    EXPECT_EQ(text, signedPart + Words(parsed.signature) + "-----End of Request for Digital Certificate-----");
    uint32_t a = 0, b = 0;
    EXPECT_EQ(crypto::VerifyText(Key().n, kT0, kT1, parsed.signature, signedPart.c_str(), &a, &b), 0);
    EXPECT_EQ(a, kNow);
    EXPECT_EQ(b, 0xFFFFFFFFu);

    // What the server reads back.
    EXPECT_EQ(parsed.id, id);
    EXPECT_EQ(parsed.t0, kT0);
    EXPECT_EQ(parsed.t1, kT1);
    EXPECT_EQ(std::vector<uint32_t>(parsed.n, parsed.n + 32), std::vector<uint32_t>(Key().n, Key().n + 32));
    EXPECT_EQ(parsed.action, IdAction::kAdd);
    EXPECT_EQ(parsed.fields.address, in.fields.address);
    EXPECT_EQ(parsed.fields.contactFax, in.fields.contactFax);
    EXPECT_EQ(parsed.fields.contactAddress, "");
    EXPECT_EQ(parsed.fields.comments, in.fields.comments);
    EXPECT_EQ(parsed.fields.signedFiles, in.fields.signedFiles);
}

TEST(IdRequest, IdentityBlockLeavesBlankFieldsOut) {
    // Two blanks part phone and fax when both are there, and either one alone ends the line
    // itself. A phone of blank and tab counts as empty, so the last row gives no text at all.
    const struct {
        const char *phone, *fax, *expected;
    } cases[] = {
        {"1", "2", "Phone: 1  Fax: 2\r\n"},
        {"1", "", "Phone: 1\r\n"},
        {"", "2", "Fax: 2\r\n"},
        {" \t", "", ""},
    };
    for (const auto& c : cases) {
        IdEntryFields f;
        f.phone = c.phone;
        f.fax = c.fax;
        EXPECT_EQ(IdentityBlock(f), c.expected) << c.phone << "/" << c.fax;
    }
    IdEntryFields all;
    all.address = "A";
    all.email = "e";
    all.web = "w";
    EXPECT_EQ(IdentityBlock(all), "Address:\r\nA\r\nEmail: e\r\nWeb: w\r\n");
}

TEST(IdRequest, ConfirmCarriesTheCodeAndRoundTripsThroughThePostBody) {
    IdRequestInput in;
    in.action = IdAction::kConfirm;
    in.confirmationCode = ConfirmationCode("ID", "0000ABCD", "12345678");
    in.fields = Fields();
    in.now = kNow;
    std::string text, body, decoded, reason;
    ASSERT_EQ(BuildIdRequest(Key(), in, &text), 0);
    EXPECT_NE(text.find("\r\n$Action: CONFIRM\r\n$Conf: " + in.confirmationCode + "\r\n"), std::string::npos);
    ASSERT_TRUE(BuildIdPostBody(in.action, text, &body));
    // The line break after data= belongs to the form, not to the request, so the decoder has to
    // drop it for decoded to equal text.
    EXPECT_EQ(body.substr(0, 16), "Action=1&data=\r\n");
    int action = -1;
    ASSERT_TRUE(DecodeIdPostBody(body, &action, &decoded, &reason)) << reason;
    EXPECT_EQ(action, 1);
    EXPECT_EQ(decoded, text);
    ParsedIdRequest parsed;
    ASSERT_TRUE(ParseIdRequest(decoded, &parsed, &reason)) << reason;
    EXPECT_EQ(parsed.action, IdAction::kConfirm);
    EXPECT_EQ(parsed.confirmationCode, in.confirmationCode);
}

TEST(IdRequest, MalformedTextsAreRefusedWithAReason) {
    IdRequestInput in;
    in.fields = Fields();
    in.now = kNow;
    std::string text;
    ASSERT_EQ(BuildIdRequest(Key(), in, &text), 0);
    auto replaced = [&](const std::string& from, const std::string& to) {
        std::string t = text;
        // The text sought has to occur: find would otherwise give npos and replace would throw.
        // Only the first match changes.
        t.replace(t.find(from), from.size(), to);
        return t;
    };
    // Every entry starts from nothing or from a valid request with one spot damaged. The damage to
    // the zero words leaves their line one word short and the last word with seven digits; the
    // final entry loses the first hyphen.
    const std::string broken[] = {
        "",
        text.substr(0, text.size() - 10),
        replaced("Public key:", "Public kez:"),
        replaced("$Action: ADD", "$Action: DROP"),
        replaced("#Contact Information#", "#Contact#"),
        replaced(" 00000000 00000000", " 0000000"),
        text.substr(1),
    };
    for (const std::string& t : broken) {
        ParsedIdRequest parsed;
        std::string reason;
        EXPECT_FALSE(ParseIdRequest(t, &parsed, &reason));
        EXPECT_FALSE(reason.empty());
    }
    int action;
    std::string out, reason;
    // In turn: an empty body, an unknown action, a wrong field name, an escape cut after one digit
    // and an action of two digits.
    for (const char* body : {"", "Action=4&data=x", "Action=0&dat=x", "Action=0&data=%4", "Action=01&data=x"})
        EXPECT_FALSE(DecodeIdPostBody(body, &action, &out, &reason)) << body;
}

TEST(FormEncode, EncodesEveryByteButLettersAndDigits) {
    std::string out;
    // Four letters and digits stay, the blank becomes one plus sign and the other nine bytes take
    // three characters each: 4 + 1 + 27 = 32.
    EXPECT_EQ(FormEncode("Az09 -_.~\r\n%+\xe9", &out), 32);
    EXPECT_EQ(out, "Az09+%2D%5F%2E%7E%0D%0A%25%2B%E9");
    EXPECT_EQ(FormEncode("", &out), 0);
    // The encoded text must stay below 20000 characters.
    EXPECT_EQ(FormEncode(std::string(19999, 'a'), &out), 19999);
    EXPECT_EQ(FormEncode(std::string(20000, 'a'), &out), -1);
    // The limit counts encoded characters, not input bytes: 6666 hyphens make 19998 and the letter
    // 19999, while 6667 hyphens make 20001.
    EXPECT_EQ(FormEncode(std::string(6666, '-') + "a", &out), 19999);
    EXPECT_EQ(FormEncode(std::string(6667, '-'), &out), -1);
}

TEST(ConfirmationNumbers, FormatAndConsistencyAreChecked) {
    const struct {
        const char *n1, *n2;
        ConfirmationCheck result;
    } cases[] = {
        {"1234567", "00000000", ConfirmationCheck::kBadFormat},   // 7 digits
        {"1234567G", "00000000", ConfirmationCheck::kBadFormat},  // not hexadecimal
        {"", "", ConfirmationCheck::kBadFormat},
        {"00000000", "00000000", ConfirmationCheck::kInconsistent},
    };
    for (const auto& c : cases) {
        // Copies, because the check rewrites its arguments to the canonical form, which the loop
        // below tests.
        std::string n1 = c.n1, n2 = c.n2;
        EXPECT_EQ(CheckConfirmationNumbers(n1, n2), c.result) << c.n1 << " " << c.n2;
    }
    // What the server makes always passes; a changed digit almost never does.
    for (int seed = 0; seed < 200; ++seed) {
        uint8_t r[8];
        // A fixed pattern, so a failure can be repeated. The cast wraps at 256: seed 0 starts 240,
        // 101, 202, 47.
        for (int i = 0; i < 8; ++i) r[i] = static_cast<uint8_t>(seed * 37 + i * 101 + (i == 0 ? 0xF0 : 0));
        std::string n1, n2;
        MakeConfirmationNumbers(r, &n1, &n2);
        // Imitates careless typing: 12345678 would become a blank, 1234, a blank, 5678 and a tab,
        // and the second number goes to lower case. The check must accept both and give back the
        // exact originals.
        std::string typed1 = " " + n1.substr(0, 4) + " " + n1.substr(4) + "\t", typed2 = n2;
        for (char& c : typed2) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        ASSERT_EQ(CheckConfirmationNumbers(typed1, typed2), ConfirmationCheck::kOk) << n1 << " " << n2;
        EXPECT_EQ(typed1, n1);
        EXPECT_EQ(typed2, n2);
        std::string slip = n2;
        slip[7] = slip[7] == '0' ? '1' : '0';
        EXPECT_EQ(CheckConfirmationNumbers(n1, slip), ConfirmationCheck::kInconsistent);
    }
    EXPECT_EQ(ConfirmationCode("ID", "00000001", "00000002").size(), 16u);
    EXPECT_NE(ConfirmationCode("ID", "00000001", "00000002"), ConfirmationCode("ID", "00000002", "00000001"));
}

TEST(IdRequest, OnlyTheCanonicalLayoutCountsAsCovered) {
    EXPECT_EQ(CanonicalIdField("  Ann \t  Example  "), "Ann Example");
    // Blanks at line ends go, runs inside shrink to one, empty lines vanish, a bare line feed
    // becomes CR LF, and no break is left at the end.
    EXPECT_EQ(CanonicalIdField(" 1 Quay  St \r\n\r\n\n Harbour Town\r\n"), "1 Quay St\r\nHarbour Town");
    EXPECT_EQ(CanonicalIdField(" \r\n "), "");

    IdEntryFields typed = Fields();
    EXPECT_EQ(IdFieldOutsideAscii(typed), nullptr);
    typed.phone = "555\r\n0100";
    EXPECT_STREQ(IdFieldOutsideAscii(typed), "phone");  // a line break only where lines are allowed
    typed = Fields();
    // The literal is split because the e would otherwise be read as another digit of the hex
    // escape.
    typed.contactAddress = "Stra\xc3\x9f" "e 1";
    EXPECT_STREQ(IdFieldOutsideAscii(typed), "contact address");

    // The request built from canonical fields is covered; any change the
    // text signature cannot see is not, though the signature still verifies.
    IdRequestInput in;
    in.fields = CanonicalIdEntryFields(Fields());
    in.notaryEmail = "notary@example.org";
    in.now = kNow;
    std::string text, reason;
    ASSERT_EQ(BuildIdRequest(Key(), in, &text), 0);
    ParsedIdRequest parsed;
    ASSERT_TRUE(ParseIdRequest(text, &parsed, &reason)) << reason;
    EXPECT_TRUE(IdRequestIsCovered(text, parsed, kNow, &reason)) << reason;
    EXPECT_FALSE(IdRequestIsCovered(text, parsed, kNow + 1, &reason)) << "the Date line is the signature's time";
    const struct {
        const char *from, *to;
    } changes[] = {
        {"$Name: Ann Example", "$Name: Ann  Example"},
        {"$Name: Ann Example", "$Name: Ann\xe9 Example"},
        {"$Name: Ann Example", "$Name: Ann\tExample"},
        {"Name:Ann Example\r\n", "Name:Ann\r\nExample\r\n"},
        {"$Address:\r\n1 Quay", "$Address: 1 Quay"},
        {"Phone: +1 555 0100\r\n", "Phone: +1 555 0100 \r\n"},
        {"$Comments:\r\nfirst line", "$Comments:\r\n\r\nfirst line"},
    };
    for (const auto& c : changes) {
        std::string changed = text;
        changed.replace(changed.find(c.from), std::strlen(c.from), c.to);
        ParsedIdRequest p;
        if (!ParseIdRequest(changed, &p, &reason)) continue;  // refused anyway
        // A variant that still parses must also still verify, although its text differs from what
        // was signed. A valid signature alone therefore does not pin down the exact text, and
        // IdRequestIsCovered has to turn the variant down.
        EXPECT_GE(crypto::VerifyText(Key().n, kT0, kT1, p.signature, p.signedText.c_str(), nullptr, nullptr), 0)
            << c.to;
        EXPECT_FALSE(IdRequestIsCovered(changed, p, kNow, &reason)) << c.to;
    }
}

}  // namespace
}  // namespace kx::net
