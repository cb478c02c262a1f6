// The help index against the dialogs and the pages: every topic the program
// opens names a page of its own, titled for that dialog; the pages are
// well-formed HTML whose links all lead somewhere, and each is reachable
// from the index page.
#include <gtest/gtest.h>

#include <regex>
#include <set>

#include "app/add_delete/add_delete_dialog.h"
#include "app/checkout/checkout_dialog.h"
#include "app/window/dialog_help.h"
#include "app/file_info/file_info_dialog.h"
#include "app/search/smart_search_dialog.h"
#include "app/shell/startup.h"
#include "app/wizard/unzip_wizard_dialog.h"
#include "app/view/view_dialog.h"
#include "platform/help.h"
#include "sign_ui/id_submit_dialog.h"
#include "sign_ui/sign_help.h"
#include "support/testsupport.h"

using namespace kx::app;
using namespace kx::sign_ui;
using kx::platform::HelpPagePath;
using kx::platform::kHelpDialogBase;

namespace {

struct Topic {
    uint32_t context;
    const char* title;  // the page's title names the dialog
};

constexpr uint32_t D(int templateNumber) { return kHelpDialogBase + uint32_t(templateNumber); }

const Topic kTopics[] = {
    {0, "Kestrix Help"},  // F1 and Help Topics in the main window
    {kSetupHelpTopic, "Kestrix is installed"},
    {D(kAddDialogTemplate), "Add Files to be Compressed"},
    {D(kDeleteDialogTemplate), "Delete Files from ZIP Archive"},
    {D(kExtractDialogTemplate), "Extract"},
    {D(kOverwriteDialogTemplate), "Confirm File Overwrite"},
    {D(kLastOutputDialogTemplate), "View Last Output"},
    {D(kFileLocationsDialogTemplate), "File Locations"},
    {D(kCheckoutDialogTemplate), "Checkout"},
    {D(kInstallDialogTemplate), "Install"},
    {D(kViewFileDialogTemplate), "View File"},
    {D(kSmartSearchTemplate), "Smart Search"},
    {D(kDownloadDialogTemplate), "Get File From Web"},
    {D(kWizardOpenTemplate), "Unzip Wizard"},
    {D(kWizardInstallTemplate), "Unzip Wizard"},
    {D(kWizardUnzipTemplate), "Unzip Wizard"},
    {D(kWizardFinishTemplate), "Unzip Wizard"},
    {D(kIdSubmitTemplate), "Submit Your Signature to ID Server"},
    {D(kVerifierPaneTemplate), "Verifier Pane"},
    {D(kDetailsTemplate), "Digital Signature Details"},
    {D(kCertifiedDetailsTemplate), "Digital Signature Details"},
    {D(kTrustListTemplate), "List All Signature IDs"},
    {D(kEncounterTemplate), "Signature Encounter Record"},
    {D(kCertificateTemplate), "Digital Certificates"},
    {D(kSignTemplate), "Sign File"},
    {D(kPasswordTemplate), "Enter Password for Triple-DES Encryption"},
    {D(kRecipientTemplate), "Save File As Public-Key Encrypted"},
    {D(kDecryptTemplate), "Enter Password For Decryption"},
    {D(kValidityTemplate), "Validity Period"},
    {D(kRandomTemplate), "Generating a Random Number for Digital Signature"},
    {D(kGenerationTemplate), "Generating Digital Signature"},
    {D(kAddCertificateTemplate), "Add Notarization to Signature"},
    {D(kSaveAsTemplate), "Save As"},
};

// The copy beside the built program, where it looks for its help.
std::filesystem::path HelpIndex() { return kx::test::ProgramPath("pellam").parent_path() / "pellam.hlp"; }

}  // namespace

TEST(HelpPagesTest, EveryTopicOpensAPageTitledForItsDialog) {
    std::set<uint32_t> seen;
    for (const Topic& t : kTopics) {
        SCOPED_TRACE(t.title);
        // Two dialogs with one number would share a page: the main program's
        // and the signature dialogs' numbers must stay apart.
        EXPECT_TRUE(seen.insert(t.context).second) << "context " << std::hex << t.context << " is used twice";
        const std::string page = HelpPagePath(HelpIndex().string(), t.context);
        ASSERT_TRUE(std::filesystem::is_regular_file(page)) << page;
        if (t.context != 0) {
            EXPECT_NE(std::filesystem::path(page).filename(), "index.html") << "no page of its own";
        }
        std::smatch title;
        const std::string html = kx::test::ReadFileBytes(page);
        ASSERT_TRUE(std::regex_search(html, title, std::regex("<title>([^<]*)</title>"))) << page;
        EXPECT_NE(title[1].str().find(t.title), std::string::npos) << page << ": " << title[1];
    }
}

TEST(HelpPagesTest, PagesAreWellFormedAndLinkedFromTheIndex) {
    // Python's own HTML parser reads every page: open and close tags must
    // pair up, every local link and every page the help index names must
    // exist, and every page must be reachable from index.html.
    auto r = kx::test::RunPython(R"(
import os, re, sys
from html.parser import HTMLParser
folder = sys.argv[1]
VOID = {'meta', 'link', 'br', 'img', 'hr', 'input'}
class Page(HTMLParser):
    def __init__(self):
        super().__init__()
        self.open, self.links, self.errors = [], set(), []
    def handle_starttag(self, tag, attrs):
        if tag not in VOID: self.open.append(tag)
        href = dict(attrs).get('href')
        if href and not re.match(r'[a-z]+:', href): self.links.add(href.split('#')[0])
    def handle_endtag(self, tag):
        if not self.open or self.open[-1] != tag: self.errors.append('unexpected </%s>' % tag)
        else: self.open.pop()
problems, links = [], {}
pages = sorted(f for f in os.listdir(folder) if f.endswith('.html'))
for name in pages:
    p = Page(); p.feed(open(os.path.join(folder, name), encoding='utf-8').read()); p.close()
    problems += ['%s: %s' % (name, e) for e in p.errors]
    if p.open: problems.append('%s: unclosed %s' % (name, p.open))
    links[name] = p.links
    problems += ['%s: broken link %s' % (name, l) for l in p.links if not os.path.exists(os.path.join(folder, l))]
for line in open(os.path.join(folder, 'pellam.hlp')):
    f = line.split()
    if len(f) == 2 and not f[0].startswith('#') and f[1] not in pages: problems.append('pellam.hlp: no page ' + f[1])
reached, todo = set(), ['index.html']
while todo:
    n = todo.pop()
    if n in reached or n not in links: continue
    reached.add(n); todo += [l for l in links[n] if l.endswith('.html')]
problems += ['not reachable from index.html: ' + n for n in pages if n not in reached]
sys.stdout.write(''.join(p + '\n' for p in problems))
)",
                                 {(HelpIndex().parent_path() / "help").string()});
    ASSERT_EQ(r.exit_code, 0) << r.output;
    EXPECT_EQ(r.output, "");
}
