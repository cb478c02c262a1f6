// ExtractPayload on archives made by Python's zipfile: stored, deflated and
// folder entries, a stub in front, data descriptors, permissions, every
// refusal and damage with its message, and the script lines it writes.
#include "setup/payload.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "support/testsupport.h"

namespace kx::setup {
namespace {

namespace fs = std::filesystem;
namespace pf = kx::platform;
using kx::test::ReadFileBytes;
using kx::test::WriteFileBytes;

// Builds small archives from JSON, unpacks them with ExtractPayload and compares the result code,
// the files, the questions asked and the lines in deinst.lst. Make writes the archive and Extract
// unpacks it, and a test that wants damage changes the bytes between the two. Script and Titles
// then read back what was recorded and asked. The prompter keeps its questions from one extraction
// to the next, so tests replace it before they count afresh, and the installation folder keeps its
// files until a test removes them.
class Payload : public ::testing::Test {
protected:
    // Makes src/data2.kxp from a JSON description (see make_payload.py).
    void Make(const std::string& layout) {
        fs::create_directories(dir_ / "src");
        WriteFileBytes(dir_ / "payload.json", layout);
        auto r = kx::test::RunCommand({"python3", (kx::test::SourceDir() / "tests/setup/make_payload.py").string(),
                                       (dir_ / "src/data2.kxp").string(), (dir_ / "payload.json").string()});
        // A failed ASSERT leaves only this helper; the calling test carries on with its next line.
        ASSERT_EQ(r.exit_code, 0) << r.output;
    }
    int Extract() {
        // "w+" empties the list, so Script() shows the lines of the latest extraction alone. The
        // file is closed before returning, which flushes it for that reading.
        std::FILE* script = std::fopen((dir_ / "deinst.lst").c_str(), "w+");
        PayloadProgress progress;
        const int r = ExtractPayload((dir_ / "src").string(), "data2.kxp", install_, script, prompter_, progress);
        std::fclose(script);
        return r;
    }
    std::string Script() { return ReadFileBytes(dir_ / "deinst.lst"); }
    std::vector<std::string> Titles() {
        std::vector<std::string> t;
        for (const pf::Prompt& p : prompter_.asked()) t.push_back(p.title);
        return t;
    }

    kx::test::TempDir dir_;
    // Initialised from dir_, which must therefore stay declared before it. The blank tries paths
    // with spaces, and the slash at the end lets tests append entry names directly.
    std::string install_ = (dir_ / "in stall").string() + "/";
    pf::ScriptedPrompter prompter_{[](const std::string& m) { ADD_FAILURE() << m; }};
};

TEST_F(Payload, UnpacksEveryKindOfEntryAndRecordsTheFiles) {
    const std::string big(100000, 'z');
    for (const bool descriptors : {false, true}) {
        SCOPED_TRACE(descriptors ? "data descriptors" : "sizes in the local headers");
        // The second round must not find the files of the first, or a missing one would go
        // unnoticed.
        fs::remove_all(install_);
        Make(R"({"prefix": "#!/bin/sh stub in front\n", "descriptors": )" + std::string(descriptors ? "true" : "false") +
             R"(, "entries": [
            {"name": "pellam", "data": "program", "mode": "100755"},
            {"name": "ReadMe.txt", "data": "read me", "method": "stored", "mode": "100644"},
            {"name": "help/", "data": "", "method": "stored", "mode": "40755"},
            {"name": "help/index.html", "data": ")" + big + R"("},
            {"name": "kestrix", "data": "no mode stored"},
            {"name": "notes.txt", "data": "no mode stored"}]})");
        // A file already in the way is replaced.
        fs::create_directories(install_);
        WriteFileBytes(install_ + "pellam", "old");
        ASSERT_EQ(Extract(), kPayloadOk);
        EXPECT_EQ(Script(), "File:" + install_ + "pellam\nFile:" + install_ + "ReadMe.txt\nFile:" + install_ +
                                "help/index.html\nFile:" + install_ + "kestrix\nFile:" + install_ + "notes.txt\n")
            << "a folder entry writes no line";
        EXPECT_EQ(ReadFileBytes(install_ + "pellam"), "program");
        EXPECT_EQ(ReadFileBytes(install_ + "ReadMe.txt"), "read me");
        EXPECT_EQ(ReadFileBytes(install_ + "help/index.html"), big);
        auto mode = [&](const char* f) { return fs::status(install_ + f).permissions() & fs::perms::all; };
        EXPECT_EQ(mode("pellam"), fs::perms(0755));
        EXPECT_EQ(mode("ReadMe.txt"), fs::perms(0644));
        EXPECT_EQ(mode("kestrix"), fs::perms(0755)) << "a known program without a stored mode";
        // Only the owner's execute bit is pinned down for a file without a stored mode; its other
        // permission bits are left open.
        EXPECT_EQ(mode("notes.txt") & fs::perms::owner_exec, fs::perms::none);
        struct stat st;
        ASSERT_EQ(stat((install_ + "pellam").c_str(), &st), 0);
        struct tm t {};
        localtime_r(&st.st_mtime, &t);
        // tm_year counts from 1900, so 2020 is stored as 120.
        EXPECT_EQ(t.tm_year + 1900, 2020);
        EXPECT_EQ(t.tm_hour, 10) << "the DOS time is local time";
        EXPECT_TRUE(prompter_.asked().empty());
    }
}

