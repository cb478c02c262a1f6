// Small icons of file types from the desktop's icon theme, fetched at most
// once per extension per run and kept in the list's image list.
#pragma once
#include <functional>
#include <map>
#include <string>

#include <wx/imaglist.h>

namespace kx::app {

class FileIconCache {
public:
    FileIconCache();
    wxImageList* images() { return &images_; }
    // The image index for an extension (".txt", "." for none); 0 when the
    // theme has no icon for it.
    int IconOf(const std::string& extension);
    int FolderIcon();
    // Called with each extension whose icon was fetched for the first time.
    std::function<void(const std::string& extension)> onFetched;

private:
    int AddThemeIcon(const std::string& iconName);
    wxImageList images_;
    std::map<std::string, int> byExtension_;  // lower-case extension
    std::map<std::string, int> byIconName_;   // one image per theme icon
    int folder_ = -1;
};

}  // namespace kx::app
