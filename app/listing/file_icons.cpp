/*
 * Maps a file extension to an index in one image list: extension to MIME type, MIME type to
 * candidate theme icon names, and the first name that the theme has to an image. Two maps keep the
 * results, one by extension and one by icon name, so types that share an icon share an image.
 * Failed lookups are kept as well. Image 0 is set up by the constructor and serves as the fallback
 * throughout, so the indices handed out can be used without a check.
 */
#include "app/listing/file_icons.h"

#include <wx/artprov.h>
#include <wx/mimetype.h>

#include <memory>

namespace kx::app {

namespace {

constexpr int kIconSize = 16;

std::string Lower(std::string s) {
    for (char& c : s) c = char(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

bool Contains(const std::string& s, const char* part) { return s.find(part) != std::string::npos; }

// Theme icon names for a MIME type, most specific first: the type itself
// ("text-html"), then the generic icon of its family.
std::vector<std::string> IconNamesFor(const std::string& mime) {
    std::vector<std::string> names;
    // An unknown type ends at image 0: the constructor has already looked this name up, and if the
    // theme lacks it, IconOf keeps its default of 0.
    if (mime.empty()) return {"text-x-generic"};
    std::string specific = mime;
    for (char& c : specific)
        if (c == '/') c = '-';
    names.push_back(specific);
    const std::string family = mime.substr(0, mime.find('/'));
    // These are substring tests and several groups may match; the order of the pushes is the order
    // of preference. "application/zip" yields "application-zip", "package-x-generic", then
    // "application-x-generic".
    if (Contains(mime, "zip") || Contains(mime, "compressed") || Contains(mime, "tar") || Contains(mime, "archive") ||
        Contains(mime, "gzip") || Contains(mime, "bzip") || Contains(mime, "xz") || Contains(mime, "rar") ||
        Contains(mime, "java-archive") || Contains(mime, "debian-package") || Contains(mime, "rpm"))
        names.push_back("package-x-generic");
    if (Contains(mime, "executable") || Contains(mime, "msdos-program") || Contains(mime, "msdownload") ||
        Contains(mime, "sharedlib") || Contains(mime, "shellscript"))
        names.push_back(Contains(mime, "shellscript") ? "text-x-script" : "application-x-executable");
    if (Contains(mime, "font")) names.push_back("font-x-generic");
    if (Contains(mime, "document") || Contains(mime, "msword") || Contains(mime, "rtf") || Contains(mime, "pdf"))
        names.push_back("x-office-document");
    if (Contains(mime, "spreadsheet") || Contains(mime, "excel")) names.push_back("x-office-spreadsheet");
    if (Contains(mime, "presentation") || Contains(mime, "powerpoint")) names.push_back("x-office-presentation");
    // Only these families have a generic icon named after them. "text/html" thus yields
    // "text-html", "text-x-generic", then the last resort below.
    if (family == "text" || family == "image" || family == "audio" || family == "video" || family == "font")
        names.push_back(family + "-x-generic");
    names.push_back("application-x-generic");
    return names;
}

std::string MimeTypeOf(const std::string& extension) {
    // A lone "." leaves no extension to look up once the dot is removed.
    if (extension.size() < 2) return {};
    // The manager hands over ownership of the returned object, hence the unique_ptr; it is null
    // for an unknown extension.
    std::unique_ptr<wxFileType> ft(wxTheMimeTypesManager->GetFileTypeFromExtension(wxString::FromUTF8(extension.substr(1))));
    wxString mime;
    if (ft && ft->GetMimeType(&mime)) return Lower(mime.utf8_string());
    return {};
}

}  // namespace

// Image 0 must exist before any other icon is added. If the theme has no such icon, an empty
// bitmap takes its place.
FileIconCache::FileIconCache() : images_(kIconSize, kIconSize, true, 100) {
    // Index 0: a file with no known type.
    if (AddThemeIcon("text-x-generic") != 0) images_.Add(wxBitmap(kIconSize, kIconSize));
}

int FileIconCache::AddThemeIcon(const std::string& iconName) {
    auto known = byIconName_.find(iconName);
    if (known != byIconName_.end()) return known->second;
    wxBitmap bmp = wxArtProvider::GetBitmap(wxString::FromUTF8(iconName), wxART_LIST, wxSize(kIconSize, kIconSize));
    if (!bmp.IsOk()) {
        // Remembering the miss as -1 spares the theme a second search when another extension
        // suggests the same name.
        byIconName_.emplace(iconName, -1);
        return -1;
    }
    // The theme may return another size than the one asked for, while the images in the list share
    // one size.
    if (bmp.GetWidth() != kIconSize || bmp.GetHeight() != kIconSize)
        bmp = wxBitmap(bmp.ConvertToImage().Rescale(kIconSize, kIconSize, wxIMAGE_QUALITY_HIGH));
    int index = images_.Add(bmp);
    byIconName_.emplace(iconName, index);
    return index;
}

int FileIconCache::IconOf(const std::string& extension) {
    // The lower-case key makes ".TXT" and ".txt" one entry.
    std::string key = Lower(extension);
    auto it = byExtension_.find(key);
    if (it != byExtension_.end()) return it->second;
    int index = 0;
    if (key != ".") {
        for (const std::string& name : IconNamesFor(MimeTypeOf(key))) {
            int added = AddThemeIcon(name);
            if (added >= 0) {
                index = added;
                break;
            }
        }
    }
    // The result is stored before the callback runs, so a callback that asks for the same
    // extension gets the stored index. It receives the extension in the caller's spelling, not the
    // key.
    byExtension_.emplace(key, index);
    if (onFetched) onFetched(extension);
    return index;
}

int FileIconCache::FolderIcon() {
    if (folder_ < 0) {
        folder_ = AddThemeIcon("folder");
        // Settling on 0 also ends the search, because a negative value means not yet looked up.
        if (folder_ < 0) folder_ = 0;
    }
    return folder_;
}

}  // namespace kx::app
