// Names from outside shown in the real window with their control characters
// made visible: the window title, the recent files, File Properties, the
// Unzip Wizard's page and folder field, the Extract and Checkout fields, the
// View dialog's entry name, the message for a file that is gone, and the Smart Search results. The names
// themselves stay raw: the wizard still unzips into the folder named with
// the real bytes.
#include <wx/combobox.h>
#include <wx/filedlg.h>
#include <wx/listctrl.h>
#include <wx/menu.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include "app/checkout/checkout_dialog.h"
#include "app/window/command_table.h"
#include "app/extract/extract_dialog.h"
#include "app/extract/extract_logic.h"
#include "app/file_info/file_info_dialog.h"
#include "app/search/smart_search_dialog.h"
#include "app/wizard/unzip_wizard_dialog.h"
#include "app/view/view_dialog.h"
#include "crypto/keys_testutil.h"
#include "crypto/signed_file.h"
#include "gui_fixture.h"
#include "platform/folders.h"

namespace kx::test {
namespace {

namespace fs = std::filesystem;
using platform::PromptAnswer;

// ESC (with the colour sequence it would start), BEL, BS, RLO and LRI.
const std::string kRaw = "red\x1b[31m\x07\x08\xE2\x80\xAEtxt\xE2\x81\xA6.zip";
const std::string kShown = "red^[[31m^G^H<U+202E>txt<U+2066>.zip";

// `path` with its last part shown as the window shows it.
std::string ShownPath(const fs::path& folder) { return (folder / kShown).string(); }

class GuiVisibleText : public GuiTest {
protected:
    void SetUp() override {
        GuiTest::SetUp();
        fs::create_directories(dir / "in");
        archive = PythonZip(dir / "in" / kRaw, "add('a.txt', b'alpha')");
    }
    std::string archive;
};

TEST_F(GuiVisibleText, TheArchiveNameInTitlePropertiesWizardAndMessages) {
    Open(archive);
    EXPECT_EQ(frame->GetTitle().utf8_string(), ShownPath(dir / "in") + " - Kestrix");
    wxMenuItem* recent = frame->GetMenuBar()->GetMenu(0)->FindItem(ID_FILE_MRU_FIRST);
    ASSERT_NE(recent, nullptr);
    EXPECT_EQ(recent->GetItemLabelText().utf8_string(), "1 " + ShownPath(dir / "in"));

    DialogAnswers dialogs;
    dialogs.Then([&](wxDialog* d) {
        EXPECT_EQ(static_cast<wxStaticText*>(d->FindWindow(IDC_PROP_NAME))->GetLabel().utf8_string(), kShown);
        EXPECT_EQ(static_cast<wxStaticText*>(d->FindWindow(IDC_PROP_PATH))->GetLabel().utf8_string().find('\x1b'),
                  std::string::npos);
        return wxID_OK;
    });
    Command(ID_PROPERTIES);
    ASSERT_EQ(dialogs.shown(), 1u);

    // The wizard's page shows the name; its folder field shows the visible
    // form, and the folder it unzips into keeps the real bytes.
    dialogs.Then([&](wxDialog* d) {
        auto* w = dynamic_cast<CUnzipWizard*>(d);
        EXPECT_NE(w, nullptr);
        if (!w) return int(wxID_CANCEL);
        auto& page = w->actionPage();
        EXPECT_EQ(static_cast<wxStaticText*>(page.FindWindow(IDC_WIZ_TITLE))->GetLabel().utf8_string(),
                  "Unzipping: " + ShownPath(dir / "in"));
        const std::string field = static_cast<wxTextCtrl*>(page.FindWindow(IDC_WIZ_FOLDER))->GetValue().utf8_string();
        EXPECT_EQ(field.find('\x1b'), std::string::npos) << field;
        EXPECT_NE(field.find("^[[31m^G^H<U+202E>"), std::string::npos) << field;
        EXPECT_EQ(page.folder(), DefaultExtractFolder(archive));
        page.SetExplore(false);
        w->PressDefault();
        return w->GetReturnCode();
    });
    dialogs.Then([&](wxDialog* d) {
        auto* w = dynamic_cast<CUnzipWizard*>(d);
        if (!w) return int(wxID_CANCEL);
        const std::string title =
            static_cast<wxStaticText*>(w->finishPage().FindWindow(IDC_WIZ_TITLE))->GetLabel().utf8_string();
        EXPECT_EQ(title, ShownPath(dir / "in") + " Successfully Unzipped");
        return int(wxID_CANCEL);
    });
    state.WizardFilePath = archive;
    const std::string cwd = platform::CurrentFolder();  // the wizard leaves the folder it unzipped into current
    RunWizard(frame, state, kWizardWithFile);
    platform::SetCurrentFolder(cwd);
    EXPECT_EQ(dialogs.shown(), 3u);
    EXPECT_TRUE(fs::exists(fs::path(DefaultExtractFolder(archive)) / "a.txt"));

    // A file that is gone: the message quotes the visible name.
    const std::string gone = (dir / "in" / ("gone-" + kRaw)).string();
    prompter.Then(PromptAnswer::Ok);
    frame->doc().OpenDocument(gone);
    Settle();
    ASSERT_FALSE(prompter.asked().empty());
    EXPECT_EQ(prompter.asked().back().text,
              "File: \"" + (dir / "in" / ("gone-" + kShown)).string() +
                  "\" is not found or may be locked by another program.");
}

// The Extract and Checkout dialogs' folder and group fields are named after
// the archive: they show the visible form, and OK takes the real bytes.
TEST_F(GuiVisibleText, FolderFieldsShowTheNameAndKeepItsBytes) {
    Open(archive);
    auto shownButRaw = [](const wxString& field, const std::string& taken) {
        const std::string shown = field.utf8_string();
        EXPECT_EQ(shown.find('\x1b'), std::string::npos) << shown;
        EXPECT_NE(shown.find("red^[[31m^G^H<U+202E>txt<U+2066>"), std::string::npos) << shown;
        EXPECT_NE(taken.find("red\x1b[31m\x07\x08\xE2\x80\xAEtxt\xE2\x81\xA6"), std::string::npos) << taken;
    };
    DialogAnswers dialogs;
    dialogs.Then([&](wxDialog* d) {
        auto* dlg = dynamic_cast<ExtractDialog*>(d);
        EXPECT_NE(dlg, nullptr);
        if (!dlg) return int(wxID_CANCEL);
        const wxString field = static_cast<wxComboBox*>(dlg->FindWindow(IDC_EXTRACT_FOLDER))->GetValue();
        EXPECT_TRUE(dlg->Accept());
        shownButRaw(field, dlg->logic().folderText());
        EXPECT_EQ(dlg->logic().folderText(), DefaultExtractFolder(archive));
        return int(wxID_CANCEL);
    });
    Command(ID_EXTRACT);
    EXPECT_TRUE(fs::is_directory(DefaultExtractFolder(archive)));
    dialogs.Then([&](wxDialog* d) {
        auto* dlg = dynamic_cast<CheckoutDialog*>(d);
        EXPECT_NE(dlg, nullptr);
        if (!dlg) return int(wxID_CANCEL);
        const wxString folder = static_cast<wxTextCtrl*>(d->FindWindow(IDC_CHECKOUT_FOLDER))->GetValue();
        const wxString group = static_cast<wxTextCtrl*>(d->FindWindow(IDC_CHECKOUT_GROUP))->GetValue();
        EXPECT_TRUE(dlg->Accept());
        shownButRaw(folder, dlg->logic().folder);
        shownButRaw(group, dlg->logic().group);
        return int(wxID_CANCEL);
    });
    Command(ID_CHECKOUT);
    EXPECT_EQ(dialogs.shown(), 2u);
}

TEST_F(GuiVisibleText, TheViewDialogShowsTheEntryNameVisible) {
    Open(PythonZip(dir / "entry.zip", "add('notes\\x1b[31m\\x07\\x08\\u202etxt\\u2066.exe', b'x')"));
    ASSERT_EQ(view().rowCount(), 1u);
    view().SetItemState(0, wxLIST_STATE_SELECTED, wxLIST_STATE_SELECTED);
    DialogAnswers dialogs;
    dialogs.Then([](wxDialog* d) {
        EXPECT_EQ(static_cast<wxStaticText*>(d->FindWindow(IDC_VIEW_FILE_NAME))->GetLabel().utf8_string(),
                  "notes^[[31m^G^H<U+202E>txt<U+2066>.exe");
        return int(wxID_CANCEL);
    });
    Command(ID_VIEW_RUN);
    EXPECT_EQ(dialogs.shown(), 1u);
}

// Unsign proposes the signed file's original name: the file dialog shows it
// visible. (Saving through the dialog needs the native chooser answered,
// which a test here cannot do; the name read back is ShownNames', as the
// Extract and Checkout fields above.)
TEST_F(GuiVisibleText, UnsignProposesTheOriginalNameVisible) {
    const kx::crypto::KeyRecord key = NewKey(1000, 4000000000u);
    state.settings.SigFolder = (dir / "sig").string();
    state.settings.EncounterRecFile = (dir / "ENCOUNT.DAT").string();
    const std::string path = PythonZip(dir / "signed.zip", "add('inside.txt', b'signed content')");
    ASSERT_EQ(kx::crypto::SignFile(key, path, "", kRaw, 1700000000, 12, 0), 0);
    Open(path);
    DialogAnswers dialogs;
    dialogs.Then([](wxDialog* d) {
        auto* fd = dynamic_cast<wxFileDialog*>(d);
        EXPECT_NE(fd, nullptr);
        if (fd) {
            EXPECT_EQ(fd->GetFilename().utf8_string(), kShown);
        }
        return int(wxID_CANCEL);
    });
    Command(ID_UNSIGN);
    EXPECT_EQ(dialogs.shown(), 1u);
}

TEST_F(GuiVisibleText, SmartSearchShowsTheFoundNameVisible) {
    const char* home = std::getenv("HOME");
    const std::string savedHome = home ? home : "";
    setenv("HOME", (dir / "in").c_str(), 1);
    state.folders.UserDataDir = (dir / "data").string() + "/";
    fs::create_directories(dir / "data");
    DialogAnswers dialogs;
    dialogs.Then([&](wxDialog* d) {
        auto* dlg = dynamic_cast<SmartSearchDialog*>(d);
        EXPECT_NE(dlg, nullptr);
        if (!dlg) return int(wxID_CANCEL);
        auto* where = static_cast<wxComboBox*>(dlg->FindWindow(IDC_SEARCH_IN));
        where->SetSelection(int(where->GetCount()) - 1);  // the home folder
        wxCommandEvent search(wxEVT_BUTTON, IDC_SEARCH);
        search.SetEventObject(dlg->FindWindow(IDC_SEARCH));
        dlg->ProcessWindowEvent(search);
        EXPECT_TRUE(SettleUntil([&] { return !dlg->searching(); }));
        auto* list = static_cast<wxListCtrl*>(dlg->FindWindow(IDC_FILE_LIST));
        EXPECT_EQ(list->GetItemCount(), 1);
        if (list->GetItemCount() == 1) {
            EXPECT_EQ(list->GetItemText(0, 0).utf8_string(), kShown);
        }
        return int(wxID_CANCEL);
    });
    std::string chosen;
    EXPECT_FALSE(ChooseZipFileBySearch(frame, state, chosen));
    EXPECT_EQ(dialogs.shown(), 1u);
    setenv("HOME", savedHome.c_str(), 1);
}

}  // namespace
}  // namespace kx::test
