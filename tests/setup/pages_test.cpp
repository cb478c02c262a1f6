// The page sequence and the summary's lines, with a scripted form, and the
// same pages answered on a terminal.
#include "setup/setup_pages.h"

#include <gtest/gtest.h>

#include <deque>

#include "setup/terminal_pages.h"

namespace kx::setup {
namespace {

// Answers each page from a queue and records what it was shown.
class ScriptedForm : public SetupPagesForm {
public:
    struct Answer {
        PageChoice choice;
        std::string folder;         // page 101: the text typed ("" keeps what is shown)
        // Options() copies both values back whatever the choice is, so an answer that names only a
        // choice and a folder switches both on for page 103 and does not keep what was shown.
        bool desktop = true, start_menu = true;  // page 103
    };
    std::deque<Answer> answers;
    std::vector<std::string> shown;  // "101 <folder shown>", "103 <folder> d s", "104 <line1006>|<line1007>"

    // The folder is recorded before the answer is applied, so `shown` holds what the page sequence
    // passed in and not what was typed.
    PageChoice Welcome(std::string& folder) override {
        shown.push_back("101 " + folder);
        Answer a = Next();
        if (!a.folder.empty()) folder = a.folder;
        return a.choice;
    }
    PageChoice Options(const std::string& folder, bool& desktop, bool& start_menu) override {
        shown.push_back("103 " + folder + " " + std::to_string(desktop) + " " + std::to_string(start_menu));
        Answer a = Next();
        desktop = a.desktop;
        start_menu = a.start_menu;
        return a.choice;
    }
    PageChoice Summary(const std::string& folder, const SummaryLines& lines) override {
        shown.push_back("104 " + lines.line1006 + "|" + lines.line1007);
        return Next().choice;
    }

private:
    // Running out of answers marks the test as failed and then cancels, because front() on an
    // empty deque is undefined and a Cancel ends the page sequence.
    Answer Next() {
        EXPECT_FALSE(answers.empty());
        if (answers.empty()) return {PageChoice::Cancel, ""};
        Answer a = answers.front();
        answers.pop_front();
        return a;
    }
};

TEST(SetupPages, SummaryLinesFillFromTheTop) {
    struct Case {
        bool desktop, start_menu;
        std::string l1006, l1007;
    };
    // With only the Start Menu chosen its text moves up to line1006 and line1007 stays empty, so
    // there is no gap above it.
    for (const Case& c : {Case{true, true, kSummaryDesktop, kSummaryStartMenu}, Case{true, false, kSummaryDesktop, ""},
                          Case{false, true, kSummaryStartMenu, ""}, Case{false, false, "", ""}}) {
        const SummaryLines lines = SummaryFor(c.desktop, c.start_menu);
        EXPECT_EQ(lines.line1006, c.l1006);
        EXPECT_EQ(lines.line1007, c.l1007);
    }
}

TEST(SetupPages, BackAndNextWalkThePagesAndTheFolderStartsAtTheDefaultEachTime) {
    ScriptedForm form;
    using C = PageChoice;
    // The seven answers meet pages 101, 103, 101, 103, 104, 103 and 104. The first Back carries
    // both options off, yet page 103 next shows "1 1", so leaving it by Back drops its changes.
    // The second Back comes from the summary, after Next had accepted "0 1", and those values are
    // shown again.
    form.answers = {{C::Next, "/typed/first"}, {C::Back, "", false, false}, {C::Next, "/typed/second"},
                    {C::Next, "", false, true},  {C::Back, ""},              {C::Next, "", false, true},
                    {C::Next, ""}};
    const std::optional<SetupOptions> o = RunSetupPages(form, "/default/");
    ASSERT_TRUE(o);
    // The slash at the end was not typed; the page sequence adds it.
    EXPECT_EQ(o->install_folder, "/typed/second/");
    EXPECT_FALSE(o->desktop);
    EXPECT_TRUE(o->start_menu);
    EXPECT_EQ(form.shown, (std::vector<std::string>{
                              "101 /default/", "103 /typed/first/ 1 1",
                              "101 /default/",  // not the folder typed before
                              "103 /typed/second/ 1 1",  // Back left the options as they were
                              "104 " + std::string(kSummaryStartMenu) + "|", "103 /typed/second/ 0 1",
                              "104 " + std::string(kSummaryStartMenu) + "|"}));
}

TEST(SetupPages, CancelOnAnyPageEnds) {
    using C = PageChoice;
    // For page 2 the queue is Next, Next, Cancel, so three pages are shown before the sequence
    // ends without options.
    for (size_t page = 0; page < 3; ++page) {
        ScriptedForm form;
        for (size_t i = 0; i < page; ++i) form.answers.push_back({C::Next, ""});
        form.answers.push_back({C::Cancel, ""});
        EXPECT_FALSE(RunSetupPages(form, "/d/")) << page;
        EXPECT_EQ(form.shown.size(), page + 1);
    }
}

TEST(SetupPages, FolderTextsBecomeFolders) {
    // Copied into a string because the pointer from getenv may no longer hold the old value after
    // setenv.
    const std::string home = std::getenv("HOME") ? std::getenv("HOME") : "";
    setenv("HOME", "/home/someone", 1);
    EXPECT_EQ(InstallFolderFromText("~/apps/k"), "/home/someone/apps/k/");
    setenv("HOME", home.c_str(), 1);
    EXPECT_EQ(InstallFolderFromText("/opt/k/"), "/opt/k/");
    EXPECT_EQ(InstallFolderFromText(""), "/") << "the root, as an empty field always gave";
}

TEST(SetupPages, TerminalFormAsksTheSameQuestions) {
    // Folder typed, Next; Desktop no, Start Menu kept, Back; default folder, Next; both kept, Next; Finish.
    const std::string input = "/typed\n\nn\n\nb\n\nn\n\n\n\nf\n";
    std::FILE* in = fmemopen(const_cast<char*>(input.data()), input.size(), "r");
    char* out_buf = nullptr;
    size_t out_size = 0;
    std::FILE* out = open_memstream(&out_buf, &out_size);
    TerminalPages pages(in, out);
    const std::optional<SetupOptions> o = RunSetupPages(pages, "/default/");
    std::fclose(in);
    // open_memstream sets the buffer and its size reliably only on a flush or close, so the stream
    // is closed before `shown` is built. The buffer then belongs to the caller, who frees it.
    std::fclose(out);
    const std::string shown(out_buf, out_size);
    std::free(out_buf);
    ASSERT_TRUE(o) << shown;
    // Going back dropped the typed folder and the "no" for Desktop, so the defaults are what is
    // left at Finish.
    EXPECT_EQ(o->install_folder, "/default/");
    EXPECT_TRUE(o->desktop);
    EXPECT_TRUE(o->start_menu);
    for (const std::string& text : {WelcomeText(), std::string(kFolderLabel), std::string(kOptionsText),
                                    std::string(kSummaryDesktop), PageTitle()})
        EXPECT_NE(shown.find(text), std::string::npos) << text;
    // The dialogs' mnemonic markers are not shown on a terminal.
    EXPECT_NE(shown.find("If you click the \"Finish\" button, the installation program"), std::string::npos) << shown;
    EXPECT_EQ(shown.find('&'), std::string::npos) << shown;
    EXPECT_NE(shown.find("[f] Finish  [b] < Back  [c] Cancel  (Enter: Finish) > "), std::string::npos) << shown;

    // The end of the input is Cancel.
    std::FILE* empty = fmemopen(const_cast<char*>(""), 0, "r");
    std::FILE* sink = std::fopen("/dev/null", "w");
    TerminalPages closed(empty, sink);
    EXPECT_FALSE(RunSetupPages(closed, "/default/"));
    std::fclose(empty);
    std::fclose(sink);
}

}  // namespace
}  // namespace kx::setup
