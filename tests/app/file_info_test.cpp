// Properties, Create Shortcut, File Locations and About: the Properties
// lines (a ratio of an archive of empty entries, a file that is no
// archive), the desktop shortcut, and File Locations keeping the dialog
// open on a missing viewer or folder.
#include "gui_fixture.h"

#include <wx/stattext.h>
#include <wx/textctrl.h>

#include "app/window/command_table.h"
#include "app/file_info/file_info_dialog.h"
#include "app/file_info/file_info_logic.h"

using namespace kx::app;
using namespace kx::test;
using kx::platform::PromptAnswer;
namespace fs = std::filesystem;

// Tests the logic behind two dialogs first and then the dialogs themselves. DescribeFile turns a
// path, document flags and archive totals into display lines; the File Locations checks return a
// message when a value is refused and nothing when it is accepted. The window test queues its
// answers in DialogAnswers and the prompter before sending each command, because the command runs
// the dialogs before it returns. It then reads the settings and the disk to see what was kept.
TEST(FileInfoLogic, PropertiesLinesOfArchivesAndOtherFiles) {
    TempDir dir;
    WriteFileBytes(dir / "a.zip", std::string(1234, 'z'));
    const std::string zip = (dir / "a.zip").string();
    // The totals are the number of files, the packed size and the original size: 250 of 1000 bytes
    // leaves 750 saved, hence 75%.
    PropertiesTexts t = DescribeFile(zip, kDocLoaded | kDocZip, {3, 250, 1000});
    EXPECT_EQ(t.name, "a.zip");
    EXPECT_EQ(t.path, dir.path().string() + "/");
    EXPECT_EQ(t.size, "1234 bytes");
    // The time changes from run to run, so only the length of the date text is compared.
    EXPECT_EQ(t.date.size(), std::string("2026-12-24, 12:00:00").size());
    EXPECT_EQ(t.kind, "The File is a ZIP archive.");
    EXPECT_EQ(t.count, "Number of Files in the Archive:\t3");
    EXPECT_EQ(t.ratio, "Average Compression Ratio:\t75%");
    // Entries that grew: a negative ratio, in 64 bits for large totals.
    EXPECT_EQ(DescribeFile(zip, kDocZip, {1, 4000000000u, 3000000000u}).ratio, "Average Compression Ratio:\t-33%");
    // With an original size of 0 there is nothing to divide by, so the ratio becomes "(N/A)" even
    // though there are two files.
    EXPECT_EQ(DescribeFile(zip, kDocZip, {2, 0, 0}).ratio, "Average Compression Ratio:\t(N/A)");

    PropertiesTexts other = DescribeFile(zip, kDocLoaded | kDocPlain, {});
    EXPECT_EQ(other.kind, "The File is NOT a ZIP archive.");
    EXPECT_EQ(other.count, "");
    EXPECT_EQ(other.ratio, "");
    // A missing file still gets its lines, with "(N/A)" for size and date, and without document
    // flags the kind stays empty.
    PropertiesTexts gone = DescribeFile((dir / "gone.txt").string(), 0, {});
    EXPECT_EQ(gone.size, "(N/A)");
    EXPECT_EQ(gone.date, "(N/A)");
    EXPECT_EQ(gone.kind, "");

    // The suffix goes after the full file name, so "tools.zip" keeps its own extension in front of
    // it.
    EXPECT_EQ(DesktopShortcutPath("/home/u/Desktop", "/d/tools.zip"), "/home/u/Desktop/tools.zip.lnk");
}

TEST(FileInfoLogic, FileLocationChecks) {
    TempDir dir;
    EXPECT_FALSE(CheckDefaultViewer("/bin/sh"));
    auto missing = CheckDefaultViewer("/no/such/viewer");
    ASSERT_TRUE(missing);
    EXPECT_EQ(missing->text, "Cannot find file: /no/such/viewer. Please specify a different default viewer.");
    EXPECT_EQ(missing->title, "Option - File Locations");

    std::string folder;
    // An empty name is refused with a message of its own before any folder is created.
    ASSERT_TRUE(SettleSignatureFolder(folder));
    EXPECT_EQ(SettleSignatureFolder(folder)->title, "No Signature Folder Specified");
    // Neither level exists yet: both are created, and the argument is changed in place to end in
    // "/".
    folder = (dir / "sig/deep").string();
    EXPECT_FALSE(SettleSignatureFolder(folder));
    EXPECT_EQ(folder, (dir / "sig/deep").string() + "/");
    EXPECT_TRUE(fs::is_directory(dir / "sig/deep"));
    // A plain file stands where a parent folder is needed, so creation has to fail. The expected
    // message is built from the variable after the call, since the call may rewrite it.
    WriteFileBytes(dir / "file", "x");
    folder = (dir / "file/sub").string();
    auto blocked = SettleSignatureFolder(folder);
    ASSERT_TRUE(blocked);
    EXPECT_EQ(blocked->text, "Cannot find or create folder: " + folder + ". Please specify a different Signature Folder.");
}

