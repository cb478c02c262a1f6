// The main window as a user meets it: a status bar that tells the truth,
// the busy rules during a listing, the recent-file labels and keys, the
// first window's columns and size, full years and folder names in the list,
// a folder row's extraction, and the dialogs' help pages.
#include "gui_fixture.h"

#include <wx/combobox.h>
#include <wx/gauge.h>
#include <wx/menu.h>
#include <wx/statusbr.h>
#include <wx/textctrl.h>
#include <wx/timer.h>

#include "app/listing/listing_progress.h"
#include "app/window/command_table.h"
#include "app/window/dialog_help.h"
#include "app/operation/last_output_dialog.h"
#include "app/operation/overwrite_dialog.h"
#include "app/extract/extract_dialog.h"

using namespace kx::app;
using namespace kx::test;
using kx::platform::PromptAnswer;

namespace {

std::string Pane(CMainFrame* f, int pane) { return f->GetStatusBar()->GetStatusText(pane).utf8_string(); }

DialogAnswers::Handler ExtractSelectedInto(const std::string& folder) {
    return [=](wxDialog* d) {
        auto* dlg = dynamic_cast<ExtractDialog*>(d);
        EXPECT_NE(dlg, nullptr);
        if (!dlg) return int(wxID_CANCEL);
        static_cast<wxComboBox*>(dlg->FindWindow(IDC_EXTRACT_FOLDER))->SetValue(wxString::FromUTF8(folder));
        return dlg->Accept() ? int(wxID_OK) : int(wxID_CANCEL);
    };
}

// Rows whose name column shows `name`, selected.
void SelectRow(CPellamView& v, const std::string& name) {
    for (long r = 0; r < long(v.rowCount()); ++r)
        if (v.CellText(r, 0) == name) v.SetItemState(r, wxLIST_STATE_SELECTED, wxLIST_STATE_SELECTED);
}

}  // namespace

TEST_F(GuiTest, TheStatusBarShowsOnlyTheCurrentResult) {
    const std::string small = PythonZip(dir / "small.zip", "add('one.txt', b'1' * 10)\n");
    const std::string big = PythonZip(dir / "big.zip", "import os\nadd('big.bin', os.urandom(8 << 20))\n");
    Open(big);
    DialogAnswers dialogs;
    dialogs.Then(ExtractSelectedInto((dir / "out").string()));
    Command(ID_EXTRACT);
    EXPECT_EQ(Pane(frame, 0), "Extracted 1 files, 8388608 bytes");

    // During Test the old result is gone and the progress bar covers pane 0.
    std::string duringTest = "(not sampled)";
    wxRect field, bar;
    std::function<void()> sample = [&] {
        if (!frame->busy()) {
            frame->CallAfter(sample);
            return;
        }
        duringTest = Pane(frame, 0);
        frame->GetStatusBar()->GetFieldRect(0, field);
        if (auto* g = dynamic_cast<wxGauge*>(frame->GetStatusBar()->FindWindow("progress"))) bar = g->GetRect();
    };
    frame->CallAfter(sample);
    dialogs.Then([](wxDialog*) { return int(wxID_OK); });  // View Last Output after Test
    Command(ID_TEST);
    EXPECT_EQ(duringTest, "");
    EXPECT_EQ(bar.x, field.x);
    EXPECT_EQ(bar.width, field.width);
    EXPECT_GT(bar.height, 0);
    EXPECT_EQ(Pane(frame, 0), "1 files tested.");

    Open(small);  // the old result does not stay with the next file
    EXPECT_EQ(Pane(frame, 0), "");
}

