/*
 * Runs one table of texts through VisibleText and VisibleLines, which turn characters that would
 * steer a display into readable marks. The first treats the text as a single line and escapes line
 * ends too; the second keeps line feeds and drops the CR of a CRLF pair, but still escapes a lone
 * CR.
 */
#include "platform/visible_text.h"

#include <gtest/gtest.h>

namespace kx::platform {
namespace {

TEST(VisibleText, EscapesEveryCharacterThatActsOnTheDisplay) {
    // In the last row only the byte 80 is escaped: the invalid sequence around it stays, but 80
    // alone falls in the C1 range.
    const struct {
        std::string in, line, lines;
    } cases[] = {
        {"plain name.txt", "plain name.txt", "plain name.txt"},
        {"caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80", "caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80",
         "caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80"},                       // UTF-8 text stays
        {"a\x1b[2Jb", "a^[[2Jb", "a^[[2Jb"},                                   // ESC
        {std::string("n\0u", 3) + "\x07\x08\x7f", "n^@u^G^H^?", "n^@u^G^H^?"},  // NUL, BEL, BS, DEL
        {"one\r\ntwo\nthree\rfour\t", "one^M^Jtwo^Jthree^Mfour^I", "one\ntwo\nthree^Mfour^I"},
        {"x\xc2\x9b" "31my", "x<U+009B>31my", "x<U+009B>31my"},               // C1 CSI in UTF-8
        {"x\x9b" "31my", "x<9B>31my", "x<9B>31my"},                             // a raw C1 byte
        {"txt.\xe2\x80\xae" "exe", "txt.<U+202E>exe", "txt.<U+202E>exe"},          // RIGHT-TO-LEFT OVERRIDE
        {"\xe2\x80\xaa\xe2\x81\xa6\xe2\x81\xa9", "<U+202A><U+2066><U+2069>", "<U+202A><U+2066><U+2069>"},
        {"\xe2\x80\x8f ok", "\xe2\x80\x8f ok", "\xe2\x80\x8f ok"},              // RLM reorders nothing
        {"bad \xc0\xaf \xed\xa0\x80 \xff", "bad \xc0\xaf \xed\xa0<80> \xff", "bad \xc0\xaf \xed\xa0<80> \xff"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.in);
        EXPECT_EQ(VisibleText(c.in), c.line);
        EXPECT_EQ(VisibleLines(c.in), c.lines);
    }
}

}  // namespace
}  // namespace kx::platform
