// Password-protected archives the writer makes (AES with each key length,
// AE-2 and AE-1, over Deflate and stored data, and the traditional cipher),
// on one thread and on several: 7-Zip tests and extracts them with the password and refuses a
// wrong one, bsdtar extracts the AES ones, Python's zipfile the
// traditional ones, and so does our own reader.
#include "zip/zip_writer_support.h"

namespace kx::zip::test {
namespace {

using kx::test::ProgramPath;
using kx::test::RunCommand;
using kx::test::TempDir;

std::map<std::string, std::string> MakeFiles(const fs::path& root) {
    std::map<std::string, std::string> files;
    std::string text;
    for (int i = 0; i < 60000; ++i) text += "words to compress " + std::to_string(i % 300) + "\n";
    files["docs/text.txt"] = text;
    files["docs/random.bin"] = RandomBytes(300000, 5);  // stored by the deflater
    files["tiny.txt"] = "t";
    files["empty.dat"] = "";
    for (const auto& [name, data] : files) Write(root / name, data);
    return files;
}

TEST(ZipEncryption, PeersOpenWhatWeEncrypt) {
    TempDir dir;
    auto files = MakeFiles(dir / "src");
    Write(dir / "pw", "correct horse\n");
    struct Case {
        std::string name;
        std::vector<std::string> options;
        std::string method;  // of docs/text.txt, as 7-Zip names it
        bool crc;            // the CRC is kept
    };
    const std::vector<Case> cases = {
        {"aes-1.zip", {"-e", "-T", "1"}, "AES-256 Deflate", false},
        {"aes-4.zip", {"-e", "-T", "4"}, "AES-256 Deflate", false},
        {"aes-stored.zip", {"-e", "-0"}, "AES-256 Store", false},
        {"aes128-ae1.zip", {"--encryption", "aes128", "--ae1", "-T", "4"}, "AES-128 Deflate", true},
        {"aes192.zip", {"--encryption", "aes192"}, "AES-192 Deflate", false},
        {"zipcrypto.zip", {"--encryption", "zipcrypto", "-T", "4"}, "ZipCrypto Deflate", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::path a = dir / c.name;
        std::vector<std::string> argv{ProgramPath("kestrix").string(), "add", "-r", "--password-file",
                                      (dir / "pw").string(), a.string()};
        argv.insert(argv.end(), c.options.begin(), c.options.end());
        argv.push_back(".");
        auto made = RunCommand(argv, "", {}, dir / "src");
        ASSERT_EQ(made.exit_code, 0) << made.output;
        EXPECT_EQ(made.output.find("weak") != std::string::npos, c.name == "zipcrypto.zip") << made.output;

        auto seven = RunCommand({"7zz", "t", "-pcorrect horse", a.string()});
        EXPECT_NE(seven.output.find("Everything is Ok"), std::string::npos) << seven.output;
        auto wrong = RunCommand({"7zz", "t", "-pwrong", a.string()});
        EXPECT_NE(wrong.exit_code, 0) << wrong.output;
        auto details = RunCommand({"7zz", "l", "-slt", "-pcorrect horse", a.string(), "docs/text.txt"});
        EXPECT_NE(details.output.find("Method = " + c.method + "\n"), std::string::npos) << details.output;
        EXPECT_EQ(details.output.find("CRC = \n") == std::string::npos, c.crc) << details.output;

        fs::path out = dir / ("x-" + c.name);
        if (c.name == "zipcrypto.zip") {
            auto py = kx::test::RunPython("import sys, zipfile\n"
                                          "z = zipfile.ZipFile(sys.argv[1]); z.setpassword(b'correct horse')\n"
                                          "z.extractall(sys.argv[2])\n",
                                          {a.string(), out.string()});
            ASSERT_EQ(py.exit_code, 0) << py.output;
        } else {
            fs::create_directories(out);
            auto tar = RunCommand({"bsdtar", "-xf", a.string(), "--passphrase", "correct horse", "-C", out.string()});
            ASSERT_EQ(tar.exit_code, 0) << tar.output;
        }
        for (const auto& [name, data] : files) EXPECT_TRUE(Read(out / name) == data) << name;

        auto ours = RunCommand({ProgramPath("kestrix").string(), "test", a.string()}, "",
                               {"KESTRIX_ZIP_PASSWORD=correct horse"});
        EXPECT_EQ(ours.exit_code, 0) << ours.output;
        EXPECT_NE(ours.output.find("No errors detected"), std::string::npos) << ours.output;
    }
}

// The listing shows the encrypted entries with '+', and an AES entry's
// method as the one under the encryption.
TEST(ZipEncryption, ListingMarksEncryptedEntries) {
    TempDir dir;
    Write(dir / "plain.txt", std::string(1000, 'p'));
    Write(dir / "locked.txt", std::string(1000, 'l'));
    ASSERT_EQ(Zip(dir.path(), "m.zip", {"plain.txt"}).result, 0);
    ZipCall locked = Zip(dir.path(), "m.zip", {"locked.txt"}, [](ZipOptions& o) {
        o.encryption = ZipEncryption::kAes256;
        o.password = "pw";
    });
    ASSERT_EQ(locked.result, 0) << locked.messages;
    auto list = RunCommand({ProgramPath("kestrix").string(), "list", (dir / "m.zip").string()});
    EXPECT_NE(list.output.find("Deflate 2"), std::string::npos) << list.output;
    EXPECT_NE(list.output.find("+ locked.txt"), std::string::npos) << list.output;
    EXPECT_NE(list.output.find("  plain.txt"), std::string::npos) << list.output;
    // Without a password the writer refuses to encrypt.
    ZipCall none = Zip(dir.path(), "n.zip", {"plain.txt"}, [](ZipOptions& o) { o.encryption = ZipEncryption::kAes256; });
    EXPECT_EQ(none.result, kZipBadArguments) << none.messages;
}

}  // namespace
}  // namespace kx::zip::test
