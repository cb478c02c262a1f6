// MD5 against RFC 1321's suite and Python's hashlib; the text normalisation;
// the file digest's steps, progress, abort and error codes.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "crypto/md5.h"
#include "support/testsupport.h"

namespace kx::crypto {
namespace {

// Compares MD5 digests as lower-case hexadecimal with published values, with hashlib and with one
// another. Binary data is hashed whole, in pieces and through a file descriptor, and the three
// routes must agree. Text goes through a normalisation first, so its tests compare a text digest
// with the plain digest of the normalised string. The file tests share a fixture that owns the
// temporary file and its descriptor, and also check the progress steps and the error codes.
std::string Hex(const uint8_t* d, size_t n) {
    static const char digits[] = "0123456789abcdef";
    std::string s;
    for (size_t i = 0; i < n; ++i) {
        s += digits[d[i] >> 4];
        s += digits[d[i] & 15];
    }
    return s;
}

std::string Md5Hex(const std::string& data) {
    uint8_t d[kMd5Size];
    Md5(data.data(), data.size(), d);
    return Hex(d, kMd5Size);
}

std::string TextHex(const std::string& text) {
    uint8_t d[kMd5Size];
    Md5Normalized(text.data(), text.size(), d);
    return Hex(d, kMd5Size);
}

TEST(Md5, Rfc1321Suite) {
    const std::pair<const char*, const char*> suite[] = {
        {"", "d41d8cd98f00b204e9800998ecf8427e"},
        {"a", "0cc175b9c0f1b6a831c399e269772661"},
        {"abc", "900150983cd24fb0d6963f7d28e17f72"},
        {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
        {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
        {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789", "d174ab98d277d9f5a5611c2c9f419d9f"},
        {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
         "57edf4a22be3c955ac49da2e2107b67a"},
    };
    for (auto [text, want] : suite) EXPECT_EQ(Md5Hex(text), want) << text;
}

// Random inputs of every length from 0 to 300 and a few large ones, hashed
// whole and in uneven pieces, against hashlib.
TEST(Md5Peer, AgreesWithHashlibOnEveryLengthAndInPieces) {
    std::mt19937 rng(5);
    std::vector<std::string> inputs;
    for (int len = 0; len <= 300; ++len) {
        std::string s(len, '\0');
        for (char& c : s) c = char(rng());
        inputs.push_back(s);
    }
    for (size_t len : {4095u, 65536u, 1000003u}) {
        std::string s(len, '\0');
        for (char& c : s) c = char(rng());
        inputs.push_back(s);
    }
    test::TempDir dir;
    std::string all, lengths;
    for (const auto& s : inputs) {
        // The inputs are joined into one file and cut apart again by length, so one Python process
        // serves them all. An empty input has the length 0 and reads as an empty slice.
        all += s;
        lengths += std::to_string(s.size()) + " ";
    }
    test::WriteFileBytes(dir / "all.bin", all);
    auto py = test::RunPython(
        "import hashlib,sys\n"
        "data=open(sys.argv[1],'rb').read(); pos=0\n"
        "for n in map(int, sys.argv[2].split()):\n"
        "    print(hashlib.md5(data[pos:pos+n]).hexdigest()); pos+=n\n",
        {(dir / "all.bin").string(), lengths});
    ASSERT_EQ(py.exit_code, 0) << py.output;
    std::istringstream want(py.output);
    for (const auto& s : inputs) {
        std::string expected;
        want >> expected;
        ASSERT_EQ(Md5Hex(s), expected) << "length " << s.size();
        Md5Context ctx;
        Md5Init(ctx);
        // pos advances by the old piece before the next size is worked out. The sizes run 1, 4,
        // 13, 40, 24, so the fifth piece goes from byte 58 to 82 and crosses the 64-byte block
        // boundary. An empty input skips the loop and tests Md5Final straight after Md5Init.
        for (size_t pos = 0, piece = 1; pos < s.size(); pos += piece, piece = piece * 3 % 97 + 1)
            Md5Update(ctx, s.data() + pos, std::min(piece, s.size() - pos));
        uint8_t d[kMd5Size];
        Md5Final(ctx, d);
        ASSERT_EQ(Hex(d, kMd5Size), expected) << "pieces, length " << s.size();
    }
}

TEST(Md5Text, NormalisesRunsOfNonPrintableBytesToOneSpace) {
    EXPECT_EQ(TextHex(""), Md5Hex(" "));
    // The end of the text also yields a space. A run that is already open there merges with it,
    // which is why the CR LF below adds one space and not two.
    EXPECT_EQ(TextHex("abc"), Md5Hex("abc "));
    EXPECT_EQ(TextHex("  a\tb\r\n"), Md5Hex(" a b "));
    EXPECT_EQ(TextHex("line one\r\nline two\r\n"), TextHex("line one\nline two\n"));
    EXPECT_EQ(TextHex("a   b"), TextHex("a\tb"));
    // Both strings become "caf ! ", because two different non-printable bytes in a row count as
    // one run.
    EXPECT_EQ(TextHex("caf\xc3\xa9!"), TextHex("caf\x80\x81!"));
    EXPECT_EQ(TextHex("x\x7f\x01\xffy"), Md5Hex("x y "));
    EXPECT_NE(TextHex("ab"), TextHex("a b"));
    uint8_t d[kMd5Size];
    Md5Text("  a\tb\r\n", d);
    EXPECT_EQ(Hex(d, kMd5Size), Md5Hex(" a b "));
}

class Md5FileTest : public testing::Test {
protected:
    // The descriptor is kept for TearDown to close, so a test calls this once and does not close
    // it itself.
    int Open(const std::string& data) {
        test::WriteFileBytes(dir_ / "f", data);
        fd_ = open((dir_ / "f").c_str(), O_RDONLY);
        return fd_;
    }
    void TearDown() override {
        if (fd_ >= 0) close(fd_);
    }
    test::TempDir dir_;
    int fd_ = -1;
};

TEST_F(Md5FileTest, BinaryDigestReportsEvery2000BytesAndCountsBytes) {
    std::string data(5001, 'x');
    int fd = Open(data);
    std::vector<uint64_t> seen;
    DigestProgress progress;
    progress.report = [&](uint64_t done, uint64_t total) {
        EXPECT_EQ(total, 5001u);
        seen.push_back(done);
    };
    uint8_t d[kMd5Size];
    EXPECT_EQ(Md5File(fd, 0, DigestMode::kBinary, progress, d), 5001);
    EXPECT_EQ(Hex(d, kMd5Size), Md5Hex(data));
    // The steps are 2000, 2000 and 1001 bytes; the short last one is reported as well.
    EXPECT_EQ(seen, (std::vector<uint64_t>{2000, 4000, 5001}));

    lseek(fd, 0, SEEK_SET);
    // A length of 0 took the whole file above, while a positive length stops after that many
    // bytes.
    EXPECT_EQ(Md5File(fd, 100, DigestMode::kBinary, {}, d), 100);
    EXPECT_EQ(Hex(d, kMd5Size), Md5Hex(data.substr(0, 100)));
    lseek(fd, 0, SEEK_SET);
    // The file has 5001 bytes, so a request for 6000 is an error in binary mode.
    EXPECT_EQ(Md5File(fd, 6000, DigestMode::kBinary, {}, d), kDigestShortFile);
}

TEST_F(Md5FileTest, TextDigestCountsInputAndStepsOnNormalisedBytes) {
    std::string data;
    for (int i = 0; i < 1500; ++i) data += "ab \r\n";  // 3 normalised bytes per 5 input bytes
    int fd = Open(data);
    std::vector<uint64_t> seen;
    DigestProgress progress;
    progress.report = [&](uint64_t done, uint64_t) { seen.push_back(done); };
    uint8_t d[kMd5Size];
    EXPECT_EQ(Md5File(fd, 0, DigestMode::kText, progress, d), int64_t(data.size()));
    EXPECT_EQ(Hex(d, kMd5Size), TextHex(data));
    // Steps are counted after normalisation, but progress is given in input bytes. 2000 normalised
    // bytes are 666 whole lines (3330 input bytes) plus "ab", which gives 3332. The last 500 of
    // the 4500 normalised bytes bring no further report.
    EXPECT_EQ(seen, (std::vector<uint64_t>{3332, 6666}));  // 2000 and 4000 normalised bytes
    lseek(fd, 0, SEEK_SET);
    // Text mode returns the 7500 bytes it read, not an error, so a caller has to compare the count
    // with the length it asked for.
    EXPECT_EQ(Md5File(fd, 9000, DigestMode::kText, {}, d), int64_t(data.size()));  // ended early: count tells
}

TEST_F(Md5FileTest, AbortFlagStopsAfterTheNextStep) {
    int fd = Open(std::string(100000, 'y'));
    std::atomic<bool> abort{false};
    int calls = 0;
    DigestProgress progress;
    progress.abort = &abort;
    progress.report = [&](uint64_t, uint64_t) {
        // The flag is raised inside the third report, and there must be no fourth although most of
        // the file is still unread.
        if (++calls == 3) abort = true;
    };
    uint8_t d[kMd5Size];
    EXPECT_EQ(Md5File(fd, 0, DigestMode::kBinary, progress, d), kDigestAborted);
    EXPECT_EQ(calls, 3);
}

TEST_F(Md5FileTest, UnreadableAndUnseekableFilesGiveErrorCodes) {
    uint8_t d[kMd5Size];
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    EXPECT_EQ(Md5File(fds[0], 0, DigestMode::kBinary, {}, d), -19);  // a pipe cannot tell
    close(fds[0]);
    close(fds[1]);
    // A directory can be opened for reading, but read fails on it, which leads to a different
    // error from the pipe's.
    int dirfd = open(dir_.path().c_str(), O_RDONLY | O_DIRECTORY);
    EXPECT_EQ(Md5File(dirfd, 0, DigestMode::kBinary, {}, d), kDigestReadError);
    close(dirfd);
}

}  // namespace
}  // namespace kx::crypto
