// Checkout and Install without a window: the proposed folder and program
// group, the Checkout dialog's rules and checks, which entries get a
// launcher in the program group, and the Install dialog's text.
#pragma once
#include <optional>
#include <string>

namespace kx::app {

struct CheckoutProposal {
    std::string folder, group;
};
// "/dl/tools.zip" proposes the folder "/dl/tools_zip" and the group "tools_zip".
CheckoutProposal ProposeCheckout(const std::string& archivePath);

struct DialogError {
    std::string text, title;
};

class CheckoutDialogLogic {
public:
    CheckoutDialogLogic(const std::string& archivePath, bool hasSelection);

    std::string folder, group;
    int maxIcons = 20;
    bool temporary = false;
    bool hasSelection() const { return hasSelection_; }
    bool selectedFiles() const { return selected_; }
    bool allFiles() const { return all_; }
    bool programs() const { return programs_; }
    // "All Files" turns the other two off; either of those turns it off.
    void SetAllFiles(bool on);
    void SetSelectedFiles(bool on);
    void SetPrograms(bool on);

    // The OK step: both texts trimmed; the warning that keeps the dialog open.
    std::optional<DialogError> Check();

private:
    bool hasSelection_;
    bool selected_, all_ = false, programs_ = true;
};

// The refusal of a checkout folder that is the root or the home folder, or "".
std::string CheckoutFolderRefusal(const std::string& folder);

// Whether an entry gets a launcher: every entry with "All Files"; with the
// program box a program or document (".exe", ".txt", ".hlp", ".htm",
// ".html", and here also ".sh", ".pdf" and files with the execute bit);
// with "Selected Files" a selected entry.
bool WantsLauncher(const CheckoutDialogLogic& c, const std::string& name, bool executable, bool selected);

// The checkout folder, the entry's folder in the archive and its name, joined once by "/".
std::string JoinCheckoutPath(const std::string& folder, const std::string& entryFolder, const std::string& name);

std::string InstallDialogText(const std::string& setupProgram);

}  // namespace kx::app