TEST_F(GuiTest, AListingIsBusyFromTheFirstRowToTheLast) {
    const std::string first = PythonZip(dir / "first.zip", "add('x.txt', b'x')\n");
    Open(first);  // a recent file, and a document whose commands were enabled
    const std::string zip = PythonZip(dir / "many.zip", "for i in range(30000): add('d%03d/f%05d.txt' % (i % 100, i), b'')");
    ASSERT_TRUE(frame->doc().OpenDocument(zip));
    struct Sample {
        size_t rows;
        bool abort, saveAs, viewRun, wizard, extract, recent;
        std::string activity, percent;
        int activityWidth;
    };
    std::vector<Sample> samples;
    // The timer fires from inside the listing's own message pump.
    wxTimer timer;
    timer.Bind(wxEVT_TIMER, [&](wxTimerEvent&) {
        if (!frame->doc().state().listing) return;
        wxUpdateUIEvent recent(ID_FILE_MRU_FIRST);
        frame->ProcessWindowEvent(recent);
        samples.push_back({view().table().size(), frame->IsEnabled(ID_ABORT), frame->IsEnabled(ID_FILE_SAVE_AS),
                           frame->IsEnabled(ID_VIEW_RUN), frame->IsEnabled(ID_WIZARD), frame->IsEnabled(ID_EXTRACT),
                           recent.GetEnabled(), Pane(frame, 2), Pane(frame, 1),
                           frame->GetStatusBar()->GetTextExtent(Pane(frame, 2)).x});
    });
    timer.Start(2);
    ASSERT_TRUE(SettleUntil([&] {
        const DocumentState& d = frame->doc().state();
        return d.listPath == zip && !d.loading && !d.listing && (d.docFlags & kDocZip);
    }));
    timer.Stop();
    ASSERT_FALSE(samples.empty());
    EXPECT_LT(samples.front().rows, 30000u) << "sampled while rows were still coming";
    // The status bar counts the entries against the 30000 the directory
    // states, in its activity pane, where a count of 200000 fits too beside
    // the size grip and the pane's margins (about 36 pixels).
    wxRect activityField;
    frame->GetStatusBar()->GetFieldRect(2, activityField);
    EXPECT_LE(frame->GetStatusBar()->GetTextExtent(ListingCountText(200000, 200000)).x + frame->FromDIP(36),
              activityField.width);
    uint64_t lastCount = 0;
    int lastPercent = 0;
    bool counted = false;
    for (const Sample& s : samples) {
        EXPECT_TRUE(s.abort) << s.rows;
        EXPECT_FALSE(s.saveAs || s.viewRun || s.wizard || s.extract || s.recent) << s.rows;
        unsigned long long count = 0;
        int percent = 0;
        EXPECT_LE(s.activityWidth + frame->FromDIP(36), activityField.width) << s.activity << ": the count fits its pane";
        if (s.activity == "Listing File Contents....") continue;  // before the first count
        ASSERT_EQ(std::sscanf(s.activity.c_str(), "Listed %llu of 30000", &count), 1) << s.activity;
        ASSERT_EQ(std::sscanf(s.percent.c_str(), "%d%%", &percent), 1) << s.percent;
        EXPECT_GE(count, lastCount);
        EXPECT_LE(count, s.rows) << "the count shown is of rows listed";
        EXPECT_EQ(percent, int(count * 100 / 30000)) << s.activity;
        EXPECT_GE(percent, lastPercent);
        counted |= count > 0 && count < 30000;
        lastCount = count;
        lastPercent = percent;
    }
    EXPECT_TRUE(counted) << "the count moved while the rows came";
    EXPECT_EQ(Pane(frame, 2), "");
    EXPECT_EQ(Pane(frame, 1), "");
    frame->RecomputeEnableState();
    EXPECT_FALSE(frame->IsEnabled(ID_ABORT));
    EXPECT_TRUE(frame->IsEnabled(ID_EXTRACT));
    EXPECT_EQ(view().rowCount(), 30000u);
}

