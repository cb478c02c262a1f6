// Help from the signature dialogs as the user asks for it: the Help button
// and F1 open the dialog's own page through the desktop's opener (here a
// stand-in that notes what it was given).
#include "gui_fixture.h"

#include <wx/button.h>

#include <algorithm>
#include <sstream>

#include "app/window/dialog_help.h"
#include "sign_ui/decrypt_dialog.h"
#include "sign_ui/save_as.h"
#include "sign_ui/signature_views.h"

using namespace kx::test;

namespace {

class GuiHelpTest : public GuiTest {
protected:
    void SetUp() override {
        GuiTest::SetUp();
        const auto bin = dir / "bin";
        std::filesystem::create_directories(bin);
        WriteFileBytes(bin / "xdg-open", "#!/bin/sh\nprintf '%s\\n' \"$1\" >> \"" + (dir / "opened").string() + "\"\n");
        WriteFileBytes(bin / "xdg-mime", "#!/bin/sh\necho browser.desktop\n");
        for (const char* f : {"xdg-open", "xdg-mime"})
            std::filesystem::permissions(bin / f, std::filesystem::perms::owner_all);
        oldPath_ = std::getenv("PATH");
        setenv("PATH", bin.c_str(), 1);
        SetHelpFile((ProgramPath("pellam").parent_path() / "pellam.hlp").string());
    }
    void TearDown() override {
        setenv("PATH", oldPath_.c_str(), 1);
        SetHelpFile("");
        GuiTest::TearDown();
    }

    // The pages opened so far, once `count` of them have arrived.
    std::string Opened(size_t count) {
        EXPECT_TRUE(SettleUntil([&] {
            const std::string opened = ReadFileBytes(dir / "opened");
            return size_t(std::count(opened.begin(), opened.end(), '\n')) >= count;
        }, 5));
        return ReadFileBytes(dir / "opened");
    }

    static void PressHelp(wxDialog* d) {
        wxWindow* help = d->FindWindow(wxID_HELP);
        ASSERT_NE(help, nullptr) << d->GetTitle();
        wxCommandEvent e(wxEVT_BUTTON, wxID_HELP);
        e.SetEventObject(help);
        help->GetEventHandler()->ProcessEvent(e);
    }
    // F1 as the toolkit delivers it: a key hook event from the focused control.
    static void PressF1(wxWindow* focused) {
        wxKeyEvent key(wxEVT_CHAR_HOOK);
        key.m_keyCode = WXK_F1;
        key.SetEventObject(focused);
        focused->GetEventHandler()->ProcessEvent(key);
    }

    std::string oldPath_;
};

}  // namespace

TEST_F(GuiHelpTest, SignatureDialogsOpenTheirOwnPagesByButtonAndByF1) {
    DialogAnswers dialogs;
    dialogs
        .Then([](wxDialog* d) {
            PressHelp(d);
            return int(wxID_OK);
        })
        .Then([](wxDialog* d) {
            PressF1(d->FindWindow("password"));
            return int(wxID_CANCEL);
        })
        .Then([](wxDialog* d) {
            PressHelp(d);
            return int(wxID_CANCEL);
        });
    kx::sign_ui::ShowTrustList(frame, (dir / "encounters.dat").string(), {}, {});
    uint8_t key[24];
    EXPECT_FALSE(kx::sign_ui::AskEncryptionPassword(frame, (dir / "out.kxe").string(), key));
    std::string secret;
    EXPECT_EQ(kx::sign_ui::AskDecryptionSecret(frame, {(dir / "in.kxe").string(), false, ""}, &secret),
              kx::crypto::SecretAnswer::kCancel);
    ASSERT_EQ(dialogs.shown(), 3u);

    std::istringstream opened(Opened(3));
    std::vector<std::string> pages;
    for (std::string url; std::getline(opened, url);) {
        ASSERT_EQ(url.rfind("file://", 0), 0u) << url;
        EXPECT_TRUE(std::filesystem::is_regular_file(url.substr(7))) << url;
        pages.push_back(std::filesystem::path(url).filename().string());
    }
    // The password dialog's number once fell on Smart Search's, whose page it opened.
    EXPECT_EQ(pages, (std::vector<std::string>{"trust_list.html", "encrypt_password.html", "decrypt.html"}));
}
