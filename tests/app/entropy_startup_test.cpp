// Start-up seeds the entropy pool from "bigrandstr" and installs the two
// built-in trust records; exit writes the pool back as 256 hexadecimal digits.
#include <gtest/gtest.h>

#include <regex>

#include "app/shell/settings.h"
#include "app/shell/startup.h"
#include "crypto/trust.h"
#include "platform/profile.h"
#include "startup_env.h"

namespace kx::app {
namespace {

class EntropyStartup : public test::StartupEnv {};

TEST_F(EntropyStartup, PoolIsSavedAtExitAndBuiltInRecordsInstalled) {
    AppState state;
    ASSERT_TRUE(StartBeforeWindows(state, {}));
    for (const crypto::BuiltInRecord& b : crypto::kBuiltInRecords) {
        crypto::TrustRecord rec;
        EXPECT_EQ(crypto::ReadTrustRecord(b.id, &rec), crypto::kTrusted) << b.name;
        EXPECT_EQ(rec.name, b.name);
        EXPECT_EQ(crypto::LastStamp(b.id), crypto::kBuiltInLastStamp);
    }
    RunExit(state);
    std::string first = platform::ProfileGetString(kSettingsSection, "bigrandstr", "");
    EXPECT_TRUE(std::regex_match(first, std::regex("[0-9A-F]{256}"))) << first;

    AppState again;
    ASSERT_TRUE(StartBeforeWindows(again, {}));
    RunExit(again);
    std::string second = platform::ProfileGetString(kSettingsSection, "bigrandstr", "");
    EXPECT_EQ(second.size(), 256u);
    EXPECT_NE(second, first);
    EXPECT_TRUE(prompter_.asked().empty());
}

}  // namespace
}  // namespace kx::app
