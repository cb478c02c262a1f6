// A throw-away world for the main program's logic: its own registry folder,
// home, data and temporary folders, restored afterwards. Questions go to a
// ScriptedPrompter that fails the test on any it was not told about.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <optional>

#include "platform/prompter.h"
#include "platform/registry.h"
#include "support/testsupport.h"

namespace kx::app::test {

class StartupEnv : public ::testing::Test {
protected:
    void SetUp() override {
        cwd_ = std::filesystem::current_path();
        for (const char* sub : {"reg", "home", "tmp", "start"}) std::filesystem::create_directory(dir_ / sub);
        Set("KESTRIX_REGISTRY_DIR", (dir_ / "reg").string());
        Set("HOME", (dir_ / "home").string());
        Set("XDG_DATA_HOME", (dir_ / "home/data").string());
        Set("XDG_CONFIG_HOME", (dir_ / "home/config").string());
        Set("TMPDIR", (dir_ / "tmp").string());
        std::filesystem::current_path(dir_ / "start");
        // Done after the variables are set, so that nothing cached under an earlier registry
        // folder is used by the test.
        kx::platform::ResetRegistryCache();
        scope_.emplace(prompter_);
    }
    void TearDown() override {
        scope_.reset();
        // Leaves the temporary folder before dir_ is destroyed.
        std::filesystem::current_path(cwd_);
        for (auto& [name, value] : saved_) {
            if (value) setenv(name.c_str(), value->c_str(), 1);
            else unsetenv(name.c_str());
        }
        // A reporter set during the test could still refer to objects of that test, so both are
        // replaced by empty ones.
        kx::platform::SetRegistryDamageReporter({});
        kx::platform::SetRegistryWriteFailureReporter({});
        kx::platform::ResetRegistryCache();
    }
    void Set(const std::string& name, const std::string& value) {
        // Only the first call for a name saves the old value. A test that sets TMPDIR again after
        // SetUp still gets back the value from before the fixture. An empty optional means that
        // the variable was not set, and TearDown removes it.
        if (!saved_.count(name)) {
            const char* old = std::getenv(name.c_str());
            saved_[name] = old ? std::optional<std::string>(old) : std::nullopt;
        }
        setenv(name.c_str(), value.c_str(), 1);
    }
    std::string Hive() const { return kx::test::ReadFileBytes(dir_ / "reg/HKEY_CURRENT_USER.txt"); }

    kx::test::TempDir dir_;
    kx::platform::ScriptedPrompter prompter_{[](const std::string& m) { ADD_FAILURE() << m; }};

private:
    // Optional, so that it begins in SetUp and ends in TearDown while prompter_ lives on.
    std::optional<kx::platform::ScopedPrompter> scope_;
    std::filesystem::path cwd_;
    std::map<std::string, std::optional<std::string>> saved_;
};

}  // namespace kx::app::test
