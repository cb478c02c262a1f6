/*
 * Makes the decisions of Checkout and Install that need no window. ProposeCheckout supplies the
 * dialog's first values, the setters keep "All Files" apart from the other two boxes, and Check
 * tests the texts on OK. Once the archive is extracted, JoinCheckoutPath gives each file's place
 * on disk and WantsLauncher decides whether it gets a launcher.
 */
#include "app/checkout/checkout_logic.h"

#include "app/checkout/empty_folder.h"
#include "app/shell/app_title.h"
#include "platform/text.h"

namespace kx::app {

namespace pf = kx::platform;

namespace {
std::string Trim(const std::string& s) {
    const char* ws = " \t\r\n";
    size_t b = s.find_first_not_of(ws);
    if (b == std::string::npos) return {};
    return s.substr(b, s.find_last_not_of(ws) - b + 1);
}
}  // namespace

CheckoutProposal ProposeCheckout(const std::string& path) {
    CheckoutProposal p;
    const size_t dot = path.rfind('.');
    if (dot != std::string::npos && dot > 0) {
        p.folder = path;
        p.folder[dot] = '_';
        const size_t slash = p.folder.rfind('/');
        p.group = slash == std::string::npos ? p.folder : p.folder.substr(slash + 1);
    } else {
        // "/dl/tools" proposes the folder "/dl/toolsDir", because the archive itself already
        // occupies "/dl/tools"; the group is just "tools".
        p.folder = path + "Dir";
        const size_t slash = path.rfind('/');
        p.group = slash == std::string::npos ? path : path.substr(slash + 1);
    }
    return p;
}

CheckoutDialogLogic::CheckoutDialogLogic(const std::string& archivePath, bool hasSelection)
    : hasSelection_(hasSelection), selected_(hasSelection) {
    CheckoutProposal p = ProposeCheckout(archivePath);
    folder = p.folder;
    group = p.group;
}

// Turning it off does not bring the other two back, so all three can be off, and then no entry
// gets a launcher.
void CheckoutDialogLogic::SetAllFiles(bool on) {
    all_ = on;
    if (on) selected_ = programs_ = false;
}

void CheckoutDialogLogic::SetSelectedFiles(bool on) {
    // Without a selection the request is ignored, and "All Files" keeps its state.
    selected_ = on && hasSelection_;
    if (selected_) all_ = false;
}

void CheckoutDialogLogic::SetPrograms(bool on) {
    programs_ = on;
    if (on) all_ = false;
}

std::optional<DialogError> CheckoutDialogLogic::Check() {
    folder = Trim(folder);
    group = Trim(group);
    if (group.empty()) return DialogError{"Program group name cannot be empty.", "Group Name Missing"};
    // The length test catches a lone "/". A longer path that still leads to the root, such as
    // "/.", is left to CheckoutFolderRefusal.
    if (folder.size() < 2 || folder[0] != '/')
        return DialogError{"You must specify the full path for the checkout folder.",
                           "Full path required in checkout folder"};
    return std::nullopt;
}

std::string CheckoutFolderRefusal(const std::string& folder) {
    const std::string refusal = EmptyFolderRefusal(folder);
    // The refusal is recognised by its opening words, so they must stay the same as in
    // EmptyFolderRefusal; otherwise the root and home folder would give "" here.
    return refusal.rfind("Invalid folder: ", 0) == 0 ? refusal : std::string();
}

bool WantsLauncher(const CheckoutDialogLogic& c, const std::string& name, bool executable, bool selected) {
    if (c.allFiles()) return true;
    if (c.programs()) {
        if (executable) return true;
        for (const char* ext : {".exe", ".txt", ".hlp", ".htm", ".html", ".sh", ".pdf"})
            if (pf::EndsWithNoCase(name, ext)) return true;
    }
    // Also reached when the program box is on but did not match, so a selected "notes.md" still
    // gets a launcher if both boxes are on.
    return c.selectedFiles() && selected;
}

std::string JoinCheckoutPath(const std::string& folder, const std::string& entryFolder, const std::string& name) {
    std::string out = folder;
    auto join = [&out](const std::string& part) {
        if (part.empty()) return;
        if (!out.empty() && out.back() != '/') out += '/';
        // "/dl/t", "docs/" and "a.txt" give "/dl/t/docs/a.txt"; an empty part adds nothing.
        out += part[0] == '/' ? part.substr(1) : part;
    };
    join(entryFolder);
    join(name);
    return out;
}

std::string InstallDialogText(const std::string& setupProgram) {
    const std::string k = kAppTitle;
    return k + " will extract all files into a temporary folder and run " + setupProgram +
           ".\n\nPlease note: Since the extracted files in the temporary folder will be removed when " + k +
           " exits, you should not exit " + k + " before the installation completes. However, you may check the "
           "option below to minimize the " + k + " window so that it will not be in the way during your "
           "installation process.";
}

}  // namespace kx::app
