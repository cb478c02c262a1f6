// Install, use and uninstall as a user would, on a fresh home with its own
// XDG folders and registry: scripts/package packs this build's programs
// (taken as they are, so the test builds nothing twice), the release
// folder's setup installs them on the terminal with typed answers, the
// installed programs run, and the installed uninstaller leaves the home as
// it was, but for the user's own files it was told to keep.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>

#include "platform/process.h"
#include "platform/program_info.h"
#include "platform/registry.h"
#include "setup/installation.h"
#include "support/testsupport.h"

namespace kx::setup {
namespace {

namespace fs = std::filesystem;
namespace pf = kx::platform;
using kx::test::CommandResult;
using kx::test::ReadFileBytes;
using kx::test::RunCommand;

// Lists files and folders by full path, without a trailing slash on folders. Comparing two such
// sets shows what was added or removed, but not a file whose content changed.
std::set<std::string> Tree(const fs::path& root) {
    std::set<std::string> out;
    for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it)
        out.insert(it->path().string());
    return out;
}

// The registry folder is set both in this process and in Env, so HiveValue reads the same rows
// that the started programs write. The cache, state and temporary folders lie beside home_ and not
// in it, so they do not show up when its tree is compared.
class EndToEnd : public ::testing::Test {
protected:
    void SetUp() override {
        // The desktop folder has to be there before setup runs, for the launcher expected on it
        // later.
        fs::create_directories(home_ / "Desktop");
        fs::create_directories(dir_ / "stub");
        // The desktop opener the main program's "-setup" run calls for its help page.
        kx::test::WriteFileBytes(dir_ / "stub/xdg-open", "#!/bin/sh\necho \"$@\" >> \"" + (dir_ / "opened").string() + "\"\n");
        fs::permissions(dir_ / "stub/xdg-open", fs::perms(0755));
        const char* old = std::getenv("KESTRIX_REGISTRY_DIR");
        // An unset variable is remembered as the empty string, which TearDown turns back into
        // unset.
        saved_registry_ = old ? old : "";
        setenv("KESTRIX_REGISTRY_DIR", (dir_ / "registry").c_str(), 1);
        pf::ResetRegistryCache();
    }
    void TearDown() override {
        if (saved_registry_.empty()) unsetenv("KESTRIX_REGISTRY_DIR");
        else setenv("KESTRIX_REGISTRY_DIR", saved_registry_.c_str(), 1);
        pf::ResetRegistryCache();
    }
    // The user's session; `display` keeps the test's X display, else there is none.
    std::vector<std::string> Env(bool display = false) const {
        std::vector<std::string> env = {
            "HOME=" + home_.string(),
            "XDG_DATA_HOME=" + (home_ / ".local/share").string(),
            "XDG_CONFIG_HOME=" + (home_ / ".config").string(),
            "XDG_CACHE_HOME=" + (dir_ / "cache").string(),
            "XDG_STATE_HOME=" + (dir_ / "state").string(),
            "KESTRIX_REGISTRY_DIR=" + (dir_ / "registry").string(),
            "TMPDIR=" + (dir_ / "tmp").string(),
            "PATH=" + (dir_ / "stub").string() + ":" + std::getenv("PATH"),
            "KESTRIX_PASSPHRASE=an end-to-end pass phrase",
        };
        // With both display variables empty the programs find no screen and have to talk on the
        // terminal, where the answers come from standard input.
        if (!display) env.insert(env.end(), {"DISPLAY=", "WAYLAND_DISPLAY="});
        return env;
    }
    static std::string HiveValue(pf::Hive hive, const std::string& key, const std::string& name) {
        // Other processes have written to the registry since the last look, so rows cached in this
        // one may be out of date. A key that does not exist is reported as "<absent>".
        pf::ResetRegistryCache();
        pf::RegKey k;
        std::string v = "<absent>";
        if (pf::RegOpenKey(pf::RegKey::Root(hive), key, k) == pf::kRegOk) pf::RegGetString(k, name, v);
        return v;
    }