TEST_F(GuiTest, PropertiesShortcutLocationsAndAbout) {
    // Two empty entries add up to an original size of 0, which leads to the "(N/A)" ratio in the
    // real dialog.
    const std::string zip = PythonZip(dir / "props.zip", "add('empty1.txt', b'')\nadd('empty2.txt', b'')\n");
    Open(zip);
    DialogAnswers dialogs;
    std::string ratio, count;
    std::vector<int> lineStarts;  // of the kind, count and ratio lines, laid out
    dialogs.Then([&](wxDialog* d) {
        ratio = static_cast<wxStaticText*>(d->FindWindow(IDC_PROP_RATIO))->GetLabel().utf8_string();
        count = static_cast<wxStaticText*>(d->FindWindow(IDC_PROP_COUNT))->GetLabel().utf8_string();
        // Positions are meaningful only after the sizer has placed the lines, hence the layout
        // before they are read.
        d->Layout();
        for (int id : {IDC_PROP_KIND, IDC_PROP_COUNT, IDC_PROP_RATIO}) lineStarts.push_back(d->FindWindow(id)->GetPosition().x);
        return int(wxID_OK);
    });
    Command(ID_PROPERTIES);
    // The label shows two spaces where DescribeFile puts a tab.
    EXPECT_EQ(ratio, "Average Compression Ratio:  (N/A)");
    EXPECT_EQ(count, "Number of Files in the Archive:  2");
    EXPECT_EQ(lineStarts, std::vector<int>(3, lineStarts.at(0))) << "the lines start at one margin";

    // The desktop shortcut points at the open file.
    const std::string oldHome = getenv("HOME") ? getenv("HOME") : "";
    fs::create_directories(dir / "home/Desktop");
    // Both variables point into the temporary folder, so the shortcut lands on a desktop made for
    // this test and not on the user's. They are reset right after the command.
    setenv("HOME", (dir / "home").c_str(), 1);
    setenv("XDG_CONFIG_HOME", (dir / "home/.config").c_str(), 1);
    Command(ID_CREATE_SHORTCUT);
    setenv("HOME", oldHome.c_str(), 1);
    unsetenv("XDG_CONFIG_HOME");
    // Interpolation is off because a "%" in the URL would otherwise be treated as a reference, and
    // optionxform keeps the key "URL" from being lowercased.
    auto r = RunPython("import sys, configparser\nc = configparser.ConfigParser(interpolation=None)\n"
                       "c.optionxform = str\nc.read(sys.argv[1])\nprint(c['Desktop Entry']['URL'])",
                       {(dir / "home/Desktop/props.zip.desktop").string()});
    EXPECT_EQ(r.output, "file://" + zip + "\n") << r.output;

    // A viewer that does not exist keeps the dialog open and the old viewer.
    state.settings.g_defviewer = "/bin/true";
    const std::string sig = (dir / "signatures").string();
    // Answers the message about the missing viewer, which comes up between the two dialog handlers
    // below.
    prompter.Then(PromptAnswer::Ok);
    dialogs.Then([&](wxDialog* d) {
        static_cast<FileLocationsDialog*>(d)->SetTexts("/no/such/viewer", sig);
        return int(wxID_OK);
    });
    // Runs because the first OK was refused; the setting must still hold the old viewer at this
    // point.
    dialogs.Then([&](wxDialog* d) {
        EXPECT_EQ(state.settings.g_defviewer, "/bin/true");
        static_cast<FileLocationsDialog*>(d)->SetTexts("/bin/sh", sig);
        return int(wxID_OK);
    });
    Command(ID_FILE_LOCATIONS);
    ASSERT_EQ(prompter.asked().size(), 1u);
    EXPECT_EQ(prompter.asked()[0].title, "Option - File Locations");
    EXPECT_EQ(state.settings.g_defviewer, "/bin/sh");
    // The accepted folder did not exist before; it is created and stored with a trailing "/".
    EXPECT_EQ(state.settings.SigFolder, sig + "/");
    EXPECT_TRUE(fs::is_directory(sig));

    dialogs.Then([](wxDialog* d) {
        EXPECT_EQ(d->GetTitle(), "About Kestrix");
        return int(wxID_OK);
    });
    Command(ID_APP_ABOUT);
    // Properties, File Locations twice and About make four; creating the shortcut opens no dialog.
    EXPECT_EQ(dialogs.shown(), 4u);
}
