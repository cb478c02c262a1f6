// The file types and the shell extension's rows in HKEY_CLASSES_ROOT, read
// back from the hive file, and the open command the shell would take from them.
#include "app/shell/registration.h"

#include <gtest/gtest.h>

#include "platform/associations.h"
#include "platform/registry.h"
#include "startup_env.h"

namespace kx::app {
namespace {

namespace pf = kx::platform;

// Row gives the same "<absent>" text for a key that cannot be opened and for a value that cannot
// be read, so a row that must not exist is compared like any other.
class Registration : public test::StartupEnv {
protected:
    // The default value of `key`, or the named value; "<absent>" when missing.
    static std::string Row(const std::string& key, const std::string& name = "") {
        pf::ResetRegistryCache();  // read the file as another program would
        pf::RegKey k;
        std::string text;
        if (pf::RegOpenKey(pf::RegKey::Root(pf::Hive::ClassesRoot), key, k) != pf::kRegOk) return "<absent>";
        if (pf::RegGetString(k, name, text) != pf::kRegOk) return "<absent>";
        return text;
    }
};

// Both passes write into the same hive, so the second one finds the first folder's rows in place
// and has to replace every row that holds a path. A row left alone would still name /opt/kestrix/.
TEST_F(Registration, EveryRowAsListedAndAMovedProgramUpdatesThemAll) {
    // Both folders end in "/", because the program and library paths are made by plain appending.
    for (const std::string dir : {"/opt/kestrix/", "/home/u/moved here/"}) {
        const std::string exe = dir + "pellam";
        RegisterFileTypes(exe, dir);
        struct Expected {
            std::string key, name, data;
        };
        // The class id is used twice: as the name of a key under CLSID, and as the data of the
        // context menu row that points to that key.
        const std::string clsid = "CLSID\\{A3F6E1E1-2964-11d2-8D20-444553540000}";
        const Expected rows[] = {
            {"Pellam.Document", "", "Pellam.Document"},
            {"Pellam.Document\\DefaultIcon", "", exe + ",3"},
            {"Pellam.Document\\shell\\open\\command", "", exe + " \"%1\""},
            {"Pellam.Document\\shell\\print\\command", "", exe + " /p \"%1\""},
            {"Pellam.Document\\shell\\printto\\command", "", exe + " /pt \"%1\" \"%2\" \"%3\" \"%4\""},
            {".zip", "", "Pellam.Document"},
            {"Pellam.Document2", "", "Pellam.Document2"},
            {"Pellam.Document2\\DefaultIcon", "", exe + ",2"},
            {"Pellam.Document2\\shell\\open\\command", "", exe + " \"%1\""},
            {"Pellam.Document2\\shell\\print\\command", "", exe + " /p \"%1\""},
            {"Pellam.Document2\\shell\\printto\\command", "", exe + " /pt \"%1\" \"%2\" \"%3\" \"%4\""},
            {".kxe", "", "Pellam.Document2"},
            {"*\\shellex\\ContextMenuHandlers\\Kestrix", "", "{A3F6E1E1-2964-11d2-8D20-444553540000}"},
            {clsid, "", "Kestrix Shell Extensions"},
            {clsid + "\\InProcServer32", "", dir + "libkxshlext.so"},
            {clsid + "\\InProcServer32", "ThreadingModel", "Apartment"},
        };
        for (const Expected& r : rows) EXPECT_EQ(Row(r.key, r.name), r.data) << r.key << " " << r.name;
        // The lookup goes in two steps: the default value of ".zip" names the class
        // Pellam.Document, and that class's shell\open\command row holds the command. The "%1"
        // comes back unfilled.
        EXPECT_EQ(pf::AssociatedOpenCommand(".zip"), exe + " \"%1\"");
        EXPECT_EQ(pf::AssociatedOpenCommand(".KXE"), exe + " \"%1\"");  // key names ignore case
    }
}

// The last argument chooses between a full and a partial type. With false the class, its open
// command and the extension row are still written, but no icon and no print command.
TEST_F(Registration, PartialTypeAndIconsOutsideTheProgram) {
    RegisterDocumentType("/p/pellam", "Test.Doc", "Test.Doc", ".tdoc", 9, true);
    EXPECT_EQ(Row("Test.Doc\\DefaultIcon"), "/p/pellam,0");  // no icon 9 in the program
    RegisterDocumentType("/p/pellam", "Test.Min", "Test.Min", ".tmin", 1, false);
    EXPECT_EQ(Row("Test.Min"), "Test.Min");
    EXPECT_EQ(Row("Test.Min\\shell\\open\\command"), "/p/pellam \"%1\"");
    EXPECT_EQ(Row("Test.Min\\DefaultIcon"), "<absent>");
    EXPECT_EQ(Row("Test.Min\\shell\\print\\command"), "<absent>");
    EXPECT_EQ(Row(".tmin"), "Test.Min");
}

// Each lookup breaks off at a different step: no extension row, an extension with an empty class,
// a class without a command, and an empty extension. They all give an empty text rather than an
// error.
TEST_F(Registration, OpenCommandOfUnknownAndIncompleteTypes) {
    SetClassesValue(".nocls", "");                     // extension without a class
    SetClassesValue(".nocmd", "NoCommand.Type");       // class without an open command
    SetClassesValue("NoCommand.Type", "NoCommand.Type");
    SetClassesValue(".txt", "txtfile");
    // %SystemRoot% stands at both ends to show that each occurrence is expanded, while the %1
    // between them is left for the caller to fill. The backslash after the first one stays as it
    // is.
    SetClassesValue("txtfile\\shell\\open\\command", "%SystemRoot%\\notepad.exe %1 %SystemRoot%");
    EXPECT_EQ(pf::AssociatedOpenCommand(".unknown"), "");
    EXPECT_EQ(pf::AssociatedOpenCommand(".nocls"), "");
    EXPECT_EQ(pf::AssociatedOpenCommand(".nocmd"), "");
    EXPECT_EQ(pf::AssociatedOpenCommand(""), "");
    EXPECT_EQ(pf::AssociatedOpenCommand(".txt"), "/usr/bin\\notepad.exe %1 /usr/bin");
}

}  // namespace
}  // namespace kx::app
