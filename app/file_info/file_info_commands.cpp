// Properties, Create Shortcut (on the desktop), File Locations and About.
#include <filesystem>

#include "app/shell/app_title.h"
#include "app/file_info/file_info_dialog.h"
#include "app/window/main_frame.h"
#include "app/shell/settings.h"
#include "crypto/keyfile.h"
#include "platform/prompter.h"
#include "platform/shortcuts.h"
#include "platform/special_folders.h"
#include "platform/visible_text.h"

namespace kx::app {

namespace pf = kx::platform;
using pf::PromptButtons;
using pf::PromptIcon;

void CMainFrame::RunProperties() {
    const DocumentState& st = doc_.state();
    PropertiesDialog dlg(this, DescribeFile(st.currentFilePath, st.docFlags, st.statistics));
    dlg.ShowModal();
}

void CMainFrame::RunCreateShortcut() {
    const std::string desktop = pf::SpecialFolderPath(pf::SpecialFolder::Desktop);
    std::error_code ec;
    // With the error_code overload a failed check gives false instead of throwing, so a missing
    // desktop folder ends the command without a message.
    if (desktop.empty() || !std::filesystem::is_directory(desktop, ec)) return;
    const std::string& file = CurrentFilePath();
    const std::string link = DesktopShortcutPath(desktop, file);
    // Without a slash, rfind gives npos, and adding 1 wraps it to 0, so the whole string becomes
    // the name.
    const std::string name = file.substr(file.rfind('/') + 1);
    if (pf::CreateShortcut(file, link, name) != 0)
        pf::Ask("Cannot Create Desktop Shortcut for File:\n" + pf::VisibleText(file), kAppTitle, PromptButtons::Ok, PromptIcon::Error);
}

void CMainFrame::RunFileLocations() {
    Settings& s = state_.settings;
    FileLocationsDialog dlg(this, s.g_defviewer, s.SigFolder);
    // The same dialog object is shown again after an error, so the user's entries are still in the
    // fields. Cancel ends the loop.
    while (dlg.ShowModal() == wxID_OK) {
        const std::string viewer = dlg.viewer();
        if (auto e = CheckDefaultViewer(viewer)) {
            pf::Ask(e->text, e->title, PromptButtons::Ok, PromptIcon::Error);
            continue;
        }
        s.g_defviewer = viewer;
        // A local copy is used because SettleSignatureFolder rewrites its argument even when it
        // fails; the setting receives the folder only after it is accepted.
        std::string folder = dlg.sigFolder();
        if (auto e = SettleSignatureFolder(folder)) {
            pf::Ask(e->text, e->title, PromptButtons::Ok, PromptIcon::Error);
            continue;
        }
        s.SigFolder = folder;
        crypto::KeyList keys = crypto::ListKeys(folder, s.DefKeyID);
        // A negative index means there is no default key in the list, and the stored DefKeyID is
        // then left alone.
        if (keys.default_index >= 0) s.DefKeyID = keys.ids[size_t(keys.default_index)];
        return;
    }
}

void CMainFrame::RunAbout() {
    AboutDialog dlg(this);
    dlg.ShowModal();
}

}  // namespace kx::app
