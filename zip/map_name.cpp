// MapName: an entry's stored name becomes a path under the current folder.
// Folder components that are empty, "." or ".." are dropped, so no output
// path leaves the destination folder; an existing component that is not a
// real folder (a symbolic link included) is refused rather than followed.
#include <climits>
#include <string>

#include "zip/host_files.h"
#include "zip/reader_state.h"

namespace kx::zip {
namespace {

constexpr size_t kMaxFolderPath = 257;
constexpr size_t kMaxComponent = NAME_MAX;  // longer components get their short form

// The 8.3 form of a component, for names the file system refuses.
std::string ShortForm(std::string c) {
    if (c == ".") return "";
    if (c == "..") return c;
    for (char& ch : c)
        if (ch == '[' || ch == ']' || ch == '+' || ch == ',' || ch == ';' || ch == '=') ch = '_';
    if (!c.empty() && c[0] == '.') c[0] = '_';
    size_t last_dot = c.rfind('.');
    for (size_t i = 0; i < c.size(); ++i)
        if (c[i] == '.' && i != last_dot) c[i] = '_';
    if (last_dot == std::string::npos) {
        size_t us = c.rfind('_');
        if (us != std::string::npos) {
            size_t keep = std::min<size_t>(us, 8) + std::min<size_t>(c.size() - us - 1, 3);
            if (keep > std::min<size_t>(c.size(), 8)) {
                return c.substr(0, std::min<size_t>(us, 8)) + "." + c.substr(us + 1, 3);
            }
        }
        return c.substr(0, 8);
    }
    std::string base = c.substr(0, last_dot), ext = c.substr(last_dot + 1);
    return base.substr(0, 8) + "." + ext.substr(0, 3);
}

std::string OnDisk(const std::string& component) {
    return component.size() > kMaxComponent ? ShortForm(component) : component;
}

class PathBuilder {
public:
    PathBuilder(ReaderState& reader, const std::string& entry_name) : reader_(reader), entry_name_(entry_name) {}

    int AppendFolder(const std::string& component) {
        if (component.empty() || component == "." || component == "..") return kMapOk;
        path_ += OnDisk(component);
        if (path_.size() > kMaxFolderPath) {
            Message(reader_, kMsgError, "checkdir error:  path too long: %s\n", path_.c_str());
            return kMapTooLong;
        }
        // Folders of the previous entry were checked already (entries come grouped by folder).
        const std::string& known = reader_.verified_folder;
        if (known.size() > path_.size() && known.compare(0, path_.size(), path_) == 0 && known[path_.size()] == '/') {
            path_ += '/';
            return kMapOk;
        }
        PathInfo info = InspectPath(path_);
        if (!info.exists) {
            if (!MakeFolder(path_)) {
                Message(reader_, kMsgError, "checkdir error:  can't create %s\n                 unable to process %s.\n",
                        path_.c_str(), entry_name_.c_str());
                return kMapError;
            }
            created_ = true;
        } else if (!info.is_folder) {
            Message(reader_, kMsgError,
                    "checkdir error:  %s exists but is not directory\n                 unable to process %s.\n",
                    path_.c_str(), entry_name_.c_str());
            return kMapError;
        }
        path_ += '/';
        return kMapOk;
    }

    int AppendName(const std::string& name) {
        std::string before = path_ + name;
        path_ += OnDisk(name);
        if (path_.size() > kMaxNameLength) {
            path_.resize(kMaxNameLength);
            Message(reader_, kMsgError,
                    "checkdir warning:  path too long; truncating\n                   %s\n                -> %s\n",
                    before.c_str(), path_.c_str());
            return kMapTruncated;
        }
        return kMapOk;
    }

    const std::string& path() const { return path_; }
    bool created() const { return created_; }

private:
    ReaderState& reader_;
    const std::string& entry_name_;  // for messages
    std::string path_;
    bool created_ = false;
};

}  // namespace

MappedName MapName(ReaderState& reader, const std::string& entry_name, const EntryInfo& info) {
    if (info.volume_label) return MappedName{kMapVolumeLabel, ""};  // volume labels are never written
    std::string name = entry_name;
    const bool folder_entry = !name.empty() && name.back() == '/';
    if (!reader.options.keep_folders) {
        if (folder_entry) return MappedName{kMapNothing, ""};  // without folders, a folder entry makes nothing
        size_t slash = name.rfind('/');
        if (slash != std::string::npos) name.erase(0, slash + 1);
    }

    PathBuilder builder(reader, entry_name);
    std::string component;
    size_t semicolon = std::string::npos;
    for (unsigned char c : name) {
        switch (c) {
            case ' ':
                component += reader.options.spaces_to_underscores ? '_' : ' ';
                break;
            case '"': case '*': case ':': case '<': case '>': case '?': case '|':
                component += '_';
                break;
            case ';':
                semicolon = component.size();
                component += ';';
                break;
            case '/': {
                int r = builder.AppendFolder(component);
                if (r > kMapTruncated) return MappedName{r, ""};
                component.clear();
                semicolon = std::string::npos;
                break;
            }
            default:
                if (c >= 0x20) component += static_cast<char>(c);
                break;
        }
    }

    // A VMS version number (";" and digits) is cut off.
    if (semicolon != std::string::npos &&
        component.find_first_not_of("0123456789", semicolon + 1) == std::string::npos)
        component.resize(semicolon);

    if (folder_entry) {
        reader.verified_folder = builder.path();
        if (!builder.created()) return MappedName{kMapNothing, builder.path()};
        Message(reader, 0, "   creating: %-22s\n", builder.path().c_str());
        return MappedName{kMapFolderCreated, builder.path()};
    }
    if (component.empty() || component == "." || component == "..") {
        Message(reader, kMsgError, "mapname:  conversion of %s failed\n", entry_name.c_str());
        return MappedName{kMapError, ""};
    }
    reader.verified_folder = builder.path();
    int r = builder.AppendName(component);
    return MappedName{r, builder.path()};
}

}  // namespace kx::zip
