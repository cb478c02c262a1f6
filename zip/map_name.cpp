// MapName: an entry's stored name becomes a path under the current folder.
// Folder components that are empty, "." or ".." are dropped, so no output
// path leaves the destination folder; an existing component that is not a
// real folder (a symbolic link included) is refused rather than followed.
// Folders are opened one component at a time from the destination, or from
// the deepest one this run already holds open (see output_folders.h).
#include <cerrno>
#include <climits>
#include <string>
#include <vector>

#include "zip/entry_names.h"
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

// Builds the output path component by component, then opens its folders:
// from the deepest one this run already holds, creating what is missing.
class PathBuilder {
public:
    PathBuilder(ReaderState& reader, const std::string& entry_name) : reader_(reader), entry_name_(entry_name) {}

    int AppendFolder(const std::string& component) {
        if (component.empty() || component == "." || component == "..") return kMapOk;
        path_ += OnDisk(component);
        if (path_.size() > kMaxFolderPath) {
            if (int r = OpenFolders()) return r;  // the folders before it are made all the same
            Message(reader_, kMsgError, "checkdir error:  path too long: %s\n", path_.c_str());
            return kMapTooLong;
        }
        path_ += '/';
        ends_.push_back(path_.size());
        return kMapOk;
    }

    // Opens (and makes) the folders appended so far; afterwards folder()
    // holds the last of them.
    int OpenFolders() {
        OutputFolders& held = reader_.folders;
        size_t have = ends_.size();  // the first `have` folders are open, the last of them as folder_
        for (folder_ = kCurrentFolder; have > 0; --have)
            if ((folder_ = held.Find(path_.substr(0, ends_[have - 1]))) >= 0) break;
        if (have == 0) folder_ = kCurrentFolder;
        for (size_t i = have; i < ends_.size(); ++i) {
            const size_t begin = i == 0 ? 0 : ends_[i - 1];
            const std::string name = path_.substr(begin, ends_[i] - 1 - begin);
            int fd = OpenFolder(folder_, name);
            if (fd < 0 && errno == ENOENT && MakeFolder(folder_, name)) {
                created_ = true;
                fd = OpenFolder(folder_, name);
            }
            if (fd < 0) {
                const std::string shown = path_.substr(0, ends_[i] - 1);
                if (errno == ENOTDIR || errno == ELOOP)  // a file, or a symbolic link, which is never followed
                    Message(reader_, kMsgError,
                            "checkdir error:  %s exists but is not directory\n                 unable to process %s.\n",
                            shown.c_str(), entry_name_.c_str());
                else
                    Message(reader_, kMsgError, "checkdir error:  can't create %s\n                 unable to process %s.\n",
                            shown.c_str(), entry_name_.c_str());
                return kMapError;
            }
            held.Keep(path_.substr(0, ends_[i]), fd);
            folder_ = fd;
        }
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
    // The name after the last folder.
    std::string leaf() const { return path_.substr(ends_.empty() ? 0 : ends_.back()); }
    int folder() const { return folder_; }
    bool created() const { return created_; }

private:
    ReaderState& reader_;
    const std::string& entry_name_;  // for messages
    std::string path_;
    std::vector<size_t> ends_;  // where each folder of path_ ends, after its '/'
    int folder_ = kCurrentFolder;
    bool created_ = false;
};

MappedName Outcome(int code, const std::string& path = "") {
    MappedName m;
    m.code = code;
    m.path = path;
    return m;
}

}  // namespace

MappedName MapName(ReaderState& reader, const std::string& entry_name, const EntryInfo& info) {
    if (info.volume_label) return Outcome(kMapVolumeLabel);  // volume labels are never written
    std::string name = entry_name;
    const bool folder_entry = !name.empty() && name.back() == '/';
    if (!reader.options.keep_folders) {
        if (folder_entry) return Outcome(kMapNothing);  // without folders, a folder entry makes nothing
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
            case ';':
                semicolon = component.size();
                component += ';';
                break;
            case '/': {
                int r = builder.AppendFolder(component);
                if (r > kMapTruncated) return Outcome(r);
                component.clear();
                semicolon = std::string::npos;
                break;
            }
            default:
                if (char m = ExtractedNameChar(c)) component += m;
                break;
        }
    }

    // A VMS version number (";" and digits) is cut off.
    if (semicolon != std::string::npos &&
        component.find_first_not_of("0123456789", semicolon + 1) == std::string::npos)
        component.resize(semicolon);

    if (int r = builder.OpenFolders()) return Outcome(r);
    if (folder_entry) {
        if (!builder.created()) return Outcome(kMapNothing, builder.path());
        Message(reader, 0, "   creating: %-22s\n", builder.path().c_str());
        return Outcome(kMapFolderCreated, builder.path());
    }
    if (component.empty() || component == "." || component == "..") {
        Message(reader, kMsgError, "mapname:  conversion of %s failed\n", entry_name.c_str());
        return Outcome(kMapError);
    }
    int r = builder.AppendName(component);
    MappedName mapped = Outcome(r, builder.path());
    mapped.folder = builder.folder();
    mapped.leaf = builder.leaf();
    return mapped;
}

}  // namespace kx::zip
