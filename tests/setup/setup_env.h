// A fresh home for the setup tests: its own HOME, XDG folders and registry,
// and a source folder holding a small payload and an uninstaller.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <optional>
#include <set>

#include "platform/registry.h"
#include "support/testsupport.h"

namespace kx::setup::test {

namespace fs = std::filesystem;

// Gives each test a private home, registry and source folder inside one temporary folder, and
// points the program at them through environment variables. SetUp builds the first such world, and
// a test may call Fresh with another name for a new one. Set remembers the earlier value of each
// variable it changes, and TearDown puts them back.
class SetupEnv : public ::testing::Test {
protected:
    void SetUp() override { Fresh("run"); }
    void TearDown() override {
        for (auto& [name, v] : saved_) {
            if (v) setenv(name.c_str(), v->c_str(), 1);
            else unsetenv(name.c_str());
        }
        // Comes after the variables are restored, so that nothing cached from the test's registry
        // outlives it.
        platform::ResetRegistryCache();
    }
    // A new world under `name`: home, registry, and a source folder.
    void Fresh(const std::string& name) {
        root_ = dir_ / name;
        home_ = root_ / "home";
        fs::create_directories(home_);
        Set("HOME", home_.string());
        Set("XDG_DATA_HOME", (home_ / ".local/share").string());
        Set("XDG_CONFIG_HOME", (home_ / ".config").string());
        Set("KESTRIX_REGISTRY_DIR", (root_ / "registry").string());
        // The registry folder has just changed, and entries cached from the previous world must
        // not show up in this one.
        platform::ResetRegistryCache();
        src_ = root_ / "src";
        fs::create_directories(src_);
        kx::test::WriteFileBytes(src_ / "UninstallVMK", "#!/bin/sh\n");
        fs::permissions(src_ / "UninstallVMK", fs::perms(0755));
        MakePayload(R"({"entries": [
            {"name": "pellam", "data": "#!/bin/sh\nexit 0\n", "mode": "100755"},
            {"name": "kestrix", "data": "#!/bin/sh\nexit 0\n", "mode": "100755"},
            {"name": "ReadMe.txt", "data": "read me\n", "mode": "100644"},
            {"name": "pellam.hlp", "data": "index index.html\n", "mode": "100644"},
            {"name": "help/index.html", "data": "<p>help</p>", "mode": "100644"}]})");
    }
    // Needs root_ and src_ in place, so Fresh calls it last; a test can call it again to replace
    // the payload.
    void MakePayload(const std::string& layout) {
        kx::test::WriteFileBytes(root_ / "payload.json", layout);
        auto r = kx::test::RunCommand({"python3", (kx::test::SourceDir() / "tests/setup/make_payload.py").string(),
                                       (src_ / "data2.kxp").string(), (root_ / "payload.json").string()});
        ASSERT_EQ(r.exit_code, 0) << r.output;
    }
    // Every path under home (links not followed).
    std::set<std::string> Tree() const {
        std::set<std::string> out;
        for (auto it = fs::recursive_directory_iterator(home_); it != fs::recursive_directory_iterator(); ++it)
            out.insert(it->path().string());
        return out;
    }
    void Set(const std::string& name, const std::string& value) {
        // Only the first change of a variable saves its value. A second Fresh would otherwise save
        // the first world's folders as the ones to restore.
        if (!saved_.count(name)) {
            const char* old = std::getenv(name.c_str());
            // nullopt marks a variable that was not set at all, which TearDown removes again and
            // does not leave empty.
            saved_[name] = old ? std::optional<std::string>(old) : std::nullopt;
        }
        setenv(name.c_str(), value.c_str(), 1);
    }

    kx::test::TempDir dir_;
    fs::path root_, home_, src_;

private:
    std::map<std::string, std::optional<std::string>> saved_;
};

}  // namespace kx::setup::test
