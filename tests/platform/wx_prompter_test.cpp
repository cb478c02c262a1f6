// The message dialog behind WxPrompter, caught by a modal-dialog hook before
// it shows: style, captions, width and the mapping of its result back to an
// answer.
#include "platform/wx_prompter.h"

#include <gtest/gtest.h>
#include <wx/app.h>
#include <wx/dcclient.h>
#include <wx/init.h>
#include <wx/modalhook.h>
#include <wx/msgdlg.h>
#include <wx/settings.h>
#include <wx/timer.h>

namespace kx::platform {
namespace {

// The caption without its mnemonic mark, which GTK writes as "_".
wxString Caption(wxString s) {
    s.Replace("&", "");
    s.Replace("_", "");
    return s;
}

// Stands between a dialog and the screen. If Enter returns anything but wxID_NONE, wxWidgets does
// not show the dialog and hands that value back as its result, so setting result plays the user's
// click; wxID_NONE lets the dialog open normally.
class Hook : public wxModalDialogHook {
public:
    int result = wxID_NONE;
    long style = 0;
    wxString message, caption, yes, no, cancel, ok;
    int Enter(wxDialog* dialog) override {
        auto* m = dynamic_cast<wxMessageDialogBase*>(dialog);
        // A dialog of another kind is cancelled at once, so it cannot wait for a user who is not
        // there.
        if (!m) return wxID_CANCEL;
        // Copied now, because the checks run after Ask has returned and should not depend on the
        // dialog still existing.
        style = m->GetMessageDialogStyle();
        message = m->GetMessage();
        caption = m->GetTitle();
        yes = m->GetYesLabel();
        no = m->GetNoLabel();
        cancel = m->GetCancelLabel();
        ok = m->GetOKLabel();
        return result;
    }
    void Exit(wxDialog*) override {}
};

class WxPrompterTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // These are static because wxWidgets may go on using the argument array after this
        // function has returned.
        static int argc = 1;
        static char arg0[] = "platform_tests";
        static char* argv[] = {arg0, nullptr};
        wxApp::SetInstance(new wxApp);
        // The steps depend on each other and stop at the first failure. Without a display
        // wxEntryStart fails, ready_ stays false and the tests are skipped.
        ready_ = wxEntryStart(argc, argv) && wxTheApp && wxTheApp->CallOnInit();
    }
    void SetUp() override {
        if (!ready_) GTEST_SKIP() << "no display";
        hook_.Register();
    }
    void TearDown() override {
        // GoogleTest calls TearDown even after a skip in SetUp, and in that case the hook was
        // never registered.
        if (ready_) hook_.Unregister();
    }
    static inline bool ready_ = false;
    Hook hook_;
};

TEST_F(WxPrompterTest, YesNoQuestionDefaultingToNo) {
    WxPrompter p;
    Prompt q{"Do you still want to start?", "Start Next Time?", PromptButtons::YesNo, PromptIcon::Question,
             PromptAnswer::No, true};
    hook_.result = wxID_YES;
    EXPECT_EQ(p.Ask(q), PromptAnswer::Yes);
    EXPECT_EQ(hook_.message, "Do you still want to start?");
    EXPECT_EQ(hook_.caption, "Start Next Time?");
    EXPECT_TRUE(hook_.style & wxYES_NO);
    EXPECT_FALSE(hook_.style & wxCANCEL);
    EXPECT_TRUE(hook_.style & wxNO_DEFAULT);
    EXPECT_TRUE(hook_.style & wxICON_QUESTION);
    hook_.result = wxID_NO;
    EXPECT_EQ(p.Ask(q), PromptAnswer::No);
}

// The dialog has only Yes, No, Cancel and OK slots. Abort, Retry and Ignore borrow the first three
// under new labels, so wxID_NO has to come back as Retry; with Retry and Cancel, Retry sits in the
// OK slot instead.
TEST_F(WxPrompterTest, OtherButtonSetsMapOntoTheDialogsSlots) {
    WxPrompter p;
    Prompt q;
    q.text = "Error opening temporary directory.\nProgram cannot run.";
    q.buttons = PromptButtons::AbortRetryIgnore;
    q.icon = PromptIcon::Error;
    q.default_answer = PromptAnswer::Ignore;
    hook_.result = wxID_NO;
    EXPECT_EQ(p.Ask(q), PromptAnswer::Retry);
    EXPECT_EQ(Caption(hook_.yes), "Abort");
    EXPECT_EQ(Caption(hook_.no), "Retry");
    EXPECT_EQ(Caption(hook_.cancel), "Ignore");
    EXPECT_TRUE(hook_.style & wxCANCEL_DEFAULT);
    EXPECT_TRUE(hook_.style & wxICON_ERROR);
    hook_.result = wxID_CANCEL;
    EXPECT_EQ(p.Ask(q), PromptAnswer::Ignore);

    q.buttons = PromptButtons::RetryCancel;
    // The prompt is reused, and the former default, Ignore, is not among the buttons of this set.
    q.default_answer = PromptAnswer::None;
    hook_.result = wxID_OK;
    EXPECT_EQ(p.Ask(q), PromptAnswer::Retry);
    EXPECT_EQ(Caption(hook_.ok), "Retry");
    hook_.result = wxID_CANCEL;
    EXPECT_EQ(p.Ask(q), PromptAnswer::Cancel);

    q.buttons = PromptButtons::Ok;
    hook_.result = wxID_OK;
    EXPECT_EQ(p.Ask(q), PromptAnswer::Ok);
    EXPECT_FALSE(hook_.style & wxCANCEL);
}

// Shown for real (the hook lets it through), measured and closed from a timer.
TEST_F(WxPrompterTest, TheBoxIsWideEnoughForItsTitle) {
    WxPrompter p;
    Prompt q{"Done.", "A long title that is much wider than the box's own short text would make it",
             PromptButtons::Ok};
    int width = 0, titleWidth = 0;
    wxTimer measure;
    // Ask blocks until the box is closed, so the measuring runs from timer events that the box's
    // own event loop delivers. A tick that finds no modal dialog yet does nothing and the next one
    // tries again.
    measure.Bind(wxEVT_TIMER, [&](wxTimerEvent&) {
        for (wxWindow* w : wxTopLevelWindows) {
            auto* box = dynamic_cast<wxDialog*>(w);
            if (!box || !box->IsModal()) continue;
            width = box->GetSize().x;
            wxClientDC dc(box);
            dc.SetFont(wxSystemSettings::GetFont(wxSYS_DEFAULT_GUI_FONT).Bold());
            titleWidth = dc.GetTextExtent(box->GetTitle()).x;
            // Stopped before the box is ended, so a later tick cannot end it a second time.
            measure.Stop();
            box->EndModal(wxID_OK);
        }
    });
    measure.Start(50);
    hook_.result = wxID_NONE;
    EXPECT_EQ(p.Ask(q), PromptAnswer::Ok);
    EXPECT_EQ(hook_.caption, wxString::FromUTF8(q.title));
    // Without this, a timer that never measured would leave both widths at 0, and a short title
    // would prove nothing about widening.
    EXPECT_GT(titleWidth, 300);
    EXPECT_GE(width, titleWidth + 40);  // the title and the title bar's close button
}

}  // namespace
}  // namespace kx::platform
