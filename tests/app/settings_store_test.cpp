/*
 * Checks the round trip of the settings between a Settings object and the registry hive. Most
 * tests first put values into the Settings section, then build the defaults from a set of folders,
 * let ReadSettings replace them with what is stored, and look at the object. WriteSettingsAtExit
 * takes the object back to the hive, where the profile calls read single values and the fixture
 * lists the names in stored order. Seeding has to come before ReadSettings, since the object is
 * not refreshed later. A few values bypass this path and are stored at once by functions of their
 * own.
 */
#include <gtest/gtest.h>

#include "app/shell/settings.h"
#include "platform/profile.h"
#include "platform/registry.h"
#include "startup_env.h"

namespace kx::app {
namespace {

namespace pf = kx::platform;
using test::StartupEnv;

class SettingsStore : public StartupEnv {
protected:
    // The program and user data folders end in "/" and the start folder does not. File names are
    // appended directly to the data folder, as in data + "PUBKEYS.DAT", so the slash has to be
    // there.
    RunFolders Folders() {
        RunFolders f;
        f.StartDir = (dir_ / "start").string();
        f.ProgramDir = "/opt/kestrix/";
        f.UserDataDir = (dir_ / "data/user/").string();
        return f;
    }
    // The value names of the Settings key in stored order.
    std::vector<std::string> StoredNames() {
        // Dropping the cache makes the names come from the stored hive and not from what this
        // process remembers.
        pf::ResetRegistryCache();
        pf::RegKey key;
        std::vector<std::string> names;
        // A section that cannot be opened counts as one without values, which is the state of a
        // fresh user before the first write.
        if (!pf::ProfileSectionKey(kSettingsSection, false, key)) return names;
        std::string name;
        pf::RegType type;
        // Values are numbered from 0 without gaps, so the first index that fails is the end of the
        // list.
        for (uint32_t i = 0; pf::RegEnumValue(key, i, name, type) == pf::kRegOk; ++i) names.push_back(name);
        return names;
    }
};

TEST_F(SettingsStore, FreshUserGetsEveryDefaultAndWritesThemInOrder) {
    Settings s = DefaultSettings(Folders());
    ReadSettings(s);
    EXPECT_TRUE(StoredNames().empty());  // reading writes nothing
    WriteSettingsAtExit(s);

    // The whole list is compared, order included, so a setting that is added, dropped or moved in
    // the writer needs the same change here. No ExtractToDir0 appears because the count is 0, and
    // the window position is missing because it is not written at exit.
    const std::vector<std::string> order = {
        "UserDataDir", "PublicKeyRecFile", "EncounterRecFile", "SigFolder", "DefKeyID", "DefFileOpenDir",
        "DefFileNewDir", "FileOpenFltrIdx", "DefAddDir", "DefRecoverDir", "preloadExts", "AddNotaryDir",
        "DefSaveEntryDir", "DownloadDir", "DownloadOverwrite", "SaveAsDir", "SaveAsOptionMask", "SrchShowZIP_KXE",
        "g_pathradio", "g_adchkoptions", "DefTextModeExts", "DefCaddress", "DefCemail", "DefCfax", "DefCname",
        "DefCphone", "DefAddress", "DefEmail", "DefFax", "DefPhone", "DefUrllist", "DefWebpage", "Defname",
        "g_defviewer", "viewerArrayStr", "urlArrayStr", "lasturlselected", "CustFilterStr", "n_ExtractToDir",
        "SortType", "ZipThreads", "WizardRadio", "lastWndsize"};
    EXPECT_EQ(StoredNames(), order);

    const std::string start = (dir_ / "start").string(), data = (dir_ / "data/user/").string();
    struct Text {
        const char* name;
        std::string value;
    } texts[] = {
        {"UserDataDir", data},
        {"PublicKeyRecFile", data + "PUBKEYS.DAT"},
        {"EncounterRecFile", data + "ENCOUNT.DAT"},
        {"SigFolder", data + "sig/"},
        {"DefKeyID", ""},
        {"DefFileOpenDir", start},
        {"SaveAsDir", start},
        {"DefTextModeExts", ".txt;.htm;.html;"},
        {"urlArrayStr", std::string(kMakerUrl) + "/\n"},
        {"viewerArrayStr", DefaultViewer() + "\n"},
        {"g_defviewer", DefaultViewer()},
        {"CustFilterStr", "All files (*)\n*"},
    };
    // The "?" default tells a missing value from one stored as an empty text, which matters for
    // DefKeyID. The -99 below does the same for numbers such as n_ExtractToDir, whose right value
    // is 0.
    for (const Text& t : texts) EXPECT_EQ(pf::ProfileGetString(kSettingsSection, t.name, "?"), t.value) << t.name;
    struct Int {
        const char* name;
        int32_t value;
    } ints[] = {{"FileOpenFltrIdx", 1}, {"SrchShowZIP_KXE", 3}, {"g_pathradio", 1}, {"SortType", 7},
                {"n_ExtractToDir", 0},  {"WizardRadio", 0},     {"DownloadOverwrite", 0}};
    for (const Int& i : ints) EXPECT_EQ(pf::ProfileGetInt(kSettingsSection, i.name, -99), i.value) << i.name;
    // The hive holds texts as REG_SZ and numbers as REG_DWORD.
    EXPECT_NE(Hive().find("\"SortType\"=dword:00000007\n"), std::string::npos);
}

TEST_F(SettingsStore, StoredValuesAreReadAndWrittenBack) {
    {
        // The inner block ends the batch before ReadSettings runs, so the reader meets the
        // finished set of values.
        pf::RegistryBatch batch(pf::Hive::CurrentUser);
        pf::ProfileWriteString(kSettingsSection, "DefTextModeExts", ".TXT;.Htm;");
        pf::ProfileWriteString(kSettingsSection, "SigFolder", "/keys/");
        pf::ProfileWriteInt(kSettingsSection, "g_pathradio", 2);
        pf::ProfileWriteString(kSettingsSection, "SortType", "seven");  // wrong type: default
        pf::ProfileWriteInt(kSettingsSection, "DefAddDir", 5);          // wrong type: default
        pf::ProfileWriteString(kSettingsSection, "g_defviewer", "/usr/bin/myviewer");
        pf::ProfileWriteString(kSettingsSection, "CustFilterStr", "Text (*.txt)\n*.txt");
        pf::ProfileWriteString(kSettingsSection, "DefInputDir", (dir_ / "home").string());
    }
    Settings s = DefaultSettings(Folders());
    ReadSettings(s);
    // Extensions are turned to lower case when read, and the ".DOC;" further down shows that the
    // writer does so too, for texts changed while the program runs.
    EXPECT_EQ(s.DefTextModeExts, ".txt;.htm;");
    EXPECT_EQ(s.SigFolder, "/keys/");
    EXPECT_EQ(s.g_pathradio, 2);
    EXPECT_EQ(s.SortType, 7);
    EXPECT_EQ(s.DefAddDir, (dir_ / "start").string());
    EXPECT_EQ(s.viewerArray, std::vector<std::string>{"/usr/bin/myviewer"});  // defaults to the viewer read
    EXPECT_EQ(s.CustFilter.Text(), "Text (*.txt)\n*.txt");
    // Reading has a side effect on the whole process: relative paths used after ReadSettings start
    // from the stored input folder.
    EXPECT_EQ(std::filesystem::current_path(), dir_ / "home");  // DefInputDir became the current folder

    s.DefTextModeExts = ".DOC;";
    WriteSettingsAtExit(s);
    EXPECT_EQ(pf::ProfileGetString(kSettingsSection, "DefTextModeExts", ""), ".doc;");
    EXPECT_EQ(pf::ProfileGetInt(kSettingsSection, "SortType", 0), 7);  // the wrong type is replaced
    EXPECT_EQ(pf::ProfileGetString(kSettingsSection, "viewerArrayStr", ""), "/usr/bin/myviewer\n");
}

// The stored count limits how many entries are looked at, and empty ones are then dropped. With 3
// and "/a", "", "/c" two remain; with 2 the stored "/c" is never reached; a negative count gives
// none; and 15 is cut to ten.
TEST_F(SettingsStore, ExtractionFoldersAreCompactedToTen) {
    struct Case {
        int32_t n;
        std::vector<std::string> stored;  // ExtractToDir0, 1, ...
        std::vector<std::string> kept;
    } cases[] = {
        {3, {"/a", "", "/c"}, {"/a", "/c"}},
        {2, {"/a", "/b", "/c"}, {"/a", "/b"}},
        {-4, {"/a"}, {}},
        {15, {"/0", "/1", "/2", "/3", "/4", "/5", "/6", "/7", "/8", "/9", "/10", "/11", "/12", "/13", "/14"},
         {"/0", "/1", "/2", "/3", "/4", "/5", "/6", "/7", "/8", "/9"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.n);
        // Each case starts from an empty tree, or folders stored by the case before could be read
        // again.
        pf::RegDeleteTree(pf::RegKey::Root(pf::Hive::CurrentUser), "Software");
        pf::ProfileWriteInt(kSettingsSection, "n_ExtractToDir", c.n);
        for (size_t d = 0; d < c.stored.size(); ++d)
            pf::ProfileWriteString(kSettingsSection, "ExtractToDir" + std::to_string(d), c.stored[d]);
        Settings s = DefaultSettings(Folders());
        ReadSettings(s);
        EXPECT_EQ(s.ExtractToDirs, c.kept);
        // The tree is cleared a second time so that the checks below see what the writer stored
        // and not the values seeded above.
        pf::RegDeleteTree(pf::RegKey::Root(pf::Hive::CurrentUser), "Software");
        WriteSettingsAtExit(s);
        EXPECT_EQ(pf::ProfileGetInt(kSettingsSection, "n_ExtractToDir", -1), int32_t(c.kept.size()));
        for (size_t d = 0; d < c.kept.size(); ++d)
            EXPECT_EQ(pf::ProfileGetString(kSettingsSection, "ExtractToDir" + std::to_string(d), ""), c.kept[d]);
        // The entry just past the last kept one must not exist. For "/a", "", "/c" the writer
        // stores numbers 0 and 1, and number 2 has to give the default.
        EXPECT_EQ(pf::ProfileGetString(kSettingsSection, "ExtractToDir" + std::to_string(c.kept.size()), "none"),
                  "none");
    }
}

// With their newlines the first two items end at 501 and 882, within the limit of 888 characters.
// The third would end at 900, so it is dropped whole instead of being cut short.
TEST_F(SettingsStore, LongViewerListKeepsWholeItemsOnly) {
    std::string a(500, 'a'), b(380, 'b'), c(17, 'c');
    pf::ProfileWriteString(kSettingsSection, "viewerArrayStr", a + "\n" + b + "\n" + c + "\n");
    Settings s = DefaultSettings(Folders());
    ReadSettings(s);
    EXPECT_EQ(s.viewerArray, (std::vector<std::string>{a, b}));
}

// No WriteSettingsAtExit here: each function stores its own value, so the values are there even if
// the program never reaches its normal end.
TEST_F(SettingsStore, ValuesWrittenAtOnce) {
    WriteProgramFile("/opt/kestrix/pellam");
    WriteWindowPosition(75, 100);
    WriteStartWithWizard(1);
    WriteDefInputDir("/data");
    EXPECT_EQ(pf::ProfileGetString(kSettingsSection, "g_exefilename", ""), "/opt/kestrix/pellam");
    Settings s = DefaultSettings(Folders());
    ReadSettings(s);
    // The wizard settings have their own reader, and the checks run after both readers have filled
    // the same object.
    ReadWizardSettings(s);
    EXPECT_EQ(s.lastWndpos_X, 75);
    EXPECT_EQ(s.lastWndpos_Y, 100);
    EXPECT_EQ(s.g_bStartWithWizard, 1);
    EXPECT_EQ(s.DefInputDir, "/data");
}

}  // namespace
}  // namespace kx::app
