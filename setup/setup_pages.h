// The setup program's three pages (101 welcome and folder, 103 options, 104
// summary): their texts and the order they come in. A form (wxWidgets
// dialogs, or questions on the terminal) shows one page at a time.
#pragma once

#include <optional>
#include <string>

#include "setup/installation.h"

namespace kx::setup {

// "Kestrix(tm) 1.0 - Setup " and the welcome, with the product's version.
std::string PageTitle();
std::string WelcomeText();
inline constexpr const char* kWelcomeHowText =
    "To continue the installation, make sure that the folder for the installed program shown below is correct, "
    "and then click the \"Next >\" botton.\n\nIf you do not want to install the program, click the \"Cancel\" "
    "button to exit.";
inline constexpr const char* kFolderLabel = "Install Kestrix into the following folder:";
inline constexpr const char* kFolderHelpText =
    "You may change the folder by directly typing the folder's full path name in the edit box above. If the "
    "folder does not exist, it will be created. You may click the \"Browse\" button to browse and select an "
    "existing folder. ";
inline constexpr const char* kOptionsText =
    "This installation program will perform the following: (You may uncheck any of the check boxes if you do not "
    "want that option).";
inline constexpr const char* kOptionsFolder = "1) Install program files into folder:";
inline constexpr const char* kOptionsSubmenu = "Add a submenu named \"Kestrix\" to the Programs Menu.";
inline constexpr const char* kOptionsDesktop = "Place a shortcut icon on the Desktop.";
inline constexpr const char* kOptionsStartMenu = "Add a menu item to the Start Menu.";
inline constexpr const char* kOptionsHowText =
    "To continue the installation, click the \"Next >\" botton.\n\nTo go back to the previous installation step, "
    "click the \"< Back\" button.\n\nTo abort the installation, click the \"Cancel\" button.";
inline constexpr const char* kSummaryText =
    "If you click the \"&Finish\" button, the installation program will carry out the following installation "
    "actions:";
inline constexpr const char* kSummaryFolder = "*  Install all program files into folder:";
inline constexpr const char* kSummaryDesktop = "*  Place a shortcut icon on the Desktop.";
inline constexpr const char* kSummaryStartMenu = "*  Add a menu item to the Start Menu.";
inline constexpr const char* kSummaryHowText =
    "To go back to the previous installation step, click the \"< Back\" button.\n\nTo abort the installation, "
    "click the \"Cancel\" button.";

enum class PageChoice { Next, Back, Cancel };  // Next is Finish on the summary

// Statics 1006 and 1007 of the summary, filled from the top.
struct SummaryLines {
    std::string line1006, line1007;
};
SummaryLines SummaryFor(bool desktop, bool start_menu);

// One form of the pages.
class SetupPagesForm {
public:
    virtual ~SetupPagesForm() = default;
    // Page 101; `folder` holds the default on entry and the typed text on Next.
    virtual PageChoice Welcome(std::string& folder) = 0;
    // Page 103 with the installation folder; the two options in and out.
    virtual PageChoice Options(const std::string& folder, bool& desktop, bool& start_menu) = 0;
    // Page 104.
    virtual PageChoice Summary(const std::string& folder, const SummaryLines& lines) = 0;
};

// 101 -> 103 -> 104 -> installation; Back goes one page back, Cancel ends.
// Page 101 offers `default_folder` each time it opens. The options of a
// Finish, or nothing after Cancel.
std::optional<SetupOptions> RunSetupPages(SetupPagesForm& form, const std::string& default_folder);

}  // namespace kx::setup
