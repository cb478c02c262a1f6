/*
 * Checks how the address of an ID server becomes submission and lookup URLs, and what a lookup
 * does with and without a desktop opener. The lookup tests run in a fixture that gives each its
 * own registry folder and a PATH of one empty folder, so neither the user's settings nor a real
 * browser take part. The server is written to the registry first, the lookup builds its URL from
 * it, and a recording xdg-open or a scripted prompter catches the outcome.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include "net/id_server.h"
#include "platform/prompter.h"
#include "platform/registry.h"
#include "support/testsupport.h"

namespace kx::net {
namespace {

namespace fs = std::filesystem;
using kx::test::ReadFileBytes;
using kx::test::TempDir;
using kx::test::WriteFileBytes;

TEST(IdServerUrls, ServerSettingTakesAnOptionalSchemeAndPort) {
    const struct {
        const char *server, *submit;
    } cases[] = {
        {"ids.example", "http://ids.example/cgi-bin/submitid.cgi"},
        {"127.0.0.1:8080", "http://127.0.0.1:8080/cgi-bin/submitid.cgi"},
        {"https://ids.example/", "https://ids.example/cgi-bin/submitid.cgi"},
        {"http://[::1]:81", "http://[::1]:81/cgi-bin/submitid.cgi"},
    };
    for (const auto& c : cases) EXPECT_EQ(SubmissionUrl(c.server), c.submit) << c.server;
}

TEST(IdServerUrls, LookupUrlCarriesTheIdAndTheSerialInHex) {
    const std::string id = "ABCD-EFGH-IJKLM--NOPQ-RSTU-VWXY2";
    // The serial is written as its unsigned 32-bit pattern without leading zeros: -2 becomes
    // FFFFFFFE, and the 0 below stays a single digit.
    EXPECT_EQ(LookupUrl("ids.example", id, -2), "http://ids.example/cgi-bin/idsearch.cgi?ID=" + id + "&S=FFFFFFFE");
    EXPECT_EQ(LookupUrl("h:99", id, 0x1a2b), "http://h:99/cgi-bin/idsearch.cgi?ID=" + id + "&S=1A2B");
    // Whatever else an ID holds cannot add parameters or leave the query.
    EXPECT_EQ(LookupUrl("h", "A&S=1 #", 0), "http://h/cgi-bin/idsearch.cgi?ID=A%26S%3D1%20%23&S=0");
}

class LookupTest : public ::testing::Test {
protected:
    void SetUp() override {
        setenv("KESTRIX_REGISTRY_DIR", (dir_ / "reg").c_str(), 1);
        platform::ResetRegistryCache();
        fs::create_directory(dir_ / "bin");
        old_path_ = std::getenv("PATH");
        setenv("PATH", (dir_ / "bin").c_str(), 1);  // no desktop opener unless a test adds one
    }
    void TearDown() override {
        setenv("PATH", old_path_.c_str(), 1);
        platform::ResetRegistryCache();
    }
    TempDir dir_;
    std::string old_path_;
};

TEST_F(LookupTest, OpensTheLookupPageOfTheConfiguredServer) {
    fs::path opener = dir_ / "bin" / "xdg-open";
    kx::test::WriteRecordingProgram(opener, dir_ / "opened");
    // The test's folder stands first, so its xdg-open is found ahead of an installed one.
    setenv("PATH", ((dir_ / "bin").string() + ":/usr/bin:/bin").c_str(), 1);
    WriteIdServerServer("127.0.0.1:8080");
    platform::ScriptedPrompter prompter;  // no question may be asked
    platform::ScopedPrompter scoped(prompter);
    // A result above 32 means success, as with ShellExecute; the test without a browser expects 32
    // or less.
    EXPECT_GT(LookupSignatureId("ABCD-EFGH-IJKLM--NOPQ-RSTU-VWXY2", -2), 32);
    // The opener is a separate process, so the call may return before the file is there.
    ASSERT_TRUE(kx::test::WaitForFile(dir_ / "opened"));
    EXPECT_EQ(ReadFileBytes(dir_ / "opened"),
              "http://127.0.0.1:8080/cgi-bin/idsearch.cgi?ID=ABCD-EFGH-IJKLM--NOPQ-RSTU-VWXY2&S=FFFFFFFE\n");
    EXPECT_TRUE(prompter.asked().empty());
}

TEST_F(LookupTest, NoBrowserIsSaid) {
    platform::ScriptedPrompter prompter;
    prompter.Then(platform::PromptAnswer::Ok);
    platform::ScopedPrompter scoped(prompter);
    EXPECT_LE(LookupSignatureId("ABCD-EFGH-IJKLM--NOPQ-RSTU-VWXY2", 5), 32);
    ASSERT_EQ(prompter.asked().size(), 1u);
    EXPECT_EQ(prompter.asked()[0].title, "Cannot find default web browser");
    EXPECT_EQ(prompter.asked()[0].icon, platform::PromptIcon::Warning);
}

}  // namespace
}  // namespace kx::net
