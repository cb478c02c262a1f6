// The encounter file: counting repeated sightings, linking new ones, the
// byte layout (read back by Python's struct), and damaged files whose
// chains loop, point past the end or claim overlong texts.
#include <gtest/gtest.h>

#include "crypto/encounter.h"
#include "support/testsupport.h"

namespace kx::crypto {
namespace {

// The default text is 16 characters long, which the byte layout check below relies on. The count
// and the next offset are not set here.
EncounterRecord Seen(int32_t serial, uint32_t time, const std::string& text = "File: /tmp/a.zip") {
    EncounterRecord r;
    r.serial = serial;
    r.time = time;
    r.action = kEncounterVerify;
    r.text = text;
    return r;
}

TEST(EncounterFile, CountsRepeatsAndLinksNewSightings) {
    test::TempDir dir;
    std::string path = dir / "ENCOUNT.DAT";
    // The base is both input and output: kNoChain means no record yet, and the first append
    // replaces it with the offset of the new record, here 0 because the file is new.
    int32_t base = kNoChain;
    bool created = false;
    ASSERT_TRUE(AppendEncounter(path, &base, false, Seen(5, 1000), &created));
    EXPECT_TRUE(created);
    EXPECT_EQ(base, 0);
    // Serial, time and action all match the first record, so its count goes up to 2 and no record
    // is added. The next two calls each differ in one of these fields and so link new records.
    ASSERT_TRUE(AppendEncounter(path, &base, false, Seen(5, 1000), &created));
    EXPECT_FALSE(created);
    ASSERT_TRUE(AppendEncounter(path, &base, false, Seen(6, 1000), &created));
    EncounterRecord sign = Seen(6, 1000);
    sign.action = kEncounterSign;  // same serial and time, another action
    ASSERT_TRUE(AppendEncounter(path, &base, false, sign, &created));

    auto rows = ReadEncounterChain(path, base);
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0].count, 2);
    EXPECT_EQ(rows[1].serial, 6);
    EXPECT_EQ(rows[2].action, kEncounterSign);

    // Another signature's chain in the same file stays apart.
    int32_t other = kNoChain;
    // This sighting equals the first record of the other chain, yet it gets its own record:
    // matching looks only along the chain that starts at the given base.
    ASSERT_TRUE(AppendEncounter(path, &other, false, Seen(5, 1000), &created));
    EXPECT_EQ(ReadEncounterChain(path, other).size(), 1u);
    EXPECT_EQ(ReadEncounterChain(path, base).size(), 3u);

    // start_new_chain forgets the old records.
    ASSERT_TRUE(AppendEncounter(path, &base, true, Seen(5, 1000), &created));
    EXPECT_EQ(ReadEncounterChain(path, base).size(), 1u);

    // The base has moved on, but the first record is still at offset 0 with its count of 2. Its
    // header is seven little-endian 4-byte fields, 28 bytes, followed by 16 bytes of text, so its
    // next offset is 28 + 16 = 44.
    test::CommandResult py = test::RunPython(R"(
import struct, sys
d = open(sys.argv[1], 'rb').read()
s, t, c, a, z, n, l = struct.unpack_from('<iIiiiii', d, 0)
print(s, t, c, a, z, n, l, d[28:28+l].decode())
)", {path});
    EXPECT_EQ(py.output, "5 1000 2 1 0 44 16 File: /tmp/a.zip\n");
}

TEST(EncounterFile, DamagedChainsEndTheWalkWithoutWriting) {
    struct Case {
        const char* name;
        int32_t next;    // the first record's next offset
        int32_t length;  // its text length
        size_t rows;     // what a reader gets
    };
    // The first three rows have a sound first record and a bad link, so one row is read. In the
    // last two the record itself is rejected: 4001 exceeds the text limit, and 28 + 3000 runs past
    // the 32-byte file.
    const Case cases[] = {
        {"loop to itself", 0, 4, 1},
        {"past the end", 100000, 4, 1},
        {"negative next", -7, 4, 1},
        {"text over 4000", -1, 4001, 0},
        {"text past the end", -1, 3000, 0},
    };
    for (const Case& c : cases) {
        test::TempDir dir;
        std::string path = dir / "ENCOUNT.DAT";
        std::string rec(28 + 4, '\0');
        // Stores the value with its lowest byte first. The cast to unsigned gives negative values
        // a defined bit pattern: -7 becomes f9 ff ff ff.
        auto put = [&rec](size_t at, int32_t v) {
            for (int i = 0; i < 4; ++i) rec[at + i] = static_cast<char>(static_cast<uint32_t>(v) >> (8 * i));
        };
        put(0, 1);  put(4, 10);  put(8, 1);  put(12, 1);
        put(20, c.next);
        put(24, c.length);
        rec.replace(28, 4, "abcd");
        test::WriteFileBytes(path, rec);

        EXPECT_EQ(ReadEncounterChain(path, 0).size(), c.rows) << c.name;
        int32_t base = 0;
        // Starts as true so that the check below proves the call cleared it.
        bool created = true;
        // Serial 2 at time 20 does not match the stored record, serial 1 at time 10, so a sound
        // chain would gain a record here. On a damaged one the call still returns true but adds
        // nothing.
        EXPECT_TRUE(AppendEncounter(path, &base, false, Seen(2, 20), &created)) << c.name;
        EXPECT_FALSE(created);
        EXPECT_EQ(test::ReadFileBytes(path), rec) << c.name << ": a damaged chain is left as it is";
    }
}

TEST(EncounterFile, LongTextsAreCutSoTheRecordStaysReadable) {
    test::TempDir dir;
    std::string path = dir / "ENCOUNT.DAT";
    int32_t base = kNoChain;
    bool created;
    // The reader refuses texts over 4000 characters, so storing all 5000 would leave a record that
    // could not be read back.
    ASSERT_TRUE(AppendEncounter(path, &base, false, Seen(1, 1, std::string(5000, 'x')), &created));
    auto rows = ReadEncounterChain(path, base);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].text.size(), 4000u);
}

TEST(EncounterFile, DisplayForms) {
    EXPECT_EQ(FormatEncounterSerial(-1), "(NA)");
    EXPECT_EQ(FormatEncounterSerial(42), "42");
    // The time is shown in UTC: 897006058 is 10382 days, which reach 1998-06-05, plus 1258
    // seconds, or 20:58.
    EXPECT_EQ(FormatEncounterTime(897006058), "1998-06-05 00:20:58");
    // Several codes share a name, and the values 0 and 8 on either side of the named range give
    // "(NA)".
    const std::pair<int, const char*> actions[] = {{1, "Verify"}, {2, "Verify"}, {3, "Sign"}, {5, "Sign"},
                                                   {6, "Encrypt"}, {7, "Decrypt"}, {0, "(NA)"}, {8, "(NA)"}};
    for (auto [a, name] : actions) EXPECT_STREQ(EncounterActionName(a), name);
}

}  // namespace
}  // namespace kx::crypto