TEST_F(GuiTest, RecentFilesShowTheirNumberAsAMnemonic) {
    const std::string amp = PythonZip(dir / "R&D.zip", "add('a.txt', b'a')\n");
    const std::string plain = PythonZip(dir / "plain.zip", "add('b.txt', b'b')\n");
    Open(amp);
    Open(plain);
    wxMenu* file = frame->GetMenuBar()->GetMenu(0);
    wxMenuItem* first = file->FindItem(ID_FILE_MRU_FIRST);
    wxMenuItem* second = file->FindItem(ID_FILE_MRU_FIRST + 1);
    ASSERT_TRUE(first && second);
    EXPECT_EQ(first->GetItemLabelText().utf8_string(), "1 " + plain);
    EXPECT_EQ(first->GetItemLabel().utf8_string(), "&1 " + plain);
    EXPECT_EQ(second->GetItemLabelText().utf8_string(), "2 " + amp) << "an & in a path is shown, not a mnemonic";

    // Choosing an item opens its file.
    wxCommandEvent choose(wxEVT_MENU, ID_FILE_MRU_FIRST + 1);
    frame->ProcessWindowEvent(choose);
    ASSERT_TRUE(SettleUntil([&] { return frame->doc().state().listPath == amp && !frame->doc().state().loading; }));
    EXPECT_EQ(view().CellText(0, 0), "a.txt");
}

TEST_F(GuiTest, AltSSelectsAllRatherThanOpeningTheSignatureMenu) {
    // The window's own accelerators are looked up before the menus' mnemonics
    // (the keys are typed for real in PellamProcess.AltSTypedSelectsEveryRow,
    // on a display of its own; here the table is asked as the toolkit's key
    // handler asks it).
    const std::string zip = PythonZip(dir / "three.zip", "add('a.txt', b'a')\nadd('b.txt', b'b')\nadd('c.txt', b'c')\n");
    Open(zip);
    wxKeyEvent key(wxEVT_KEY_DOWN);
    key.m_keyCode = 'S';
    key.SetAltDown(true);
    const int command = frame->GetAcceleratorTable()->GetCommand(key);
    ASSERT_EQ(command, ID_SELECT_ALL);
    key.m_keyCode = 'I';
    EXPECT_EQ(frame->GetAcceleratorTable()->GetCommand(key), ID_INVERT_SELECTION);
    wxCommandEvent run(wxEVT_MENU, command);
    frame->ProcessWindowEvent(run);
    EXPECT_EQ(view().SelectedEntries().size(), 3u);
}

TEST_F(GuiTest, TheFirstWindowFitsItsColumnsAndRemembersItsSize) {
    const std::string zip = PythonZip(dir / "dated.zip",
                                      "add('docs/', b'', (2107, 3, 4, 5, 6, 0))\n"
                                      "add('docs/far.txt', b'future', (2107, 3, 4, 5, 6, 0))\n"
                                      "add('old.txt', b'past', (1980, 1, 1, 0, 0, 0))\n");
    Open(zip);
    // After the open, the list has the keyboard focus and its first row is current.
    // (Only the active window holds the focus; GUI tests beside this one on
    // the same display may take it at any moment, and it comes back with the
    // window's activation a little later.)
    EXPECT_TRUE(SettleUntil([&] { return !frame->IsActive() || view().HasFocus(); }, 5));
    EXPECT_EQ(view().GetNextItem(-1, wxLIST_NEXT_ALL, wxLIST_STATE_FOCUSED), 0);
    EXPECT_EQ(view().GetSelectedItemCount(), 0);

    EXPECT_EQ(view().CellText(0, 0), "docs") << "a folder row shows its folder's name";
    EXPECT_EQ(view().CellText(0, 5), "docs/");
    EXPECT_EQ(view().CellText(1, 1), "2107-03-04 05:06") << "the full year, not 2007";
    EXPECT_EQ(view().CellText(2, 1), "1980-01-01 00:00");

    // At the default size every column is inside the list; the name column
    // takes what a larger window adds.
    EXPECT_EQ(frame->GetSize(), wxSize(kMainWindowWidth, kMainWindowHeight));
    auto total = [&] {
        int sum = 0;
        for (int c = 0; c < view().GetColumnCount(); ++c) sum += view().GetColumnWidth(c);
        return sum;
    };
    // (The display lays a window out some time after it is sized: on a busy
    // machine that can take longer than one settle.)
    EXPECT_TRUE(SettleUntil([&] { return view().GetClientSize().x > 0 && total() <= view().GetClientSize().x; }, 5))
        << total() << " > " << view().GetClientSize().x;
    EXPECT_GE(view().GetColumnWidth(0), 90);
    const int nameBefore = view().GetColumnWidth(0);
    frame->SetSize(wxSize(1100, 600));
    EXPECT_TRUE(SettleUntil([&] { return view().GetColumnWidth(0) > nameBefore + 200; }, 5));
    EXPECT_TRUE(SettleUntil([&] { return total() == view().GetClientSize().x; }, 5))
        << total() << " != " << view().GetClientSize().x;

    frame->Destroy();
    frame = nullptr;
    Settle();
    EXPECT_EQ(state.settings.lastWndsize, "1100x600");
    frame = new CMainFrame(state, WindowPosition{25, 25});
    EXPECT_EQ(frame->GetSize(), wxSize(1100, 600)) << "the next window opens at the size the user gave it";
}

