// Find ZIP Files through the window: search the home folder, sort, open the
// chosen archive, and find the search again at the next opening.
#include <wx/checkbox.h>
#include <wx/combobox.h>
#include <wx/listctrl.h>
#include <wx/stattext.h>

#include "app/window/command_table.h"
#include "app/search/smart_search_dialog.h"
#include "gui_fixture.h"
#include "platform/profile.h"

namespace kx::test {
namespace {

namespace fs = std::filesystem;

// The event goes straight to the dialog's handlers, so the handler has finished when this returns.
// No mouse is involved, and the button's enabled state isn't looked at.
void Click(wxDialog* d, int id) {
    wxCommandEvent e(wxEVT_BUTTON, id);
    e.SetEventObject(d->FindWindow(id));
    d->ProcessWindowEvent(e);
}

// Reads the text as displayed, top row first, so one comparison covers both the sort order and
// which rows the filter lets through.
std::vector<std::string> Column(wxDialog* d, int column) {
    auto* list = static_cast<wxListCtrl*>(d->FindWindow(IDC_FILE_LIST));
    std::vector<std::string> out;
    for (long i = 0; i < list->GetItemCount(); ++i) out.push_back(list->GetItemText(i, column).utf8_string());
    return out;
}

class GuiSmartSearch : public GuiTest {
protected:
    // The base fixture goes first because dir and state are used below. HOME then points into the
    // test's folder, so "home" in the search means this small tree of three folders.
    void SetUp() override {
        GuiTest::SetUp();
        const char* home = std::getenv("HOME");
        savedHome = home ? home : "";
        setenv("HOME", (dir / "home").c_str(), 1);
        // The trailing slash is part of the value: the results file name is later appended to it
        // directly.
        state.folders.UserDataDir = (dir / "data").string() + "/";
        fs::create_directories(dir / "data");
        fs::create_directories(dir / "home" / "docs" / "deep");
        PythonZip(dir / "home" / "old.zip", "add('a.txt', b'old')");
        PythonZip(dir / "home" / "docs" / "deep" / "new.zip", "add('b.txt', b'new')");
        fs::copy_file(dir / "home" / "old.zip", dir / "home" / "docs" / "bad\xff.zip");  // a name that is not UTF-8
        WriteFileBytes(dir / "home" / "docs" / "secret.kxe", "not shown to the wizard");
        // Done after the copy above, so only old.zip is two days old and bad\xff.zip keeps a fresh
        // time. That fixes old.zip as the last row under newest first.
        fs::last_write_time(dir / "home" / "old.zip", fs::last_write_time(dir / "home" / "old.zip") - std::chrono::hours(48));
    }
    void TearDown() override {
        setenv("HOME", savedHome.c_str(), 1);
        GuiTest::TearDown();
    }
    // Runs a search of the home folder (the last "Search in" choice).
    static void SearchHome(SmartSearchDialog* dlg) {
        auto* where = static_cast<wxComboBox*>(dlg->FindWindow(IDC_SEARCH_IN));
        where->SetSelection(int(where->GetCount()) - 1);
        // The click only starts the search, which goes on while events are handled. The busy
        // state, with OK disabled and Cancel reading "Stop", therefore has to be checked before
        // SettleUntil lets the search end.
        Click(dlg, IDC_SEARCH);
        EXPECT_TRUE(dlg->searching());
        EXPECT_FALSE(dlg->FindWindow(wxID_OK)->IsEnabled());
        EXPECT_EQ(dlg->FindWindow(wxID_CANCEL)->GetLabel(), "Stop");
        EXPECT_TRUE(SettleUntil([&] { return !dlg->searching(); }));
        EXPECT_EQ(dlg->FindWindow(wxID_CANCEL)->GetLabel(), "Cancel");
    }
    std::string savedHome;
};

TEST_F(GuiSmartSearch, SearchesSortsAndOpensTheChosenFile) {
    const std::string home = (dir / "home").string() + "/";
    state.settings.SrchShowZIP_KXE = 1;  // ZIP files only
    DialogAnswers dialogs;
    // This runs in the user's place when the dialog is shown, and its return value becomes the
    // dialog's result. It returns int, so the fatal ASSERT macros can't be used inside; a wrong
    // dialog type is turned away by the plain if.
    dialogs.Then([&](wxDialog* d) {
        auto* dlg = dynamic_cast<SmartSearchDialog*>(d);
        EXPECT_NE(dlg, nullptr);
        if (!dlg) return int(wxID_CANCEL);
        SearchHome(dlg);
        const std::string summary = static_cast<wxStaticText*>(dlg->FindWindow(IDC_SUMMARY_LINE))->GetLabel().utf8_string();
        // rfind with position 0 is a starts-with test, which leaves the text after " on " open.
        // The three folders are home, docs and docs/deep.
        EXPECT_EQ(summary.rfind("Searched 3 folders in " + home + " on ", 0), 0u) << summary;
        // The count covers secret.kxe as well as the three ZIP files, although the list shows just
        // three rows: the Show setting filters rows, not the total.
        EXPECT_NE(summary.find(", found 4 files in 3 folders."), std::string::npos) << summary;
        // Newest first; the name that is not UTF-8 shows a replacement character.
        EXPECT_EQ(Column(dlg, 0).size(), 3u);
        // Just the last row is compared, since the other two files were written moments apart and
        // their order by time isn't dependable.
        EXPECT_EQ(Column(dlg, 0).back(), "old.zip");
        auto* list = static_cast<wxListCtrl*>(dlg->FindWindow(IDC_FILE_LIST));
        wxListEvent header(wxEVT_LIST_COL_CLICK, IDC_FILE_LIST);
        header.m_col = kColumnFile;
        list->GetEventHandler()->ProcessEvent(header);
        EXPECT_EQ(Column(dlg, 0), (std::vector<std::string>{"bad\xEF\xBF\xBD.zip", "new.zip", "old.zip"}));
        // The same column again reverses the order.
        list->GetEventHandler()->ProcessEvent(header);
        EXPECT_EQ(Column(dlg, 0), (std::vector<std::string>{"old.zip", "new.zip", "bad\xEF\xBF\xBD.zip"}));
        // The encrypted file is there once the box is on.
        auto* kxe = static_cast<wxCheckBox*>(dlg->FindWindow(IDC_SHOW_KXE));
        kxe->SetValue(true);
        // SetValue doesn't send an event, so the toggle is sent by hand. The fourth row appears
        // without a new search, from results the dialog already holds.
        wxCommandEvent toggle(wxEVT_CHECKBOX, IDC_SHOW_KXE);
        dlg->ProcessWindowEvent(toggle);
        EXPECT_EQ(Column(dlg, 0).size(), 4u);

        // The row with the raw name opens by its real bytes.
        const auto names = Column(dlg, 0);
        // Looked up afresh because the extra row can shift the others. If the name weren't found,
        // row would equal the row count and the chosenFile check would fail.
        long row = std::find(names.begin(), names.end(), "bad\xEF\xBF\xBD.zip") - names.begin();
        list->SetItemState(row, wxLIST_STATE_SELECTED, wxLIST_STATE_SELECTED);
        wxListEvent chosen(wxEVT_LIST_ITEM_SELECTED, IDC_FILE_LIST);
        chosen.m_itemIndex = row;
        list->GetEventHandler()->ProcessEvent(chosen);
        // The displayed name can't be turned back into the byte 0xff, so the path has to come from
        // the stored result and not from the row's text.
        EXPECT_EQ(dlg->chosenFile(), home + "docs/bad\xff.zip");
        Click(dlg, wxID_OK);
        return dlg->GetReturnCode();
    });
    Command(ID_FIND_ZIP);
    ASSERT_EQ(dialogs.shown(), 1u);
    // The archive is loaded through events handled after the command returns, hence the wait
    // before the path is compared.
    EXPECT_TRUE(SettleUntil([&] { return (frame->doc().state().docFlags & kDocLoaded) != 0; }));
    EXPECT_EQ(frame->CurrentFilePath(), home + "docs/bad\xff.zip");
    EXPECT_EQ(state.settings.SrchShowZIP_KXE, 3) << "the Show boxes are kept";

    // The next opening shows the same search at once, with the pending
    // folder of another command taken over.
    const std::string file = platform::ProfileGetString("Settings", "srchrsltfile", "");
    EXPECT_EQ(file, state.folders.UserDataDir + "srchrslt.dat");
    fs::create_directories(dir / "elsewhere");
    PythonZip(dir / "elsewhere" / "handed.zip", "add('d.txt', b'd')");
    // The argument is a file, but it is the containing folder that joins the list: three searched
    // folders plus elsewhere make four, and handed.zip joins the three ZIP files found before.
    state.AddPendingZipFolder((dir / "elsewhere" / "handed.zip").string());
    std::string picked;
    dialogs.Then([&](wxDialog* d) {
        auto* dlg = dynamic_cast<SmartSearchDialog*>(d);
        EXPECT_NE(static_cast<wxStaticText*>(dlg->FindWindow(IDC_SUMMARY_LINE))->GetLabel().Find("Searched 3 folders"),
                  wxNOT_FOUND);
        auto* folders = static_cast<wxListCtrl*>(dlg->FindWindow(IDC_FOLDER_LIST));
        EXPECT_EQ(folders->GetItemCount(), 4);
        EXPECT_EQ(Column(dlg, 0).size(), 4u) << "only ZIP files for the wizard, from four selected folders";
        Click(dlg, wxID_CANCEL);
        return dlg->GetReturnCode();
    });
    EXPECT_FALSE(ChooseZipFileBySearch(frame, state, picked));
    // The pending folders are used up by opening the dialog, even when it ends with Cancel.
    EXPECT_TRUE(state.PendingZipFolders.empty());
}

TEST_F(GuiSmartSearch, StopAsksAndEndsTheSearch) {
    // Each number adds three folders, so with many, home, docs and docs/deep there are 904 to
    // visit. That keeps the search running long enough for Stop to reach it.
    for (int i = 0; i < 300; ++i) fs::create_directories(dir / "home" / "many" / std::to_string(i) / "x" / "y");
    // Queued ahead of time because the question comes up inside the Stop click below.
    prompter.Then(platform::PromptAnswer::Yes);  // "Do you want to stop now?"
    DialogAnswers dialogs;
    dialogs.Then([&](wxDialog* d) {
        auto* dlg = static_cast<SmartSearchDialog*>(d);
        auto* where = static_cast<wxComboBox*>(dlg->FindWindow(IDC_SEARCH_IN));
        where->SetSelection(int(where->GetCount()) - 1);
        Click(dlg, IDC_SEARCH);
        Click(dlg, wxID_CANCEL);  // reads "Stop"
        EXPECT_TRUE(SettleUntil([&] { return !dlg->searching(); }));
        const std::string summary = static_cast<wxStaticText*>(dlg->FindWindow(IDC_SUMMARY_LINE))->GetLabel().utf8_string();
        EXPECT_NE(summary.find("(aborted)"), std::string::npos) << summary;
        // With the search over, the same button closes the dialog and asks nothing, which is why
        // one question in total is expected.
        Click(dlg, wxID_CANCEL);
        return dlg->GetReturnCode();
    });
    Command(ID_FIND_ZIP);
    ASSERT_EQ(prompter.asked().size(), 1u);
    EXPECT_EQ(prompter.asked()[0].title, "Searching For ZIP files");
}

}  // namespace
}  // namespace kx::test
