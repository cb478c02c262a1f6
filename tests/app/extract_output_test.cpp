// The last-output text and the reading of engine messages.
#include <gtest/gtest.h>

#include "app/operation/last_output_logic.h"

using namespace kx::app;

// Covers the text side of an engine run. ToCrLf gives every line the same ending, LastOutputText
// gathers the converted lines and drops the oldest when it grows past its limit, and the two
// message readers turn a line's first word into a kind and, for unzip, a file name. Most checks
// are tables of input and expected result.
TEST(ExtractOutput, LineEndsBecomeCrLf) {
    struct Case { const char* in; const char* out; };
    const Case cases[] = {
        {"a\nb", "a\r\nb"},       {"a\r\nb", "a\r\nb"}, {"a\rb", "a\r\nb"},
        {"a\n\r\nb", "a\r\n\r\nb"}, {"\n\n", "\r\n\r\n"}, {"x\r", "x\r\n"},
    };
    for (const Case& c : cases) EXPECT_EQ(ToCrLf(c.in), c.out) << c.in;
}

TEST(ExtractOutput, LongTextKeepsItsTailAfterALineEnd) {
    LastOutputText t;
    std::string line(99, 'x');
    line += '\n';  // 101 characters once made CR LF
    // Each line is 99 letters plus the line end, 101 characters after conversion, so 316 of them
    // still fit under the limit.
    for (int i = 0; i < 316; ++i) t.Append(line);  // 31916 characters
    EXPECT_EQ(t.text().size(), 316u * 101);
    t.Append(line);  // 32017: cut after the first line end at or after 10000
    ASSERT_LE(t.text().size(), LastOutputText::kLimit);
    // Line ends sit at 101k+100; the first at or after 10000 is 10099.
    EXPECT_EQ(t.text().size(), 317u * 101 - 10100);
    EXPECT_EQ(t.text().substr(0, 2), "xx");
    // The cut removes 10100 characters, which is 100 whole lines. 217 lines remain, yet the count
    // still says 317, because trimming does not lower it.
    EXPECT_EQ(t.count(), 317);
    t.Clear();
    EXPECT_TRUE(t.empty());
}

TEST(ExtractOutput, FirstWordsOfEngineMessages) {
    struct Case { const char* text; MessageKind kind; const char* name; };
    const Case cases[] = {
        {"  inflating: dir/sub/file.txt  \n", MessageKind::Extracted, "file.txt"},
        {" extracting: top.bin\n", MessageKind::Extracted, "top.bin"},
        {"unshrinking: a/b", MessageKind::Extracted, "b"},
        {"  exploding: old/imploded.txt  \n", MessageKind::Extracted, "imploded.txt"},
        {"  expanding: z/packed.txt  \n", MessageKind::Extracted, "packed.txt"},
        {"    testing: x/y.c                 OK\n", MessageKind::Tested, "y.c                 OK"},
        {"Inflating: no", MessageKind::Other, ""},  // compared exactly
        {"error:  zipfile read error\n", MessageKind::Other, ""},
        {"extracting: dir/", MessageKind::Extracted, "extracting: dir/"},  // nothing after the "/"
    };
    // The name is what follows the last "/", with the blanks and line end around it trimmed. Text
    // after the name is kept, as the "OK" row shows, and a message ending in "/" falls back to the
    // whole message.
    for (const Case& c : cases) {
        MessageWord m = ReadUnzipMessage(c.text);
        EXPECT_EQ(m.kind, c.kind) << c.text;
        EXPECT_EQ(m.name, c.name) << c.text;
    }
    // The zip reader knows other words than the unzip reader; a warning matches none of them and
    // stays Other.
    EXPECT_EQ(ReadZipMessage("  adding: a/b.txt (deflated 50%)").kind, MessageKind::Added);
    EXPECT_EQ(ReadZipMessage("deleting: old").kind, MessageKind::Deleted);
    EXPECT_EQ(ReadZipMessage("zip warning: x").kind, MessageKind::Other);
}
