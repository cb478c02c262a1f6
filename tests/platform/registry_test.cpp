#include "platform/registry.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <regex>

#include "platform/profile.h"
#include "support/testsupport.h"

namespace kx::platform {
namespace {

namespace fs = std::filesystem;
using kx::test::ReadFileBytes;
using kx::test::TempDir;
using kx::test::WriteFileBytes;

// Every test gets its own registry folder.
class RegistryTest : public ::testing::Test {
protected:
    // The folder is set before the cache is dropped, so the next access loads from the new place
    // and nothing of the previous test is left.
    void SetUp() override {
        setenv("KESTRIX_REGISTRY_DIR", dir_.path().c_str(), 1);
        ResetRegistryCache();
        SetRegistryDamageReporter([this](const std::string& m) { reports_.push_back(m); });
    }
    // The reporter holds a pointer to this fixture, so it must be gone before the fixture is
    // destroyed.
    void TearDown() override {
        SetRegistryDamageReporter({});
        ResetRegistryCache();
    }
    // The hive as another process would see it: forget the cache and read the file again.
    void Reload() { ResetRegistryCache(); }

    TempDir dir_;
    std::vector<std::string> reports_;
    // Made once and used across Reload(), so a root key has to stay usable after the cache is
    // dropped.
    RegKey hkcu_ = RegKey::Root(Hive::CurrentUser);
};

// Writes awkward values, drops the cache and reads them back, so that what is compared has been
// through the file's escaping and parsing.
TEST_F(RegistryTest, ValuesSurviveTheFileAndKeepTheirTypes) {
    RegKey k;
    ASSERT_EQ(RegCreateKey(hkcu_, "Software\\Ostrevin\\Kestrix\\Settings", k), kRegOk);
    // Has the characters the file format itself uses (quotes, backslash, brackets, percent,
    // semicolon), line breaks, a control byte and UTF-8. Unescaped, a line break alone would split
    // the value over two lines.
    const std::string awkward = "line1\nline2\t\"quoted\" back\\slash \x01 [x] %41 ; caf\xc3\xa9";
    EXPECT_EQ(RegSetString(k, "CustFilterStr", awkward), kRegOk);
    // The empty name is the key's default value, written as "@=" in the file.
    EXPECT_EQ(RegSetString(k, "", "default value"), kRegOk);
    EXPECT_EQ(RegSetString(k, "empty", ""), kRegOk);
    EXPECT_EQ(RegSetDword(k, "SortType", 0xFFFFFFFFu), kRegOk);
    RegKey odd;
    // Brackets and percent signs in a key name must be escaped, as the name stands between
    // brackets in its header line.
    ASSERT_EQ(RegCreateKey(k, "key [with] %brackets%", odd), kRegOk);
    EXPECT_EQ(RegSetDword(odd, "n", 7), kRegOk);

    Reload();
    // Lookup ignores case and a trailing backslash.
    ASSERT_EQ(RegOpenKey(hkcu_, "software\\OSTREVIN\\kestrix\\settings\\", k), kRegOk);
    EXPECT_EQ(k.path(), "Software\\Ostrevin\\Kestrix\\Settings");  // case as created
    std::string s;
    uint32_t d = 0;
    EXPECT_EQ(RegGetString(k, "custfilterstr", s), kRegOk);
    EXPECT_EQ(s, awkward);
    EXPECT_EQ(RegGetString(k, "", s), kRegOk);
    EXPECT_EQ(s, "default value");
    EXPECT_EQ(RegGetString(k, "empty", s), kRegOk);
    EXPECT_EQ(s, "");
    EXPECT_EQ(RegGetDword(k, "SortType", d), kRegOk);
    EXPECT_EQ(d, 0xFFFFFFFFu);
    // A value of the other type is not converted; the error differs from the one for a missing
    // value, so callers can tell the two apart.
    EXPECT_EQ(RegGetDword(k, "CustFilterStr", d), kRegMoreData);
    EXPECT_EQ(RegGetString(k, "SortType", s), kRegMoreData);
    EXPECT_EQ(RegGetString(k, "missing", s), kRegNotFound);
    ASSERT_EQ(RegOpenKey(k, "KEY [WITH] %BRACKETS%", odd), kRegOk);
    EXPECT_EQ(RegGetDword(odd, "n", d), kRegOk);
    EXPECT_EQ(d, 7u);

    // The file is text a person can read and edit.
    std::string text = ReadFileBytes(HiveFilePath(Hive::CurrentUser));
    EXPECT_NE(text.find("[Software\\Ostrevin\\Kestrix\\Settings]\n"), std::string::npos) << text;
    EXPECT_NE(text.find("\"SortType\"=dword:ffffffff\n"), std::string::npos) << text;
    EXPECT_NE(text.find("@=\"default value\"\n"), std::string::npos) << text;
    EXPECT_TRUE(reports_.empty());
}

// Order is checked after a reload, so it has to be kept by the file and not only in memory.
TEST_F(RegistryTest, EnumeratesInCreationOrderAndDeletesTrees) {
    RegKey base, k;
    ASSERT_EQ(RegCreateKey(hkcu_, "Base", base), kRegOk);
    // The third name creates three nested keys, but only "Mid" is a direct child of Base, so the
    // enumeration below finds three names.
    for (const char* n : {"Zeta", "alpha", "Mid\\Deep\\Deeper"}) ASSERT_EQ(RegCreateKey(base, n, k), kRegOk);
    ASSERT_EQ(RegSetDword(base, "b", 1), kRegOk);
    ASSERT_EQ(RegSetString(base, "a", "x"), kRegOk);
    Reload();

    std::vector<std::string> keys;
    std::string name;
    // Indexes run from 0 until the call stops returning kRegOk.
    for (uint32_t i = 0; RegEnumKey(base, i, name) == kRegOk; ++i) keys.push_back(name);
    EXPECT_EQ(keys, (std::vector<std::string>{"Zeta", "alpha", "Mid"}));
    RegType type;
    ASSERT_EQ(RegEnumValue(base, 0, name, type), kRegOk);
    EXPECT_EQ(name, "b");
    EXPECT_EQ(type, kRegDword);
    ASSERT_EQ(RegEnumValue(base, 1, name, type), kRegOk);
    EXPECT_EQ(type, kRegSz);
    EXPECT_EQ(RegEnumValue(base, 2, name, type), kRegNoMoreItems);

    // A single-key delete refuses a key with subkeys; the tree delete takes it all.
    EXPECT_EQ(RegDeleteKey(base, "Mid"), kRegAccessDenied);
    // A path can reach several levels down, and only its last key goes. "Mid" and "Deep" stay,
    // which is why "mid" can still be opened below.
    EXPECT_EQ(RegDeleteKey(base, "Mid\\Deep\\Deeper"), kRegOk);
    EXPECT_EQ(RegDeleteKey(base, "Mid\\Deep\\Deeper"), kRegNotFound);
    EXPECT_EQ(RegDeleteKey(base, "Nope\\Deeper"), kRegNotFound);
    // An empty name would mean the base key itself; it is refused instead.
    EXPECT_EQ(RegDeleteKey(base, ""), kRegInvalidName);
    RegKey mid;
    // Opened before the tree is deleted, to hold a key that is then gone from under it.
    ASSERT_EQ(RegOpenKey(base, "mid", mid), kRegOk);
    EXPECT_EQ(RegDeleteTree(hkcu_, "Base"), kRegOk);
    EXPECT_EQ(RegOpenKey(hkcu_, "Base", k), kRegNotFound);
    // A key deleted while open answers so, and nothing writes through it.
    EXPECT_EQ(RegSetDword(mid, "v", 1), kRegKeyDeleted);
    EXPECT_EQ(RegEnumKey(mid, 0, name), kRegKeyDeleted);
    Reload();
    // Shows that the deletion reached the file and that the write through "mid" didn't bring the
    // tree back.
    EXPECT_EQ(RegOpenKey(hkcu_, "Base", k), kRegNotFound);
    EXPECT_EQ(RegDeleteValue(hkcu_, "nothing"), kRegNotFound);
}

// Writing to two hives creates two files, each named after its hive. The failed open in the third
// leaves no file, as only a write makes one.
TEST_F(RegistryTest, HivesAreSeparateFiles) {
    RegKey k;
    ASSERT_EQ(RegCreateKey(RegKey::Root(Hive::ClassesRoot), ".zip", k), kRegOk);
    ASSERT_EQ(RegSetString(k, "", "Pellam.Document"), kRegOk);
    ASSERT_EQ(RegCreateKey(RegKey::Root(Hive::LocalMachine), "Software", k), kRegOk);
    EXPECT_EQ(RegOpenKey(hkcu_, ".zip", k), kRegNotFound);
    EXPECT_TRUE(fs::exists(dir_ / "HKEY_CLASSES_ROOT.txt"));
    EXPECT_TRUE(fs::exists(dir_ / "HKEY_LOCAL_MACHINE.txt"));
    EXPECT_FALSE(fs::exists(dir_ / "HKEY_CURRENT_USER.txt"));  // nothing written there yet
}

// The two values are written with the wrong types on purpose: a string where a number is read and
// a number where a string is read. Both reads give the caller's default.
TEST_F(RegistryTest, ProfileFunctionsTakeDefaultsForMissingOrMistypedValues) {
    EXPECT_EQ(ProfileGetInt("Settings", "SortType", 7), 7);
    EXPECT_EQ(ProfileGetString("Settings", "DefAddDir", "/start"), "/start");
    EXPECT_FALSE(fs::exists(HiveFilePath(Hive::CurrentUser)));  // reading writes nothing

    ASSERT_TRUE(ProfileWriteString("Settings", "SortType", "not a number"));
    ASSERT_TRUE(ProfileWriteInt("Settings", "DefAddDir", 3));
    ASSERT_TRUE(ProfileWriteInt("Settings", "g_pathradio", -1));
    Reload();
    EXPECT_EQ(ProfileGetInt("Settings", "SortType", 7), 7);
    EXPECT_EQ(ProfileGetString("Settings", "DefAddDir", "/start"), "/start");
    // -1 is kept through the file although a dword is unsigned, so the value is turned back into a
    // signed int on reading.
    EXPECT_EQ(ProfileGetInt("Settings", "g_pathradio", 1), -1);
    RegKey k;
    // Profile sections are subkeys of this fixed program key.
    ASSERT_EQ(RegOpenKey(hkcu_, "Software\\Ostrevin\\Kestrix\\Settings", k), kRegOk);
}

TEST_F(RegistryTest, DamagedHiveIsKeptAsideAndReportedOnce) {
    // The first two lines are well formed. The value 1 must still not be used: a file with one bad
    // line is dropped as a whole, so the reads below give 5.
    const std::string garbage = "[Software\\Ostrevin]\n\"ok\"=dword:00000001\nthis line is not a value\n";
    WriteFileBytes(HiveFilePath(Hive::CurrentUser), garbage);

    // The program starts with defaults.
    EXPECT_EQ(ProfileGetInt("", "ok", 5), 5);
    EXPECT_EQ(ProfileGetInt("", "ok", 5), 5);
    // Still one report after two reads: the first one moved the file aside and left an empty hive
    // in the cache.
    ASSERT_EQ(reports_.size(), 1u);
    // The message gives the first line that can't be read, and the name the file was kept under.
    EXPECT_NE(reports_[0].find("line 3"), std::string::npos) << reports_[0];
    EXPECT_NE(reports_[0].find("HKEY_CURRENT_USER.txt.damaged"), std::string::npos) << reports_[0];
    EXPECT_EQ(ReadFileBytes(dir_ / "HKEY_CURRENT_USER.txt.damaged"), garbage);

    // New settings go to a new file; the damaged one stays as it was.
    ASSERT_TRUE(ProfileWriteInt("", "ok", 2));
    Reload();
    EXPECT_EQ(ProfileGetInt("", "ok", 5), 2);
    EXPECT_EQ(ReadFileBytes(dir_ / "HKEY_CURRENT_USER.txt.damaged"), garbage);

    // A second damaged file does not replace the first one kept aside.
    WriteFileBytes(HiveFilePath(Hive::CurrentUser), "\"v\"=dword:12\n");
    Reload();
    // "dword:12" has two digits instead of eight, so this file is damaged as well and the default
    // comes back.
    EXPECT_EQ(ProfileGetInt("", "v", 0), 0);
    ASSERT_EQ(reports_.size(), 2u);
    EXPECT_EQ(ReadFileBytes(dir_ / "HKEY_CURRENT_USER.txt.damaged"), garbage);
    // The name ".damaged" is taken, so the next free one gets a number.
    EXPECT_EQ(ReadFileBytes(dir_ / "HKEY_CURRENT_USER.txt.damaged.1"), "\"v\"=dword:12\n");
}

// Each entry breaks one rule of the format: unclosed brackets or quotes, wrong digit counts,
// unknown or cut escapes, text after a value, foreign bytes. Each must give exactly one report and
// a file set aside.
TEST_F(RegistryTest, DamagedFormsAreAllRecognised) {
    const char* cases[] = {
        "[unterminated\n",
        "\"name\"=dword:1234567\n",       // seven digits
        "\"name\"=dword:1234567g\n",
        "\"name\"=\"open\n",
        "\"name\"=\"bad escape \\q\"\n",
        "\"name\"=\"trailing\" x\n",
        "\"name\"\n",
        "[a\\%4]\n",
        "\x89PNG\r\n\x1a\n",
        "[%5C]\n",                       // a key named "\" would split into nested keys when written
        "[a\\b%5Cc]\n",
        "",                              // the writer never leaves an empty file
    };
    for (const char* c : cases) {
        SCOPED_TRACE(c);
        reports_.clear();
        // Clears away the ".damaged" file of the previous case; otherwise the check for it at the
        // end of the loop would pass on the old one.
        fs::remove_all(dir_.path());
        fs::create_directories(dir_.path());
        WriteFileBytes(HiveFilePath(Hive::CurrentUser), c);
        Reload();
        RegKey k;
        // The key is absent even for the forms whose header starts with "a", so nothing of a
        // damaged file is taken over.
        EXPECT_EQ(RegOpenKey(hkcu_, "a", k), kRegNotFound);
        EXPECT_EQ(reports_.size(), 1u);
        EXPECT_TRUE(fs::exists(dir_ / "HKEY_CURRENT_USER.txt.damaged"));
    }
}

// A file cut at any line end (a crash or a full disk while another program
// wrote it) is set aside like a garbled one; only the whole file is read.
TEST_F(RegistryTest, HiveCutAtAnyLineEndIsSetAside) {
    {
        // Gathers all the writes into one. The file is written when the batch goes out of scope,
        // so this block has to end before the file is read below.
        RegistryBatch batch(Hive::CurrentUser);
        for (int i = 0; i < 12; ++i) {
            std::string section = "Trust\\ID" + std::to_string(i);
            ASSERT_TRUE(ProfileWriteInt(section, "stat", 1));
            ASSERT_TRUE(ProfileWriteString(section, "name", "Signer " + std::to_string(i)));
            for (int k = 0; k < 4; ++k) ASSERT_TRUE(ProfileWriteInt(section, "K0" + std::to_string(k), k * 77));
        }
        ASSERT_TRUE(ProfileWriteInt("", "top", 5));  // a value of the program key itself
    }
    const std::string whole = ReadFileBytes(HiveFilePath(Hive::CurrentUser));
    ASSERT_EQ(whole.rfind("; Kestrix registry: HKEY_CURRENT_USER, format 2\n", 0), 0u) << whole;
    size_t cuts = 0;
    // Goes from one line end to the next and stops before the last, where nothing would be cut
    // off.
    for (size_t end = whole.find('\n'); end + 1 < whole.size(); end = whole.find('\n', end + 1)) {
        SCOPED_TRACE(end);
        ++cuts;
        reports_.clear();
        fs::remove_all(dir_.path());
        fs::create_directories(dir_.path());
        // The line end is kept, so the last line left is whole. When only the end line is missing,
        // everything before it is well formed, and its absence is the one sign of the cut.
        WriteFileBytes(HiveFilePath(Hive::CurrentUser), whole.substr(0, end + 1));
        Reload();
        // Most cuts still contain this value as 1, yet the default of 0 must come back.
        EXPECT_EQ(ProfileGetInt("Trust\\ID0", "stat", 0), 0);
        ASSERT_EQ(reports_.size(), 1u);
        EXPECT_EQ(ReadFileBytes(dir_ / "HKEY_CURRENT_USER.txt.damaged"), whole.substr(0, end + 1));
    }
    // Guards against a loop that hardly runs: 12 sections with 6 values each and "top" make 73
    // value lines alone.
    EXPECT_GT(cuts, 70u);

    // A count that does not match is damage too; the whole file reads.
    const std::vector<std::pair<std::string, bool>> cases = {
        {whole, true},
        {std::regex_replace(whole, std::regex("; end: (\\d+) keys"), "; end: 99 keys"), false},
        {whole + "[Extra]\n", false},
    };
    for (const auto& [text, good] : cases) {
        reports_.clear();
        fs::remove_all(dir_.path());
        fs::create_directories(dir_.path());
        WriteFileBytes(HiveFilePath(Hive::CurrentUser), text);
        Reload();
        // ID11 is the last section written, so finding it shows that the good file was read to its
        // end.
        EXPECT_EQ(ProfileGetString("Trust\\ID11", "name", ""), good ? "Signer 11" : "");
        EXPECT_EQ(reports_.size(), good ? 0u : 1u);
    }
}

// A hive from before the end line is read once and written back with it.
TEST_F(RegistryTest, OlderHiveIsReadAndRewrittenWithItsEndLine) {
    // The first line has no format number and there is no end line. Its absence is accepted here,
    // whereas in a "format 2" file it means damage.
    const std::string older = "; Kestrix registry: HKEY_CURRENT_USER\n[Software\\Ostrevin\\Kestrix\\Settings]\n"
                              "\"SortType\"=dword:00000003\n\"DefAddDir\"=\"/home/a\"\n";
    WriteFileBytes(HiveFilePath(Hive::CurrentUser), older);
    // Only a read, but it brings the file up to the current format as a side effect.
    EXPECT_EQ(ProfileGetInt("Settings", "SortType", 0), 3);
    const std::string now = ReadFileBytes(HiveFilePath(Hive::CurrentUser));
    // Parents get header lines of their own: Software, Ostrevin, Kestrix and Settings make the 4
    // keys of the end line.
    EXPECT_EQ(now, "; Kestrix registry: HKEY_CURRENT_USER, format 2\n[Software]\n[Software\\Ostrevin]\n"
                   "[Software\\Ostrevin\\Kestrix]\n[Software\\Ostrevin\\Kestrix\\Settings]\n"
                   "\"SortType\"=dword:00000003\n\"DefAddDir\"=\"/home/a\"\n; end: 4 keys, 2 values\n");
    // The rewritten file must pass the stricter reading of the new format.
    Reload();
    EXPECT_EQ(ProfileGetString("Settings", "DefAddDir", ""), "/home/a");
    EXPECT_TRUE(reports_.empty());
}

// Every failed write comes back to its caller and to the reporter, once per
// batch; the failed change is not kept. A folder that cannot be made, and a
// disk that takes no more bytes (a file-size limit of 0, which binds root too).
TEST_F(RegistryTest, WriteFailuresReachCallerAndReporter) {
    std::vector<std::string> failures;
    SetRegistryWriteFailureReporter([&](const std::string& m) { failures.push_back(m); });
    ASSERT_TRUE(ProfileWriteInt("Settings", "a", 1));
    EXPECT_TRUE(failures.empty());

    WriteFileBytes(dir_ / "plain-file", "x");
    // A folder can't be made below a plain file, whoever runs the test, so this also fails for
    // root.
    setenv("KESTRIX_REGISTRY_DIR", (dir_ / "plain-file" / "registry").c_str(), 1);
    Reload();
    EXPECT_FALSE(ProfileWriteInt("Settings", "a", 2));
    ASSERT_EQ(failures.size(), 1u);
    EXPECT_NE(failures[0].find("plain-file/registry/HKEY_CURRENT_USER.txt"), std::string::npos) << failures[0];
    {
        RegistryBatch batch(Hive::CurrentUser);
        ProfileWriteInt("Settings", "b", 1);
        ProfileWriteInt("Settings", "c", 1);
        // Inside a batch the result of the whole is known only at Finish(), so the single calls
        // above aren't checked. Two changes fail, but the reporter hears of it once: the count
        // goes from 1 to 2.
        EXPECT_FALSE(batch.Finish());
    }
    EXPECT_EQ(failures.size(), 2u);
    // Neither change of the failed batch is left in the cache.
    EXPECT_EQ(ProfileGetInt("Settings", "b", 0), 0);

    setenv("KESTRIX_REGISTRY_DIR", dir_.path().c_str(), 1);
    Reload();
    // The limit is set in a child because it holds for the whole process, and a lowered hard limit
    // can't be raised again without privileges.
    pid_t pid = fork();
    if (pid == 0) {
        // By default this signal would kill the child; ignored, the write returns an error that
        // can be reported.
        std::signal(SIGXFSZ, SIG_IGN);
        rlimit none{0, 0};
        setrlimit(RLIMIT_FSIZE, &none);
        // The child starts with a copy of the two failures above; without this its own count would
        // be 3.
        failures.clear();
        bool refused = !ProfileWriteInt("Settings", "a", 3);
        bool told = failures.size() == 1 && failures[0].find("File too large") != std::string::npos;
        bool kept = ProfileGetInt("Settings", "a", 0) == 1;
        // Leaves without running inherited destructors or exit handlers, so the parent's folder
        // and test report aren't touched. The exit status carries the result back.
        _exit(refused && told && kept ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    // Nothing was read since the reload before the fork, so this comes from the file and shows
    // that the child's failed write left it whole.
    EXPECT_EQ(ProfileGetInt("Settings", "a", 0), 1);
    SetRegistryWriteFailureReporter({});
}

TEST_F(RegistryTest, UnwritableFolderFailsWritesWithoutLosingState) {
    if (geteuid() == 0) GTEST_SKIP() << "root ignores permissions";
    ASSERT_TRUE(ProfileWriteInt("Settings", "a", 1));
    // Files in the folder can still be read, but none can be created or replaced there.
    fs::permissions(dir_.path(), fs::perms::owner_read | fs::perms::owner_exec);
    EXPECT_FALSE(ProfileWriteInt("Settings", "a", 2));
    EXPECT_EQ(ProfileGetInt("Settings", "a", 0), 1);  // the failed change is not kept in memory
    fs::permissions(dir_.path(), fs::perms::owner_all);

    // A hive that cannot be read is never replaced by what little we know.
    fs::permissions(HiveFilePath(Hive::CurrentUser), fs::perms::none);
    Reload();
    EXPECT_EQ(ProfileGetInt("Settings", "a", 0), 0);
    // Writing here would leave a file with only "b" in it and lose "a", so the write has to fail
    // until the hive can be read.
    EXPECT_FALSE(ProfileWriteInt("Settings", "b", 2));
    fs::permissions(HiveFilePath(Hive::CurrentUser), fs::perms::owner_read | fs::perms::owner_write);
    Reload();
    EXPECT_EQ(ProfileGetInt("Settings", "a", 0), 1);
}

// Two real processes change the same hive at once, single changes in one and
// batches in the other: every value both wrote is there afterwards.
TEST_F(RegistryTest, TwoProcessesWritingAtOnceLoseNothing) {
    // The writers go in rounds of ten, so this has to stay a multiple of ten to match the range
    // checked at the end.
    constexpr int kEach = 150;
    // Forks: the parent gets the child's id at once, while the child does all its writes and exits
    // inside the lambda.
    auto writer = [&](const char* prefix, bool batched) {
        pid_t pid = fork();
        if (pid != 0) return pid;
        ResetRegistryCache();
        int failures = 0;
        for (int i = 0; i < kEach; i += 10) {
            // Lives for one round, so its ten changes are written when the round ends. That also
            // has to happen before _exit(), which runs no destructors.
            std::optional<RegistryBatch> batch;
            if (batched) batch.emplace(Hive::CurrentUser);
            for (int j = i; j < i + 10; ++j)
                if (!ProfileWriteInt("Race", prefix + std::to_string(j), j)) ++failures;
        }
        // A failed expectation in the child wouldn't reach the parent, so failures are counted and
        // sent back as the exit status.
        _exit(failures == 0 ? 0 : 1);
    };
    pid_t a = writer("single", false);
    pid_t b = writer("batch", true);
    // Both are started before either is waited for; otherwise the writers would run one after the
    // other and never meet.
    for (pid_t p : {a, b}) {
        int status = 0;
        ASSERT_EQ(waitpid(p, &status, 0), p);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    Reload();
    for (int j = 0; j < kEach; ++j) {
        // The default is -1 because 0 is a real value here, for j = 0, and a lost one must stand
        // out.
        EXPECT_EQ(ProfileGetInt("Race", "single" + std::to_string(j), -1), j);
        EXPECT_EQ(ProfileGetInt("Race", "batch" + std::to_string(j), -1), j);
    }
    // No temporary files are left beside the hive.
    for (const auto& e : fs::directory_iterator(dir_.path()))
        EXPECT_TRUE(e.path().extension() == ".txt" || e.path().extension() == ".lock") << e.path();
    EXPECT_TRUE(reports_.empty());
}

// The temporary hive of a run killed while saving is removed by the next
// change; one of a running process stays.
TEST_F(RegistryTest, TemporaryHivesOfStoppedRunsAreRemoved) {
    ASSERT_TRUE(ProfileWriteInt("Settings", "first", 1));
    pid_t gone = fork();
    if (gone == 0) _exit(0);
    waitpid(gone, nullptr, 0);
    const fs::path stale = dir_ / ("HKEY_CURRENT_USER.txt-" + std::to_string(gone) + "-AbCdEf");
    const fs::path live = dir_ / ("HKEY_CURRENT_USER.txt-" + std::to_string(getpid()) + "-AbCdEf");
    kx::test::WriteFileBytes(stale, "half a hive");
    kx::test::WriteFileBytes(live, "being written");
    ASSERT_TRUE(ProfileWriteInt("Settings", "second", 2));
    EXPECT_FALSE(fs::exists(stale));
    EXPECT_TRUE(fs::exists(live));
    EXPECT_EQ(ProfileGetInt("Settings", "first", 0), 1);
}

// Pending changes can be read inside the batch while the file doesn't exist yet. Leaving the block
// writes it, and the reload shows that the value came from there.
TEST_F(RegistryTest, BatchWritesOnceAndSeesItsOwnChanges) {
    {
        RegistryBatch batch(Hive::CurrentUser);
        ASSERT_TRUE(ProfileWriteInt("S", "a", 1));
        ASSERT_TRUE(ProfileWriteString("S", "b", "two"));
        EXPECT_EQ(ProfileGetInt("S", "a", 0), 1);
        EXPECT_FALSE(fs::exists(HiveFilePath(Hive::CurrentUser)));
    }
    Reload();
    EXPECT_EQ(ProfileGetString("S", "b", ""), "two");
}

}  // namespace
}  // namespace kx::platform