TEST_F(GuiTest, ASelectedFolderRowExtractsTheEntriesBelowIt) {
    const std::string zip = PythonZip(dir / "tree.zip",
                                      "add('top.txt', b'top')\n"
                                      "add('src/', b'')\n"
                                      "add('src/a.c', b'int a;')\n"
                                      "add('src/lib/b.c', b'int b;')\n"
                                      "add('srcx/c.c', b'not below src/')\n");
    Open(zip);
    SelectRow(view(), "src");
    DialogAnswers dialogs;
    dialogs.Then([&](wxDialog* d) {
        auto* dlg = static_cast<ExtractDialog*>(d);
        EXPECT_EQ(dlg->logic().fileChoice(), kExtractSelected);
        return ExtractSelectedInto((dir / "out").string())(d);
    });
    Command(ID_EXTRACT);
    EXPECT_EQ(ReadFileBytes(dir / "out/src/a.c"), "int a;");
    EXPECT_EQ(ReadFileBytes(dir / "out/src/lib/b.c"), "int b;");
    EXPECT_FALSE(std::filesystem::exists(dir / "out/top.txt"));
    EXPECT_FALSE(std::filesystem::exists(dir / "out/srcx"));
    EXPECT_EQ(Pane(frame, 0), "Extracted 2 files, 12 bytes");
}

TEST_F(GuiTest, ReturnClosesViewLastOutput) {
    DialogAnswers dialogs;
    dialogs.Then([](wxDialog* d) {
        d->CallAfter([d] {
            wxKeyEvent key(wxEVT_CHAR_HOOK);
            key.m_keyCode = WXK_RETURN;
            key.SetEventObject(d->FindWindow("output"));
            d->FindWindow("output")->GetEventHandler()->ProcessEvent(key);
        });
        return int(wxID_NONE);  // shown for real
    });
    LastOutputDialog dlg(frame, "some output\r\n");
    EXPECT_EQ(dlg.ShowModal(), wxID_OK);
}

