#include <gtest/gtest.h>

#include "app/shell/list_syntax.h"
#include "app/shell/setting_lists.h"

namespace kx::app {
namespace {

using V = std::vector<std::string>;

TEST(ItemList, ParsesItemsEndedByNewlineWithinTheLimit) {
    struct Case {
        std::string text;
        V items;
    } cases[] = {
        {"a\nb\n", {"a", "b"}},
        {"a\n\nb\n", {"a", "", "b"}},   // an empty item between two newlines counts
        {"a\nb", {"a"}},                // nothing after the last newline
        {"/usr/bin/gedit", {"/usr/bin/gedit"}},  // a single value without newline
        {"", {}},
        {"\n", {""}},
    };
    for (const Case& c : cases) EXPECT_EQ(ParseItemList(c.text), c.items) << c.text;

    // 900 characters: only items wholly inside the first 888 stay.
    std::string first(500, 'x'), second(380, 'y'), third(17, 'z');
    std::string text = first + "\n" + second + "\n" + third + "\n";
    ASSERT_EQ(text.size(), 900u);
    EXPECT_EQ(ParseItemList(text), (V{first, second}));
    EXPECT_EQ(ParseItemList(std::string(900, 'q')), V{});  // one item cut by the limit
}

TEST(ItemList, JoinLeavesOutItemsThatWouldReachTheLimit) {
    EXPECT_EQ(JoinItemList({"a", "", "b"}), "a\n\nb\n");
    std::string big(880, 'x');
    // 881 joined so far; "1234567" would make 888: left out; "123456" fits.
    EXPECT_EQ(JoinItemList({big, "1234567", "123456"}), big + "\n123456\n");
    EXPECT_EQ(JoinItemList({std::string(888, 'x'), "a"}), "a\n");
    // What is written reads back the same.
    V items = {big, "123456"};
    EXPECT_EQ(ParseItemList(JoinItemList(items)), items);
}

TEST(ListSyntax, PreloadExtsSplitOnSemicolonsAndBlanksOutsideQuotes) {
    struct Case {
        std::string text;
        V items;
    } cases[] = {
        {".txt;.htm .html", {".txt", ".htm", ".html"}},
        {" ;; a ;", {"a"}},
        {"\"my file.txt;x\" b", {"my file.txt;x", "b"}},
        {"dir\\sub\\*.c", {"dir/sub/*.c"}},
        {"\"\"", {}},
        {"\"unterminated quote", {"unterminated quote"}},
        {"a\tb", {"a\tb"}},  // only ";" and blanks separate; items are trimmed
    };
    for (const Case& c : cases) EXPECT_EQ(SplitListSyntax(c.text), c.items) << c.text;
}

TEST(CustomFilter, HoldsNulSeparatedPairsAndGivesTheTextBack) {
    CustomFilterBuffer b("All files (*)\n*");
    const auto& bytes = b.bytes();
    EXPECT_EQ(std::string(bytes.data(), 16), std::string("All files (*)\0*", 15) + '\0');
    EXPECT_EQ(b.Text(), "All files (*)\n*");
    EXPECT_EQ(CustomFilterBuffer("A\nB\nC\nD").Text(), "A\nB\nC\nD");
    EXPECT_EQ(CustomFilterBuffer("A\nB\n").Text(), "A\nB");         // the end of the text is the double NUL
    EXPECT_EQ(CustomFilterBuffer("A\n\nB").Text(), "A");            // so is an empty item
    EXPECT_EQ(CustomFilterBuffer(std::string(600, 'x')).Text(), std::string(500, 'x'));
    EXPECT_EQ(CustomFilterBuffer().Text(), "");
}

}  // namespace
}  // namespace kx::app
