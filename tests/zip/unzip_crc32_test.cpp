/*
 * Checks the CRC-32 function against the standard's well-known check value and against Python's
 * zlib on random data of 1 to 100003 bytes. Each length is also computed in two calls, the first
 * result being the start value of the second.
 */
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "support/testsupport.h"
#include "zip/crc32.h"

using kx::zip::Crc32;

TEST(UnzipCrc32, CheckValueAndChainingAgreeWithPython) {
    EXPECT_EQ(Crc32(0, "123456789", 9), 0xCBF43926u);
    EXPECT_EQ(Crc32(0, "", 0), 0u);
    std::mt19937 rng(7);
    std::string data(100003, '\0');
    for (char& c : data) c = static_cast<char>(rng());
    kx::test::TempDir dir;
    kx::test::WriteFileBytes(dir / "d", data);
    auto py = kx::test::RunPython("import sys,zlib;d=open(sys.argv[1],'rb').read()\n"
                                  "print(' '.join(str(zlib.crc32(d[:n])) for n in (1,7,8,9,63,64,65,127,128,200,1000,100003)))",
                                  {(dir / "d").string()});
    ASSERT_EQ(py.exit_code, 0) << py.output;
    std::string expected;
    // The script's lengths in the script's order, since the results are compared as one line. For
    // n = 1 the first call gets n / 3 = 0 bytes.
    for (size_t n : {1, 7, 8, 9, 63, 64, 65, 127, 128, 200, 1000, 100003}) {
        // Unaligned start and split into two calls: the same value as one pass.
        uint32_t split = Crc32(Crc32(0, data.data(), n / 3), data.data() + n / 3, n - n / 3);
        EXPECT_EQ(split, Crc32(0, data.data(), n));
        expected += (expected.empty() ? "" : " ") + std::to_string(split);
    }
    EXPECT_EQ(py.output, expected + "\n");
}
