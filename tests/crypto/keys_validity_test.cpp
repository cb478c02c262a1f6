// The validity period of a new key: local date fields within the dialog's
// ranges, converted to seconds since 1970 GMT, and the dates `keygen` takes.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

#include "crypto/validity_period.h"

namespace kx::crypto {
namespace {

// Pins the process to a Central European zone with daylight saving, so that local date fields can
// be compared with fixed GMT seconds. Set-up saves the caller's TZ and tear-down puts it back,
// with a tzset after each change because the C library keeps the zone it last read. The tests then
// go from text to fields to seconds, and from a given time to a default period.
class KeysValidity : public ::testing::Test {
protected:
    void SetUp() override {
        const char* tz = std::getenv("TZ");
        saved_ = tz ? tz : "";
        // An unset TZ differs from an empty one, so tear-down needs this flag to know which to
        // restore.
        had_ = tz != nullptr;
        setenv("TZ", "CET-1CEST,M3.5.0,M10.5.0/3", 1);
        tzset();
    }
    void TearDown() override {
        if (had_) setenv("TZ", saved_.c_str(), 1);
        else unsetenv("TZ");
        tzset();
    }
    std::string saved_;
    bool had_ = false;
};

TEST_F(KeysValidity, LocalFieldsBecomeGmtSeconds) {
    const struct { const char* text; bool ok; uint32_t want; } cases[] = {
        {"2024-01-15", true, 1705273200},            // 00:00 CET = 23:00 GMT the day before
        {"2024-07-01 12:30", true, 1719829800},      // summer time
        {"2036-12-31 23:59:59", true, 2114377199},
        {"2024-07-01T12:30:05", true, 1719829805},
        {"1969-12-31", false, 0},
        {"2037-01-01", false, 0},
        {"2024-13-01", false, 0},
        {"2024-01-01 24:00", false, 0},
        {"2024-01-01x", false, 0},
        {"yesterday", false, 0},
    };
    for (const auto& c : cases) {
        LocalDateTime t;
        uint32_t seconds = 0;
        bool ok = ParseLocalDateTime(c.text, &t) && ToValidityTime(t, &seconds);
        EXPECT_EQ(ok, c.ok) << c.text;
        if (c.ok) {
            EXPECT_EQ(seconds, c.want) << c.text;
        }
    }
    // Midnight here is -3600 seconds, so fields that look valid can still fall outside an unsigned
    // count.
    LocalDateTime first_second{1970, 1, 1, 0, 0, 0};  // 1969-12-31 23:00 GMT
    uint32_t s;
    EXPECT_FALSE(ToValidityTime(first_second, &s));
}

TEST_F(KeysValidity, DefaultIsNowToFiveYearsLater) {
    LocalDateTime from, to;
    // This is 10:30:05 GMT, hence 12:30:05 in summer time.
    DefaultValidity(1719829805, &from, &to);
    EXPECT_EQ(from.year, 2024);
    EXPECT_EQ(from.hour, 12);
    EXPECT_EQ(to.year, 2029);
    EXPECT_EQ(to.month, from.month);
    EXPECT_EQ(to.second, 5);
}

}  // namespace
}  // namespace kx::crypto
