// Password-protected entries made at test time by 7-Zip and bsdtar
// (traditional encryption, with and without data descriptors, and AES
// with 128-, 192- and 256-bit keys over Deflate and stored data): the right
// password extracts every entry as its source; a wrong password, a forged
// entry and damage are told apart, and none leaves a file behind.
#include <gtest/gtest.h>

#include <cstring>

#include "unzip_test_support.h"
#include "zip/entry_crypto.h"
#include "zip/records.h"

namespace kx::test {
namespace {

namespace fs = std::filesystem;

void MakeSources(const fs::path& root) {
    fs::create_directories(root / "sub");
    std::string text, binary;
    for (int i = 0; i < 30000; ++i) text += "secret line " + std::to_string(i) + "\n";
    uint32_t x = 7;
    for (int i = 0; i < 70000; ++i) binary += static_cast<char>((x = x * 1103515245 + 12345) >> 24);
    WriteFileBytes(root / "text.txt", text);
    WriteFileBytes(root / "sub/binary.bin", binary);
    WriteFileBytes(root / "tiny.txt", "x");
    WriteFileBytes(root / "empty.dat", "");
}

fs::path SevenZip(const fs::path& dir, const std::string& name, std::vector<std::string> options) {
    fs::path a = dir / name;
    std::vector<std::string> argv{"7zz", "a", "-tzip", "-psecret"};
    argv.insert(argv.end(), options.begin(), options.end());
    argv.insert(argv.end(), {a.string(), "."});
    auto made = RunCommand(argv, "", {}, dir / "src");
    EXPECT_EQ(made.exit_code, 0) << made.output;
    return a;
}

TEST(UnzipEncrypted, PeerArchivesOpenWithTheRightPassword) {
    if (!HaveProgram("7zz") || !HaveProgram("bsdtar")) GTEST_SKIP() << "7zz or bsdtar not installed";
    TempDir dir;
    MakeSources(dir / "src");
    std::vector<fs::path> archives;
    for (const char* em : {"ZipCrypto", "AES128", "AES192", "AES256"})
        for (const char* level : {"-mx=0", "-mx=5"})
            archives.push_back(SevenZip(dir.path(), std::string(em) + level + ".zip", {std::string("-mem=") + em, level}));
    archives.push_back(SevenZip(dir.path(), "lzma-aes.zip", {"-mem=AES256", "-mm=LZMA"}));
    for (const char* e : {"zipcrypt", "aes128", "aes256"}) {  // bsdtar streams: data descriptors
        fs::path a = dir / (std::string("bsd-") + e + ".zip");
        auto made = RunCommand({"bsdtar", "-cf", a.string(), "--format", "zip", "--options",
                                std::string("zip:encryption=") + e, "--passphrase", "secret", "."},
                               "", {}, dir / "src");
        ASSERT_EQ(made.exit_code, 0) << made.output;
        archives.push_back(a);
    }
    // 7-Zip reading standard input writes a data descriptor: the check byte is the time's.
    fs::path streamed = dir / "streamed.zip";
    ASSERT_EQ(RunCommand({"bash", "-c", "7zz a -tzip -psecret -mem=ZipCrypto -sitext.txt '" + streamed.string() +
                                            "' < '" + (dir / "src/text.txt").string() + "'"})
                  .exit_code,
              0);

    for (const fs::path& a : archives) {
        SCOPED_TRACE(a.filename().string());
        RecordingHost test;
        test.passwords = {"secret"};
        EXPECT_EQ(TestArchive(a, test), zip::kUnzipOk) << test.output;
        EXPECT_EQ(test.password_asks.size(), 1u);  // once per archive
        TempDir out;
        RecordingHost extract;
        extract.passwords = {"secret"};
        EXPECT_EQ(ExtractArchive(a, out.path(), extract), zip::kUnzipOk) << extract.output;
        ExpectSameTree(out.path(), dir / "src");
    }
    RecordingHost rec;
    rec.passwords = {"secret"};
    TempDir out;
    EXPECT_EQ(ExtractArchive(streamed, out.path(), rec), zip::kUnzipOk) << rec.output;
    EXPECT_EQ(ReadFileBytes(out / "text.txt"), ReadFileBytes(dir / "src/text.txt"));
}

// A wrong password is asked again, at most three times; after that the
// entries are skipped as "incorrect password" and no file is made.
// Wrong passwords that no traditionally encrypted entry of the archive
// takes past its check byte (one in 256 would, and then only the CRC tells),
// so that every one of them is refused as a wrong password.
std::vector<std::string> WrongPasswords(const fs::path& archive, size_t count) {
    const std::string bytes = ReadFileBytes(archive);
    const auto* p = reinterpret_cast<const uint8_t*>(bytes.data());
    std::vector<std::pair<const uint8_t*, uint8_t>> headers;  // each entry's cipher header and check byte
    for (size_t at = 0; at + 30 <= bytes.size() && zip::Get32(p + at) == 0x04034b50;) {
        const uint8_t* h = p + at;
        const size_t data = at + 30 + zip::Get16(h + 26) + zip::Get16(h + 28);
        if ((zip::Get16(h + 6) & 1) && data + zip::kTraditionalHeaderSize <= bytes.size())
            headers.push_back({p + data, (zip::Get16(h + 6) & 8) ? h[10 + 1] : h[14 + 3]});
        at = data + zip::Get32(h + 18);
    }
    EXPECT_FALSE(headers.empty()) << "no encrypted entry found in " << archive;
    std::vector<std::string> wrong;
    for (int i = 0; wrong.size() < count; ++i) {
        const std::string candidate = "wrong" + std::to_string(i);
        bool refused = true;
        for (const auto& [header, check] : headers) {
            uint8_t copy[zip::kTraditionalHeaderSize];
            std::memcpy(copy, header, sizeof copy);
            zip::TraditionalCipher cipher(candidate);
            cipher.Decrypt(copy, sizeof copy);
            refused = refused && copy[11] != check;
        }
        if (refused) wrong.push_back(candidate);
    }
    return wrong;
}

TEST(UnzipEncrypted, WrongPasswordsAreAskedAgainAndLeaveNoFile) {
    if (!HaveProgram("7zz")) GTEST_SKIP() << "7zz not installed";
    TempDir dir;
    MakeSources(dir / "src");
    for (const char* em : {"ZipCrypto", "AES256"}) {
        SCOPED_TRACE(em);
        fs::path a = SevenZip(dir.path(), std::string(em) + ".zip", {std::string("-mem=") + em});
        TempDir out;
        RecordingHost second_try;
        const std::vector<std::string> wrongs = WrongPasswords(a, 4);
        second_try.passwords = {wrongs[0], "secret"};
        EXPECT_EQ(ExtractArchive(a, out.path(), second_try), zip::kUnzipOk) << second_try.output;
        ASSERT_EQ(second_try.password_asks.size(), 2u);
        EXPECT_NE(second_try.password_asks[1].find("(after wrong)"), std::string::npos);

        TempDir none;
        RecordingHost wrong;
        wrong.passwords.assign(wrongs.begin(), wrongs.end());
        EXPECT_EQ(ExtractArchive(a, none.path(), wrong), zip::kUnzipError) << wrong.output;
        EXPECT_EQ(wrong.password_asks.size(), 3u);
        EXPECT_TRUE(wrong.Said("   skipping: text.txt                incorrect password\n")) << wrong.output;
        EXPECT_EQ(TreeContents(none.path()).size(), 1u);  // only the folder sub/
    }
}

// One wrong password in 256 passes the traditional check byte; then the
// CRC tells, and the file made is removed.
TEST(UnzipEncrypted, TraditionalWrongPasswordPastTheCheckByteLeavesNoFile) {
    if (!HaveProgram("7zz")) GTEST_SKIP() << "7zz not installed";
    TempDir dir;
    fs::create_directory(dir / "src");
    WriteFileBytes(dir / "src/only.txt", std::string(5000, 'q'));
    fs::path a = SevenZip(dir.path(), "one.zip", {"-mem=ZipCrypto", "-mx=0"});
    std::string bytes = ReadFileBytes(a);
    const uint8_t* p = reinterpret_cast<const uint8_t*>(bytes.data());
    const uint8_t check = p[14 + 3];  // the CRC's high byte (no data descriptor)
    std::string colliding;
    for (int i = 0; colliding.empty(); ++i) {
        std::string candidate = "guess" + std::to_string(i);
        uint8_t header[zip::kTraditionalHeaderSize];
        std::memcpy(header, p + 30 + zip::Get16(p + 26) + zip::Get16(p + 28), sizeof header);
        zip::TraditionalCipher cipher(candidate);
        cipher.Decrypt(header, sizeof header);
        if (header[11] == check && candidate != "secret") colliding = candidate;
    }
    TempDir out;
    RecordingHost rec;
    rec.passwords = {colliding};
    EXPECT_EQ(ExtractArchive(a, out.path(), rec), zip::kUnzipError) << rec.output;
    EXPECT_TRUE(rec.Said("(wrong password or damaged entry)")) << rec.output;
    EXPECT_FALSE(fs::exists(out / "only.txt"));
}

// A changed byte of an AES entry's data or authentication code is found
// before anything is decrypted: no file, and not called a wrong password.
TEST(UnzipEncrypted, ForgedAesEntriesAreRefusedBeforeExtraction) {
    if (!HaveProgram("7zz")) GTEST_SKIP() << "7zz not installed";
    TempDir dir;
    fs::create_directory(dir / "src");
    WriteFileBytes(dir / "src/pay.txt", std::string(20000, 'p'));
    fs::path a = SevenZip(dir.path(), "aes.zip", {"-mem=AES256", "-mx=0"});
    const std::string good = ReadFileBytes(a);
    const uint8_t* p = reinterpret_cast<const uint8_t*>(good.data());
    const size_t data = 30 + zip::Get16(p + 26) + zip::Get16(p + 28) + 16 + 2;  // then salt and verifier
    for (size_t at : {data + 100, data + 20000 + 3}) {  // in the data; in the authentication code
        SCOPED_TRACE(at);
        std::string forged = good;
        forged[at] ^= 1;
        WriteFileBytes(dir / "forged.zip", forged);
        TempDir out;
        RecordingHost rec;
        rec.passwords = {"secret"};
        EXPECT_EQ(ExtractArchive(dir / "forged.zip", out.path(), rec), zip::kUnzipError) << rec.output;
        EXPECT_TRUE(rec.Said("authentication code mismatch")) << rec.output;
        EXPECT_FALSE(rec.Said("incorrect password")) << rec.output;
        EXPECT_FALSE(fs::exists(out / "pay.txt"));
    }
}

}  // namespace
}  // namespace kx::test
