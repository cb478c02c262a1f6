#include "platform/help.h"

#include <cstdlib>
#include <fstream>
#include <sstream>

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
        unsigned long n = std::strtoul(key.c_str(), &end, 0);
        if (end && *end == '\0' && n == context) page = name;
    }
    if (page.empty()) page = fallback;
    if (page.empty()) return {};
    std::string folder = help_file.substr(0, help_file.find_last_of('/') + 1);
    return folder + "help/" + page;
}

int OpenHelp(const std::string& help_file, uint32_t context) {
    std::string page = HelpPagePath(help_file, context);
    if (page.empty()) return kShellFileNotFound;
    // As a URL the page goes to the browser even where the desktop has no
    // program recorded for HTML files.
    return ShellOpen("open", "file://" + page);
}

}  // namespace kx::platform
