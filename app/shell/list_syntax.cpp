#include "app/shell/list_syntax.h"

namespace kx::app {

static void Keep(std::vector<std::string>& items, std::string& item) {
    size_t b = item.find_first_not_of(" \t");
    if (b != std::string::npos) items.push_back(item.substr(b, item.find_last_not_of(" \t") - b + 1));
    item.clear();
}

std::vector<std::string> SplitListSyntax(std::string_view text) {
    std::vector<std::string> items;
    std::string item;
    bool quoted = false;
    for (char c : text) {
        if (c == '"') {
            quoted = !quoted;
        } else if (!quoted && (c == ';' || c == ' ')) {
            Keep(items, item);
        } else {
            item += c == '\\' ? '/' : c;
        }
    }
    Keep(items, item);
    return items;
}

}  // namespace kx::app
