// The rules of an open request: path normalising, the Smart Search folders,
// and the questions about a busy program and unsaved changes.
#include <gtest/gtest.h>

#include <filesystem>

#include "app/listing/doc_open.h"
#include "platform/prompter.h"

using namespace kx::app;
using kx::platform::PromptAnswer;
using kx::platform::ScriptedPrompter;
using kx::platform::ScopedPrompter;

namespace {

// Tests the decision taken before a document is replaced: clean up the path, refuse while busy,
// and ask about unsaved changes. MayOpenDocument and MayCreateNewArchive put their questions to
// the current prompter, which ScopedPrompter replaces for the rest of a scope. Answers are queued
// with Then before the call, and asked() lists the questions afterwards. DocumentState carries the
// current path and the unsaved flag in and out, and the save callback reports success by clearing
// that flag. Here the prompter is given a handler that turns its complaints into test failures.
ScriptedPrompter Strict() {
    return ScriptedPrompter([](const std::string& m) { ADD_FAILURE() << m; });
}

// The path matters as much as the flag: a request for this same path is treated as a reload, one
// for another path as opening a different file.
DocumentState Changed() {
    DocumentState d;
    d.currentFilePath = "/data/signed.zip";
    d.unsavedChanges = true;
    return d;
}

}  // namespace

TEST(DocOpen, NormalisesQuotedAndRelativePaths) {
    EXPECT_EQ(NormaliseOpenPath("\"/tmp/a b.zip\""), "/tmp/a b.zip");
    // The closing quote ends the path, and what follows it is dropped.
    EXPECT_EQ(NormaliseOpenPath("\"/tmp/x.zip\" trailing"), "/tmp/x.zip");
    EXPECT_EQ(NormaliseOpenPath("/tmp/./d/../y.zip"), "/tmp/y.zip");
    EXPECT_EQ(NormaliseOpenPath("rel.zip"), (std::filesystem::current_path() / "rel.zip").string());
    // A slash and 300 letters make 301 characters, which are cut to 260.
    EXPECT_EQ(NormaliseOpenPath("/" + std::string(300, 'a')).size(), 260u);
    // A lone quote holds no path and must stay empty instead of being resolved to the current
    // folder.
    EXPECT_EQ(NormaliseOpenPath("\""), "");
}

TEST(DocOpen, PendingZipFoldersOnceEach) {
    DocumentState d;
    NotePendingZipFolder(d, "/a/x.zip");
    NotePendingZipFolder(d, "/a/y.ZIP");
    NotePendingZipFolder(d, "/b/secret.kxe");  // even before it turns out not to be an archive
    NotePendingZipFolder(d, "/c/readme.txt");
    // Folders are kept with a closing slash. The two archives in /a share one entry, and the text
    // file adds none for /c.
    EXPECT_EQ(d.pendingZipFolders, (std::vector<std::string>{"/a/", "/b/"}));
}

TEST(DocOpen, RefusedWhileBusy) {
    ScriptedPrompter p = Strict();
    p.Then(PromptAnswer::Ok);
    ScopedPrompter scope(p);
    DocumentState d;
    // The third argument says the program is busy. That refuses the request even though this
    // document has no changes, and no save callback is given because the refusal comes first.
    EXPECT_FALSE(MayOpenDocument(d, "/x.zip", true, {}));
    ASSERT_EQ(p.asked().size(), 1u);
    EXPECT_EQ(p.asked()[0].text, "Cannot open another file while I am busy working.");
    EXPECT_EQ(p.asked()[0].title, "Kestrix");
    EXPECT_EQ(p.asked()[0].icon, kx::platform::PromptIcon::Warning);
}

TEST(DocOpen, NoQuestionWithoutChanges) {
    ScriptedPrompter p = Strict();
    ScopedPrompter scope(p);
    DocumentState d;
    d.currentFilePath = "/x.zip";
    // Reloading the file that is already open needs no question either while nothing has changed.
    EXPECT_TRUE(MayOpenDocument(d, "/x.zip", false, {}));
    EXPECT_TRUE(MayCreateNewArchive(d, {}));
    EXPECT_TRUE(p.asked().empty());
}

