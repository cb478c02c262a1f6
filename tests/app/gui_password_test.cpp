// An archive of AES entries in the real window: the list marks them with
// '+', Test asks for the password in the password dialog (again after a
// wrong one), and Extract then uses the remembered password without asking.
#include "gui_fixture.h"

#include <wx/combobox.h>
#include <wx/stattext.h>
#include <wx/statusbr.h>
#include <wx/textctrl.h>

#include "app/extract/extract_dialog.h"
#include "app/window/command_table.h"

using namespace kx::app;
using namespace kx::test;

namespace {

// Builds one answer for the password dialog. The strings are captured by value because the handler
// runs later, when the dialog comes up. expect_wrong says whether the dialog must already
// complain: the first ask passes false, the ask after a refused password passes true.
DialogAnswers::Handler Password(const std::string& password, bool expect_wrong) {
    return [=](wxDialog* d) {
        EXPECT_EQ(d->GetTitle(), "Password");
        auto* field = dynamic_cast<wxTextCtrl*>(d->FindWindow("password"));
        EXPECT_NE(field, nullptr);
        // EXPECT_NE only records the failure and goes on, and a function that returns a value
        // cannot use ASSERT, so the null case has to leave by itself.
        if (!field) return int(wxID_CANCEL);
        EXPECT_TRUE(field->HasFlag(wxTE_PASSWORD));
        wxString prompt;
        for (wxWindow* w : d->GetChildren())
            if (auto* t = dynamic_cast<wxStaticText*>(w)) prompt += t->GetLabel();
        EXPECT_EQ(prompt.Contains("not right"), expect_wrong) << prompt;
        field->ChangeValue(wxString::FromUTF8(password));
        return int(wxID_OK);
    };
}

TEST_F(GuiTest, EncryptedEntriesAskForThePasswordOncePerArchive) {
    if (!HaveProgram("7zz")) GTEST_SKIP() << "7zz not installed";
    std::filesystem::create_directories(dir / "src");
    WriteFileBytes(dir / "src/secret.txt", std::string(3000, 's'));
    WriteFileBytes(dir / "src/other.txt", "other\n");
    const std::string zip = (dir / "locked.zip").string();
    // Run inside src and given ".", so the entries are stored as "secret.txt" and "other.txt",
    // without a "src/" prefix.
    ASSERT_EQ(RunCommand({"7zz", "a", "-tzip", "-mem=AES256", "-psecret", zip, "."}, "", {}, dir / "src").exit_code, 0);
    Open(zip);
    std::vector<std::string> names;
    for (long r = 0; r < long(view().rowCount()); ++r) names.push_back(view().CellText(r, 0));
    EXPECT_NE(std::find(names.begin(), names.end(), "secret.txt +"), names.end());

    DialogAnswers dialogs;
    dialogs.Then(Password("wrong", false)).Then(Password("secret", true));
    dialogs.Then([](wxDialog* d) {  // Test ends by showing its output
        EXPECT_EQ(d->GetTitle(), "View Last Output");
        return int(wxID_OK);
    });
    Command(ID_TEST);
    // The command can return while the test is still running, so the output is read only once the
    // frame is no longer busy.
    ASSERT_TRUE(SettleUntil([&] { return !frame->busy(); }));
    EXPECT_EQ(dialogs.shown(), 3u);
    EXPECT_NE(frame->lastOutput().text().find("No errors detected"), std::string::npos) << frame->lastOutput().text();

    const std::string out = (dir / "out").string();
    dialogs.Then([&](wxDialog* d) {
        auto* dlg = dynamic_cast<ExtractDialog*>(d);
        // No password answer is queued for Extract. If it asked again, the password dialog would
        // land here, fail the cast and be cancelled, and no files would come out.
        if (!dlg) return int(wxID_CANCEL);
        dlg->logic().SetFileChoice(kExtractAll);
        dynamic_cast<wxComboBox*>(dlg->FindWindow(IDC_EXTRACT_FOLDER))->SetValue(wxString::FromUTF8(out));
        return dlg->Accept() ? int(wxID_OK) : int(wxID_CANCEL);
    });
    Command(ID_EXTRACT);
    ASSERT_TRUE(SettleUntil([&] { return !frame->busy(); }));
    // The count runs on from Test: three dialogs there and the extract dialog here make 4.
    EXPECT_EQ(dialogs.shown(), 4u) << "the password is remembered for the archive";
    EXPECT_EQ(ReadFileBytes(dir / "out/secret.txt"), std::string(3000, 's'));
    EXPECT_EQ(ReadFileBytes(dir / "out/other.txt"), "other\n");
}

}  // namespace