    // Must stay declared above home_, whose initializer uses it; members are built in the order of
    // their declaration.
    kx::test::TempDir dir_;
    fs::path home_ = dir_ / "home";
    std::string saved_registry_;
};

TEST_F(EndToEnd, InstallUseAndUninstallLeaveNothingBehind) {
    fs::create_directories(dir_ / "tmp");
    CommandResult r = RunCommand({"bash", (kx::test::SourceDir() / "scripts/package").string(), "--bin",
                                  kx::test::ProgramPath("pellam").parent_path().string(), "--out",
                                  (dir_ / "dist").string(), "--level", "1"});
    ASSERT_EQ(r.exit_code, 0) << r.output;
    const std::string version = "kestrix-" + std::string(pf::ProductVersion());  // what the package script read from the build
    const fs::path release = dir_ / "dist" / version;
    for (const char* f : {"setup", "UninstallVMK", "data2.kxp"}) ASSERT_TRUE(fs::exists(release / f)) << f;
    ASSERT_TRUE(fs::exists(dir_ / "dist" / (version + ".tar.gz")));

    const std::set<std::string> before = Tree(home_);
    // Page 101: a folder with a blank; Next; both options; Next; Finish; OK to the PATH note.
    r = RunCommand({(release / "setup").string()}, "~/Kes trix/kestrix\n\ny\ny\n\n\n\n", Env(), dir_.path());
    ASSERT_EQ(r.exit_code, 0) << r.output;
    EXPECT_NE(r.output.find("Extracting: pellam"), std::string::npos) << r.output;
    EXPECT_NE(r.output.find("export PATH=\"$HOME/.local/bin:$PATH\""), std::string::npos) << r.output;

    const std::string folder = (home_ / "Kes trix/kestrix").string() + "/";
    const std::string bin = (home_ / ".local/bin").string() + "/";
    const std::string share = (home_ / ".local/share").string() + "/";
    for (const char* f : {"pellam", "kestrix", "kxshlext-host", "libkxshlext.so"})
        EXPECT_EQ(fs::status(folder + f).permissions() & fs::perms::owner_exec, fs::perms::owner_exec) << f;
    for (const char* f : {"ReadMe.txt", "pellam.hlp", "sample.zip", "help/index.html",
                          "icons/hicolor/48x48/apps/ostrevin-kestrix.png"})
        EXPECT_TRUE(fs::is_regular_file(folder + f)) << f;
    EXPECT_TRUE(fs::exists(folder + "UninstallVMK"));
    EXPECT_EQ(HiveValue(pf::Hive::LocalMachine, std::string(kUninstallKeyPath) + "\\Kestrix", "UninstallString"),
              pf::QuoteArgument(folder + "UninstallVMK") + " -- " + pf::QuoteArgument(folder + "deinst.lst"));
    const std::string launcher = share + "applications/ostrevin-kestrix.desktop";
    EXPECT_NE(ReadFileBytes(launcher).find("TryExec=" + folder + "pellam\n"), std::string::npos);
    EXPECT_EQ(RunCommand({"desktop-file-validate", launcher}).output, "");
    for (const std::string& f : {home_.string() + "/Desktop/Kestrix.desktop", share + "applications/Kestrix/Kestrix.desktop",
                                share + "applications/Kestrix/Uninstall.desktop"})
        EXPECT_TRUE(fs::exists(f)) << f;
    const std::string script = ReadFileBytes(folder + "deinst.lst");
    for (const std::string& line : {std::string("Name:Kestrix\n"), "File:" + folder + "pellam\n", " " + launcher + "\n",
                                   " " + bin + "kestrix\n", "Dire:" + folder + "\n",
                                   std::string("HKCR:CLSID\\{A3F6E1E1-2964-11d2-8D20-444553540000}\n")})
        EXPECT_NE(script.find(line), std::string::npos) << line;

    // The main program's own start with "-setup" registers it and opens the welcome page.
    r = RunCommand({folder + "pellam", "-setup"}, "", Env(true));
    EXPECT_EQ(r.exit_code, 0) << r.output;
    EXPECT_EQ(HiveValue(pf::Hive::ClassesRoot, "CLSID\\{A3F6E1E1-2964-11d2-8D20-444553540000}\\InProcServer32", ""),
              folder + "libkxshlext.so");
    EXPECT_EQ(HiveValue(pf::Hive::ClassesRoot, "Pellam.Document\\shell\\open\\command", ""),
              folder + "pellam \"%1\"");
    EXPECT_NE(ReadFileBytes(dir_ / "opened").find("help/welcome.html"), std::string::npos);
    r = RunCommand({folder + "kxshlext-host", "--menu", folder + "ReadMe.txt"}, "", Env());
    EXPECT_EQ(r.output, "0\tOpen with Kestrix\tOpen the file with Kestrix\n");

    // The command from ~/.local/bin: a key, then a file signed and verified.
    kx::test::WriteFileBytes(dir_ / "letter.txt", "Signed at the end of the test.\n");
    r = RunCommand({bin + "kestrix", "keygen", "--name", "End To End"}, "", Env());
    ASSERT_EQ(r.exit_code, 0) << r.output;
    r = RunCommand({bin + "kestrix", "sign", (dir_ / "letter.txt").string(), "-o", (dir_ / "letter.signed").string()},
                   "", Env());
    ASSERT_EQ(r.exit_code, 0) << r.output;
    r = RunCommand({bin + "kestrix", "verify", (dir_ / "letter.signed").string()}, "", Env());
    EXPECT_EQ(r.exit_code, 0) << r.output;

    // The registered uninstall command, both questions answered Yes.
    const std::vector<std::string> uninstall = pf::SplitArguments(
        HiveValue(pf::Hive::LocalMachine, std::string(kUninstallKeyPath) + "\\Kestrix", "UninstallString"));
    r = RunCommand(uninstall, "y\ny\n", Env(), dir_.path());
    EXPECT_EQ(r.exit_code, 0) << r.output;

    // What is left: the home as it was, plus the user's keys and records.
    const std::string kept = share + "kestrix";
    std::set<std::string> expected = before;
    for (const std::string& p : Tree(home_))
        if (p.rfind(kept, 0) == 0) expected.insert(p);
    if (fs::exists(kept)) expected.insert({home_.string() + "/.local", share.substr(0, share.size() - 1)});
    EXPECT_EQ(Tree(home_), expected);
    EXPECT_FALSE(fs::exists(folder));
    EXPECT_EQ(HiveValue(pf::Hive::LocalMachine, std::string(kUninstallKeyPath) + "\\Kestrix", "DisplayName"),
              "<absent>");
    EXPECT_EQ(HiveValue(pf::Hive::ClassesRoot, "Pellam.Document", ""), "<absent>");
    EXPECT_EQ(HiveValue(pf::Hive::CurrentUser, "Software\\Ostrevin\\Kestrix\\settings", "SigFolder"), "<absent>");

    // The same release folder once more, its pages as dialogs answered by key presses.
    if (!kx::test::HaveProgram("Xvfb") || !kx::test::HaveProgram("xdotool")) GTEST_SKIP() << "no Xvfb or xdotool";
    const std::set<std::string> clean = Tree(home_);
    r = RunCommand({"python3", (kx::test::SourceDir() / "tests/setup/setup_drive.py").string(), "--after",
                    (dir_ / "opened").string(), "2", (release / "setup").string(), "Kestrix(tm) 1.0 - Setup=Return", "Kestrix(tm) 1.0 - Setup=Return",
                    "Kestrix(tm) 1.0 - Setup=Return", "Kestrix - Setup=Return"},
                   "", Env());
    ASSERT_EQ(r.exit_code, 0) << r.output;
    EXPECT_NE(r.output.find("EXIT 0"), std::string::npos) << r.output;
    const std::string default_folder = (home_ / ".local/opt/kestrix").string() + "/";
    EXPECT_TRUE(fs::exists(default_folder + "pellam"));
    EXPECT_TRUE(fs::exists(default_folder + "deinst.lst"));
    EXPECT_TRUE(fs::exists(launcher));
    EXPECT_EQ(HiveValue(pf::Hive::ClassesRoot, "Pellam.Document\\shell\\open\\command", ""),
              default_folder + "pellam \"%1\"")
        << "the setup started the installed program with -setup";
    r = RunCommand(pf::SplitArguments(HiveValue(pf::Hive::LocalMachine, std::string(kUninstallKeyPath) + "\\Kestrix",
                                                "UninstallString")),
                   "y\ny\n", Env(), dir_.path());
    EXPECT_EQ(r.exit_code, 0) << r.output;
    EXPECT_EQ(Tree(home_), clean);
}

}  // namespace
}  // namespace kx::setup