TEST_F(Payload, LongNamesAreCutTo260Bytes) {
    // Twenty folders of 12 bytes make 240, and the 25 bytes of the file name bring the path to
    // 265. The cut at 260 drops "e.txt", so the file ends in "-nam".
    std::string name;
    for (int i = 0; i < 20; ++i) name += "abcdefghijk/";
    name += "tail-of-the-long-name.txt";
    Make(R"({"entries": [{"name": ")" + name + R"(", "data": "x"}]})");
    ASSERT_EQ(Extract(), kPayloadOk);
    EXPECT_EQ(ReadFileBytes(install_ + name.substr(0, 260)), "x");
    EXPECT_EQ(name.substr(240, 20), "tail-of-the-long-nam");
}

TEST_F(Payload, NamesLeavingTheFolderAreRefused) {
    fs::create_directories(dir_ / "outside");
    fs::create_directories(install_);
    // This link already lies on disk, so "linked/escaped" looks harmless as text and is caught
    // only by looking at the folder itself.
    fs::create_symlink(dir_ / "outside", install_ + "linked");
    // The ways out are a parent step, an absolute path, parent steps behind a folder, a path
    // through an existing link, and an entry that is itself a symbolic link, which is what mode
    // 120777 says.
    const std::vector<std::string> cases = {
        R"({"name": "../escaped", "data": "x"})",
        R"({"name": "/tmp/absolute-kestrix-test", "data": "x"})",
        R"({"name": "help/../../escaped", "data": "x"})",
        R"({"name": "linked/escaped", "data": "x"})",
        R"({"name": "link", "data": "/etc/passwd", "mode": "120777"})",
    };
    for (const std::string& entry : cases) {
        SCOPED_TRACE(entry);
        prompter_ = pf::ScriptedPrompter([](const std::string& m) { ADD_FAILURE() << m; });
        prompter_.Then(pf::PromptAnswer::Ok);
        // The good entry in front shows that extraction had begun and that its line stays in the
        // list after the refusal.
        Make(R"({"entries": [{"name": "first.txt", "data": "ok"}, )" + entry + "]}");
        EXPECT_EQ(Extract(), kPayloadFailed);
        EXPECT_EQ(Titles(), std::vector<std::string>{"Entry Outside Installation Folder!"});
        EXPECT_EQ(Script(), "File:" + install_ + "first.txt\n") << "nothing recorded for the refused entry";
        EXPECT_FALSE(fs::exists(dir_ / "escaped"));
        EXPECT_FALSE(fs::exists(dir_ / "outside/escaped"));
        EXPECT_FALSE(fs::exists("/tmp/absolute-kestrix-test"));
        EXPECT_FALSE(fs::exists(install_ + "link"));
    }
}

