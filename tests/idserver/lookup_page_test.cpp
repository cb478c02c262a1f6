// The lookup page shows stored fields as text, never as markup: every HTML
// special character is escaped and a multi-line field keeps its lines.
#include "idserver/lookup_page.h"

#include <gtest/gtest.h>

namespace kx::idserver {
namespace {

TEST(LookupPage, FieldsAreEscapedAndKeepTheirLines) {
    PublicEntry e;
    e.id = "ABCDEFGHIJKLMNOPQRSTUVWXYZ234567";
    e.status = EntryStatus::kPublished;
    e.confirmed = true;
    e.t0 = 1700000000;
    e.t1 = 1800000000;
    struct Case {
        std::string PublicEntry::*field;
        std::string stored, shown;
    };
    const Case cases[] = {
        {&PublicEntry::name, "<script>x</script>", "<td>&lt;script&gt;x&lt;/script&gt;</td>"},
        {&PublicEntry::address, "1 \"Quay\" & Sons\r\nO'Town\n", "<td>1 &quot;Quay&quot; &amp; Sons<br>O&#39;Town<br></td>"},
        {&PublicEntry::phone, "555 0100", "<td>555 0100</td>"},
        {&PublicEntry::web, "&&", "<td>&amp;&amp;</td>"},
    };
    for (const Case& c : cases) e.*c.field = c.stored;
    const std::string page = LookupPage(e);
    for (const Case& c : cases) EXPECT_NE(page.find(c.shown), std::string::npos) << c.stored << "\n" << page;
    EXPECT_EQ(page.find('\r'), std::string::npos);
    EXPECT_EQ(HtmlEscape("a<\r\n>'"), "a&lt;\r\n&gt;&#39;");  // outside a field's cell, line breaks stay as they are
}

}  // namespace
}  // namespace kx::idserver