TEST(DocOpen, UnsavedChangesAnswers) {
    struct Case {
        const char* what;
        std::string path;
        PromptAnswer answer;
        bool saveSucceeds;
        bool opens;
        bool stillUnsaved;
        const char* title;
    };
    // Answering No clears the unsaved flag as well as letting the request through, whereas Cancel
    // keeps both the document and its flag. Yes goes on only if the save worked.
    const Case cases[] = {
        {"other file, No drops the changes", "/data/other.zip", PromptAnswer::No, false, true, false,
         "Save changes before opening another file?"},
        {"other file, Cancel stays", "/data/other.zip", PromptAnswer::Cancel, false, false, true,
         "Save changes before opening another file?"},
        {"other file, Yes but not saved", "/data/other.zip", PromptAnswer::Yes, false, false, true,
         "Save changes before opening another file?"},
        {"other file, Yes and saved", "/data/other.zip", PromptAnswer::Yes, true, true, false,
         "Save changes before opening another file?"},
        {"same file asks the reload question", "/data/signed.zip", PromptAnswer::No, false, true, false,
         "Save changes before reloading the original file?"},
    };
    for (const Case& c : cases) {
        ScriptedPrompter p = Strict();
        p.Then(c.answer);
        ScopedPrompter scope(p);
        DocumentState d = Changed();
        int saves = 0;
        // The callback returns nothing, so MayOpenDocument can learn the outcome just from
        // unsavedChanges. A save that fails or is cancelled leaves the flag set and the request is
        // refused.
        bool opens = MayOpenDocument(d, c.path, false, [&] {
            ++saves;
            if (c.saveSucceeds) d.unsavedChanges = false;
        });
        EXPECT_EQ(opens, c.opens) << c.what;
        EXPECT_EQ(d.unsavedChanges, c.stillUnsaved) << c.what;
        // Saving is tried once after Yes and not at all after No or Cancel.
        EXPECT_EQ(saves, c.answer == PromptAnswer::Yes ? 1 : 0) << c.what;
        ASSERT_EQ(p.asked().size(), 1u) << c.what;
        EXPECT_EQ(p.asked()[0].title, c.title) << c.what;
        EXPECT_EQ(p.asked()[0].buttons, kx::platform::PromptButtons::YesNoCancel);
    }
}

TEST(DocOpen, QuestionTextsNameTheFiles) {
    ScriptedPrompter p = Strict();
    // Cancel leaves the document and its flag untouched, so the same state can serve three
    // questions in a row.
    p.Then(PromptAnswer::Cancel).Then(PromptAnswer::Cancel).Then(PromptAnswer::Cancel);
    ScopedPrompter scope(p);
    DocumentState d = Changed();
    MayOpenDocument(d, "/data/new.zip", false, {});
    MayOpenDocument(d, "/data/signed.zip", false, {});
    EXPECT_FALSE(MayCreateNewArchive(d, {}));
    ASSERT_EQ(p.asked().size(), 3u);
    // Searching backwards from position 0 can only match at the start, so this checks the
    // beginning of the text and not merely that the words occur.
    EXPECT_EQ(p.asked()[0].text.rfind("The current document: /data/signed.zip\nhas been modified but not saved. Since Kestrix cannot modify", 0), 0u);
    EXPECT_NE(p.asked()[0].text.find("before opening\n/data/new.zip?\n(Answering \"No\" will open the new file"), std::string::npos);
    EXPECT_NE(p.asked()[1].text.find("before reloading\n/data/signed.zip?\n"), std::string::npos);
    EXPECT_EQ(p.asked()[2].title, "Save current document before creating a new one?");
    EXPECT_TRUE(d.unsavedChanges);
}
