#include "setup/setup_pages.h"

#include "platform/program_info.h"

namespace kx::setup {

std::string PageTitle() { return std::string("Kestrix(tm) ") + platform::ProductVersion() + " - Setup "; }

std::string WelcomeText() {
    return std::string("Welcom to Kestrix setup program. This program will install Kestrix ") +
           platform::ProductVersion() + " on your computer. Please exit all other programs before you continue.";
}

SummaryLines SummaryFor(bool desktop, bool start_menu) {
    SummaryLines lines;
    // With only the Start Menu chosen, `next` still points at line1006, so that text comes first
    // and line1007 stays empty.
    std::string* next = &lines.line1006;
    if (desktop) {
        *next = kSummaryDesktop;
        next = &lines.line1007;
    }
    if (start_menu) *next = kSummaryStartMenu;
    return lines;
}

std::optional<SetupOptions> RunSetupPages(SetupPagesForm& form, const std::string& default_folder) {
    SetupOptions options;
    int page = 101;
    while (true) {
        if (page == 101) {
            // The default again each time the page opens, as the folder
            // typed before is not kept.
            std::string text = default_folder;
            if (form.Welcome(text) != PageChoice::Next) return std::nullopt;
            options.install_folder = InstallFolderFromText(text.substr(0, 259));
            page = 103;
        } else if (page == 103) {
            // Copies, because a form may change them before the user picks Back; only Next stores
            // them.
            bool desktop = options.desktop, start_menu = options.start_menu;
            const PageChoice c = form.Options(options.install_folder, desktop, start_menu);
            if (c == PageChoice::Cancel) return std::nullopt;
            if (c == PageChoice::Back) {
                page = 101;
                continue;
            }
            options.desktop = desktop;
            options.start_menu = start_menu;
            page = 104;
        } else {
            const PageChoice c =
                form.Summary(options.install_folder, SummaryFor(options.desktop, options.start_menu));
            if (c == PageChoice::Cancel) return std::nullopt;
            if (c == PageChoice::Next) return options;
            page = 103;
        }
    }
}

}  // namespace kx::setup
