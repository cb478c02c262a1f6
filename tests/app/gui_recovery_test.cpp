// An archive whose grow in place was cut short, opened in the real window:
// it is restored before it is read, the user is told so, and the list
// shows the old entries.
#include "gui_fixture.h"

#include "zip/records.h"
#include "zip/replace_journal.h"

using namespace kx::test;
using kx::platform::PromptAnswer;
namespace fs = std::filesystem;

namespace {

TEST_F(GuiTest, OpeningAnArchiveWhoseGrowWasCutShortRestoresItFirst) {
    const std::string zip = PythonZip(dir / "old.zip", "add('first.txt', b'first' * 1000)\nadd('second.txt', b'2')\n");
    const std::string old = ReadFileBytes(zip);
    const uint64_t start = kx::zip::Get32(reinterpret_cast<const uint8_t*>(old.data() + old.size() - 22) + 16);
    {
        kx::zip::ReplaceJournal journal;
        std::string why;
        ASSERT_TRUE(journal.BeginGrow(zip, start, old.substr(start), why)) << why;
    }
    WriteFileBytes(zip, old.substr(0, start) + "PK\3\4" + std::string(3000, 'n'));  // the grow, cut short

    prompter.Then(PromptAnswer::Ok);
    Open(zip);
    ASSERT_EQ(prompter.asked().size(), 1u);
    EXPECT_EQ(prompter.asked()[0].title, "Archive Update Cut Short");
    EXPECT_NE(prompter.asked()[0].text.find("old.zip: growing it in place was cut short; the archive is restored to "
                                            "what it was before."),
              std::string::npos)
        << prompter.asked()[0].text;
    EXPECT_EQ(ReadFileBytes(zip), old);
    EXPECT_FALSE(fs::exists(kx::zip::JournalPath(zip)));
    EXPECT_EQ(view().rowCount(), 2u);
    EXPECT_TRUE(frame->doc().state().docFlags & kDocZip);
}

}  // namespace