// The window's one View Last Output, made while it was idle: a showing after
// one that was resized and left with OK focused looks as a new one would,
// with the new text.
TEST_F(GuiTest, ViewLastOutputIsMadeAheadAndShownAgainAsNew) {
    auto* made = dynamic_cast<LastOutputDialog*>(wxWindow::FindWindowByName("ViewLastOutput", frame));
    ASSERT_NE(made, nullptr);
    auto* field = dynamic_cast<wxTextCtrl*>(made->FindWindow("output"));
    const wxSize fitted = made->GetClientSize();
    std::string second, secondShown;
    for (int i = 0; i < 400; ++i) {
        second += "line " + std::to_string(i) + "\r\n";
        secondShown += "line " + std::to_string(i) + "\n";
    }
    DialogAnswers dialogs;
    wxSize sizeShown;
    bool fieldFocused = false;
    auto inspectThenClose = [&](bool resize) {
        return [&, resize](wxDialog* d) {
            EXPECT_EQ(d, made);
            d->CallAfter([&, d, resize] {
                sizeShown = d->GetClientSize();
                fieldFocused = wxWindow::FindFocus() == field;
                if (resize) {
                    d->SetClientSize(fitted + wxSize(120, 80));
                    d->FindWindow(wxID_OK)->SetFocus();
                }
                d->EndModal(wxID_OK);
            });
            return int(wxID_NONE);  // shown for real
        };
    };
    dialogs.Then(inspectThenClose(true)).Then(inspectThenClose(false));
    frame->lastOutput().Append("first\n");
    Command(ID_VIEW_LAST_OUTPUT);
    EXPECT_EQ(field->GetValue(), "first\n");
    frame->lastOutput().Clear();
    frame->lastOutput().Append(second);
    Command(ID_VIEW_LAST_OUTPUT);
    ASSERT_EQ(dialogs.shown(), 2u);
    EXPECT_EQ(field->GetValue().utf8_string(), secondShown);
    EXPECT_EQ(sizeShown, fitted);
    EXPECT_TRUE(fieldFocused);
    EXPECT_EQ(wxWindow::FindWindowByName("ViewLastOutput", frame), made);
}

TEST_F(GuiTest, EveryDialogHelpButtonOpensItsOwnPage) {
    // A stand-in opener records what it was asked to open.
    const auto bin = dir / "bin";
    std::filesystem::create_directories(bin);
    WriteFileBytes(bin / "xdg-open", "#!/bin/sh\nprintf '%s\\n' \"$1\" >> \"" + (dir / "opened").string() + "\"\n");
    WriteFileBytes(bin / "xdg-mime", "#!/bin/sh\necho browser.desktop\n");
    std::filesystem::permissions(bin / "xdg-open", std::filesystem::perms::owner_all);
    std::filesystem::permissions(bin / "xdg-mime", std::filesystem::perms::owner_all);
    const std::string oldPath = std::getenv("PATH");
    setenv("PATH", bin.c_str(), 1);
    SetHelpFile((kx::test::SourceDir() / "resources/help/pellam.hlp").string());

    ExtractDialogLogic logic("/tmp/x_zip/", {}, {}, "/");
    ExtractDialog extract(frame, logic);
    OverwriteDialog overwrite(frame, FormatOverwriteQuestion("a.txt", 1, 0, 2, 21, 1, 1, 0, 0));
    LastOutputDialog output(frame, "text");
    for (wxDialog* d : std::initializer_list<wxDialog*>{&extract, &overwrite, &output}) {
        wxCommandEvent help(wxEVT_BUTTON, wxID_HELP);
        help.SetEventObject(d->FindWindow(wxID_HELP));
        d->FindWindow(wxID_HELP)->GetEventHandler()->ProcessEvent(help);
    }
    ASSERT_TRUE(SettleUntil([&] {
        const std::string opened = ReadFileBytes(dir / "opened");
        return std::count(opened.begin(), opened.end(), '\n') >= 3;
    }, 5));
    const std::string pages = ReadFileBytes(dir / "opened");
    EXPECT_NE(pages.find("/help/extract.html\n"), std::string::npos) << pages;
    EXPECT_NE(pages.find("/help/overwrite.html\n"), std::string::npos) << pages;
    EXPECT_NE(pages.find("/help/last_output.html\n"), std::string::npos) << pages;

    // With no browser, F1 says so instead of doing nothing.
    setenv("PATH", (dir / "nothing").c_str(), 1);
    prompter.Then(PromptAnswer::Ok);
    Command(ID_HELP_CONTEXT);
    setenv("PATH", oldPath.c_str(), 1);
    ASSERT_EQ(prompter.asked().size(), 1u);
    EXPECT_EQ(prompter.asked()[0].title, "Kestrix Help");
    EXPECT_NE(prompter.asked()[0].text.find("No web browser was found"), std::string::npos);
    SetHelpFile("");
}
