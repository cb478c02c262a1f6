/*
 * Turns a context number into an HTML page and opens it. OpenHelp asks HelpPagePath for the page,
 * then HelpBrowserAvailable for a browser, and only then hands a URL to ShellOpen, so the two
 * early failures keep their own result codes. The index file is read again on each call; nothing
 * is remembered between calls.
 */
#include "platform/help.h"

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "platform/process.h"
#include "platform/shell_open.h"

namespace kx::platform {

std::string HelpPagePath(const std::string& help_file, uint32_t context) {
    std::ifstream in(help_file);
    if (!in) return {};
    std::string line, page, fallback;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        std::string key, name;
        if (!(fields >> key >> name) || key[0] == '#') continue;
        if (key == "index") {
            fallback = name;
            continue;
        }
        char* end = nullptr;
        // Base 0 takes both notations, so "0x2000A" and "131082" name the same context; a key with
        // trailing characters is ignored. The last matching line wins.
        unsigned long n = std::strtoul(key.c_str(), &end, 0);
        if (end && *end == '\0' && n == context) page = name;
    }
    if (page.empty()) page = fallback;
    if (page.empty()) return {};
    // Without a "/" find_last_of gives npos, and npos + 1 is 0, so the folder is empty and the
    // page path stays relative.
    std::string folder = help_file.substr(0, help_file.find_last_of('/') + 1);
    return folder + "help/" + page;
}

bool HelpBrowserAvailable() {
    if (FindProgram("xdg-open").empty()) return false;
    const char* browser = std::getenv("BROWSER");
    if (browser && *browser) return true;
    if (!FindProgram("xdg-mime").empty()) {
        for (const char* type : {"x-scheme-handler/file", "text/html", "x-scheme-handler/http"}) {
            std::string app;
            if (RunAndCapture({"xdg-mime", "query", "default", type}, app) == 0 &&
                app.find_first_not_of(" \n") != std::string::npos)
                return true;
        }
    }
    for (const char* name : {"x-www-browser", "sensible-browser", "firefox", "firefox-esr", "chromium",
                             "chromium-browser", "google-chrome", "epiphany", "konqueror", "falkon"})
        if (!FindProgram(name).empty()) return true;
    return false;
}

int OpenHelp(const std::string& help_file, uint32_t context) {
    std::string page = HelpPagePath(help_file, context);
    if (page.empty()) return kShellFileNotFound;
    if (!HelpBrowserAvailable()) return kShellNoAssociation;
    // As a URL the page goes to the browser even where the desktop has no
    // program recorded for HTML files.
    return ShellOpen("open", "file://" + page);
}

}  // namespace kx::platform