TEST_F(Payload, DamageGivesTheMessagesAndResults) {
    // A deflated entry with its data changed: decoding stops or runs on, the CRC check follows.
    std::string text;
    // A generator with a fixed start gives the same letters on each run: the first x is
    // 1103527590, shifted 16838, remainder 16, hence 'q'. Such text compresses badly, so the
    // deflated data is long enough to be damaged well inside.
    for (uint32_t i = 0, x = 1; i < 6000; ++i) {
        x = x * 1103515245u + 12345u;
        text += char('a' + (x >> 16) % 26);
    }
    Make(R"({"entries": [{"name": "a.txt", "data": ")" + text + R"("}]})");
    std::string bytes = ReadFileBytes(dir_ / "src/data2.kxp");
    // A local header has 30 fixed bytes, the name "a.txt" takes 5, and 1000 more lead into the
    // compressed data. XOR with a value other than zero is sure to change the byte.
    bytes[30 + 5 + 1000] ^= 0x55;
    WriteFileBytes(dir_ / "src/data2.kxp", bytes);
    prompter_.Then(pf::PromptAnswer::Ok);
    EXPECT_EQ(Extract(), kPayloadFailed);
    EXPECT_EQ(Titles(), std::vector<std::string>{"CRC check error!"});
    EXPECT_EQ(prompter_.asked()[0].text, "a.txt");

    prompter_ = pf::ScriptedPrompter([](const std::string& m) { ADD_FAILURE() << m; });
    // Two answers are queued because this entry raises two questions, the second for the checksum
    // of data that was never written.
    prompter_.Then(pf::PromptAnswer::Ok).Then(pf::PromptAnswer::Ok);
    Make(R"({"entries": [{"name": "b.bin", "data": "bzip2 is not ours", "method": "bzip2"}]})");
    EXPECT_EQ(Extract(), kPayloadFailed) << "the CRC check follows the unknown method";
    EXPECT_EQ(Titles(), (std::vector<std::string>{"Unknown Compression Method!", "CRC check error!"}));
    prompter_ = pf::ScriptedPrompter([](const std::string& m) { ADD_FAILURE() << m; });
    prompter_.Then(pf::PromptAnswer::Ok);
    Make(R"({"entries": [{"name": "empty.bin", "data": "", "method": "bzip2"}]})");
    EXPECT_EQ(Extract(), kPayloadUnknownMethod) << "an expected CRC of 0 matches nothing written";
    EXPECT_EQ(Titles(), std::vector<std::string>{"Unknown Compression Method!"});

    // Silent refusals: a missing or truncated payload, an end record too far from the end.
    prompter_ = pf::ScriptedPrompter([](const std::string& m) { ADD_FAILURE() << m; });
    // The end record has 22 fixed bytes, so with this comment it starts 40022 bytes before the end
    // of the file.
    Make(R"({"comment_size": 40000, "entries": [{"name": "c.txt", "data": "x"}]})");
    EXPECT_EQ(Extract(), kPayloadFailed);
    Make(R"({"entries": [{"name": "d.txt", "data": ")" + std::string(3000, 'd') + R"("}]})");
    bytes = ReadFileBytes(dir_ / "src/data2.kxp");
    // The directory entry needs at least 46 + 5 bytes and the end record 22, together 73. The last
    // 60 bytes therefore keep the end record whole but only part of the entry it leads to.
    WriteFileBytes(dir_ / "src/data2.kxp", bytes.substr(0, 40) + bytes.substr(bytes.size() - 60));
    EXPECT_EQ(Extract(), kPayloadFailed);
    fs::remove(dir_ / "src/data2.kxp");
    EXPECT_EQ(Extract(), kPayloadFailed);
    // No answer was queued for these three cases, and the one prompter covers them all.
    EXPECT_TRUE(prompter_.asked().empty());
}

}  // namespace
}  // namespace kx::setup
