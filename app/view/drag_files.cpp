#include "app/view/drag_files.h"

#include <algorithm>
#include <cctype>
#include <cstring>

namespace kx::app {

std::string FileUri(const std::string& path) {
    static const char hex[] = "0123456789ABCDEF";
    std::string out = "file://";
    for (unsigned char c : path) {
        if (std::isalnum(c) && c < 0x80) out += char(c);
        else if (c && std::strchr("-._~/", c)) out += char(c);
        else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return out;
}

std::string UriList(const std::vector<std::string>& paths) {
    std::string out;
    for (const std::string& p : paths) out += FileUri(p) + "\r\n";
    return out;
}

std::vector<std::string> TopmostNames(const std::vector<std::string>& names) {
    std::vector<std::string> out;
    for (const std::string& n : names) {
        const bool inSelectedFolder = std::any_of(names.begin(), names.end(), [&](const std::string& f) {
            return !f.empty() && f.size() < n.size() && f.back() == '/' && n.compare(0, f.size(), f) == 0;
        });
        if (!inSelectedFolder && std::find(out.begin(), out.end(), n) == out.end()) out.push_back(n);
    }
    return out;
}

UriListData::UriListData(const std::vector<std::string>& paths)
    : wxDataObjectSimple(wxDataFormat(wxDF_FILENAME)), list_(UriList(paths)) {}

bool UriListData::GetDataHere(void* buf) const {
    std::memcpy(buf, list_.data(), list_.size());
    return true;
}

}  // namespace kx::app
