/*
 * Turns the Add dialog's choices into names and options for the archive writer, and does the same
 * for Delete, without touching a window. PlanAdd decides whether names go to the writer as they
 * are or are first looked up on disk by SearchFiles. SetAddOptions must be told which it was, so
 * that folders are not descended into twice. SearchFiles also reads the global abort flag, which
 * its caller has to clear beforehand. The filter functions treat the stored text as a flat list in
 * which descriptions and patterns alternate.
 */
#include "app/add_delete/add_delete_logic.h"

#include <dirent.h>
#include <algorithm>
#include <filesystem>
#include <sys/stat.h>

#include "app/shell/list_syntax.h"
#include "platform/folders.h"
#include "platform/text.h"
#include "zip/reader.h"

namespace kx::app {

namespace pf = kx::platform;

// Position 2 gives '5'. A position outside 0 to 4 falls back to '7', the level of "Normal".
char CompressionLevel(int choice) {
    static constexpr char kLevels[] = {'9', '7', '5', '3', '0'};
    return choice >= 0 && choice < 5 ? kLevels[choice] : '7';
}

AddChoices InitialAddChoices(const Settings& s) {
    AddChoices c;
    // An empty folder stays empty, which callers take as a sign to stay in the current folder. A
    // path option outside its range becomes the relative one. Compression, action and encryption
    // are not read here and keep the defaults of AddChoices.
    c.folder = s.DefAddDir.empty() ? std::string() : pf::WithSlash(s.DefAddDir);
    c.pathOption = s.g_pathradio >= kStoreFullPath && s.g_pathradio <= kStoreNoPath ? s.g_pathradio
                                                                                    : kStoreRelativePath;
    c.includeSubfolders = s.g_adchkoptions & kAddSubfolders;
    c.includeHidden = s.g_adchkoptions & kAddHidden;
    c.shortNames = s.g_adchkoptions & kAddShortNames;
    return c;
}

void SaveAddChoices(const AddChoices& c, Settings& s) {
    s.DefAddDir = c.folder;
    s.g_pathradio = c.pathOption;
    // The boxes share one number: subfolders and short names together give 1 | 4 = 5.
    s.g_adchkoptions = (c.includeSubfolders ? kAddSubfolders : 0) | (c.includeHidden ? kAddHidden : 0) |
                       (c.shortNames ? kAddShortNames : 0);
}

std::string AddDialogTitle(const std::string& currentFilePath) { return "Add Files to: " + currentFilePath; }

AddPlan PlanAdd(const AddChoices& c) {
    AddPlan plan;
    if (!c.wildcardMode) {
        // Chosen files are named relative to the folder they were chosen in.
        for (const std::string& f : c.files) {
            std::string name = f;
            size_t slash = name.rfind('/');
            if (slash != std::string::npos) name = name.substr(slash + 1);
            if (!name.empty()) plan.names.push_back(name);
        }
        return plan;
    }
    std::vector<std::string> items = SplitListSyntax(c.typedText);
    // Freshen searches in any case. With subfolders on, a plain "*" is the exception: it goes to
    // the writer, which then recurses by itself because the names were not expanded.
    if (c.action == kAddFreshen || (c.includeSubfolders && c.typedText != "*")) {
        plan.search = true;
        plan.patterns = items;
    } else {
        plan.names = items;
    }
    const size_t slash = c.typedText.rfind('/');
    const std::string last = slash == std::string::npos ? c.typedText : c.typedText.substr(slash + 1);
    if (last.find_first_of("*?") != std::string::npos && c.typedText.find('"') == std::string::npos)
        plan.filterToRemember = last;
    return plan;
}

std::vector<std::string> FullPathNames(const std::vector<std::string>& names, const std::string& folder) {
    std::vector<std::string> out;
    for (const std::string& n : names) out.push_back(!n.empty() && n[0] == '/' ? n : pf::WithSlash(folder) + n);
    return out;
}

void SetAddOptions(zip::ZipOptions& o, const AddChoices& c, bool expanded) {
    o.system_hidden = c.includeHidden;
    o.no_folder_entries = 1;
    o.junk_paths = c.pathOption == kStoreNoPath;
    // Names from SearchFiles already cover the subfolders, so the writer must not descend again.
    o.recurse = c.includeSubfolders && !expanded;
    o.junk_prefix = 1;
    o.level = CompressionLevel(c.compression);
    // At most one of these three is set. With kAddReplace all stay off, which leaves the plain
    // add.
    o.freshen = c.action == kAddFreshen;
    o.move = c.action == kAddMove;
    o.update = c.action == kAddUpdate;
    o.delete_entries = 0;
}

std::vector<DroppedFolder> GroupByFolder(const std::vector<std::string>& paths) {
    std::vector<DroppedFolder> out;
    for (const std::string& p : paths) {
        std::filesystem::path path(p);
        // A path ending in a slash has an empty file name: "/a/b/" is cut to "/a/b", giving the
        // name "b" in folder "/a/".
        if (path.filename().empty()) path = path.parent_path();
        const std::string parent = platform::WithSlash(path.parent_path().string());
        auto it = std::find_if(out.begin(), out.end(), [&](const DroppedFolder& g) { return g.folder == parent; });
        // insert returns an iterator to the new group. The old one cannot be used, as the vector
        // may have moved its storage.
        if (it == out.end()) it = out.insert(out.end(), DroppedFolder{parent, {}});
        it->names.push_back(path.filename().string());
    }
    return out;
}

std::string EntryNamePattern(const std::string& name) {
    std::string out;
    for (char c : name) {
        // The name "a[1].txt" becomes "a\[1].txt", so the bracket is matched as a character and
        // does not open a set.
        if (c == '*' || c == '?' || c == '[' || c == '\\') out += '\\';
        out += c;
    }
    return out;
}

void SetDeleteOptions(zip::ZipOptions& o) {
    o.delete_entries = 1;
    o.junk_prefix = 1;
}

int SearchFiles(const std::string& folder, const std::vector<std::string>& patterns, std::vector<std::string>& found,
                bool recurse, bool hidden, const std::function<void()>& pump) {
    // An empty folder is opened as "." but adds no prefix, so the results read "sub/a.txt" and not
    // "./sub/a.txt".
    const std::string base = folder.empty() ? std::string() : pf::WithSlash(folder);
    DIR* d = ::opendir(base.empty() ? "." : base.c_str());
    if (!d) return 0;  // a folder that cannot be listed contributes nothing
    int result = 0;
    while (struct dirent* e = ::readdir(d)) {
        if (pump) pump();
        // Checked after the pump, since handling messages is what can set the flag during the
        // search.
        if (zip::ZipAbortFlag) {
            result = 600;
            break;
        }
        const std::string name = e->d_name;
        if (name == "." || name == "..") continue;
        if (!hidden && name[0] == '.') continue;
        const std::string path = base + name;
        struct stat st;
        // A link to a folder is not descended into: it could lead back up.
        if (::lstat(path.c_str(), &st) != 0) continue;
        if (S_ISDIR(st.st_mode)) {
            // A nonzero result from a deeper folder is handed up through each level. It leaves by
            // break, not return, so that closedir still runs.
            if (recurse && (result = SearchFiles(path, patterns, found, recurse, hidden, pump)) != 0) break;
            continue;
        }
        // Patterns are compared with the bare name, not the path. The loop stops at the first
        // match, so a file fitting two patterns is listed once.
        for (const std::string& p : patterns) {
            if (zip::WildcardMatch(name.c_str(), p.c_str(), true)) {
                found.push_back(path);
                break;
            }
        }
    }
    ::closedir(d);
    return result;
}

namespace {

// Splits at line breaks into description, pattern, description, pattern. The result has an even
// length, which both callers rely on: "A\n*.a\nB" gives just "A" and "*.a".
std::vector<std::string> FilterTexts(const CustomFilterBuffer& filter) {
    std::vector<std::string> texts;
    std::string text = filter.Text();
    size_t start = 0;
    while (start < text.size()) {
        size_t nl = text.find('\n', start);
        texts.push_back(text.substr(start, nl == std::string::npos ? std::string::npos : nl - start));
        if (nl == std::string::npos) break;
        start = nl + 1;
    }
    if (texts.size() % 2) texts.pop_back();  // a description without its pattern
    return texts;
}

}  // namespace

CustomFilterBuffer RememberCustomFilter(const CustomFilterBuffer& filter, const std::string& pattern) {
    std::vector<std::string> texts = FilterTexts(filter);
    // Patterns sit at the odd positions. A known one returns the filter unchanged and is not moved
    // to the front.
    for (size_t i = 1; i < texts.size(); i += 2)
        if (pf::EqualsNoCase(texts[i], pattern)) return filter;
    constexpr size_t kFits = 497;  // each text with its NUL
    std::string joined;
    // The pattern serves as its own description, so it counts twice: "*.txt" takes 2 * (5 + 1) =
    // 12. One too long to fit by itself leaves the filter as it was.
    size_t used = 2 * (pattern.size() + 1);
    if (used > kFits) return filter;
    joined = pattern + "\n" + pattern;
    for (size_t i = 0; i + 1 < texts.size(); i += 2) {
        size_t pair = texts[i].size() + texts[i + 1].size() + 2;
        // Stops at the first pair that does not fit, so the pairs after it are dropped too, even
        // shorter ones.
        if (used + pair > kFits) break;
        used += pair;
        joined += "\n" + texts[i] + "\n" + texts[i + 1];
    }
    return CustomFilterBuffer(joined);
}

std::string FilterWildcard(const CustomFilterBuffer& filter) {
    std::vector<std::string> texts = FilterTexts(filter);
    std::string out;
    for (size_t i = 0; i < texts.size(); ++i) out += (i ? "|" : "") + texts[i];
    // With no complete pair the file control still gets one valid filter, showing all files.
    return out.empty() ? std::string("All files (*)|*") : out;
}

std::string DeleteCountLine(size_t count) {
    return "The following " + std::to_string(count) + " files will be deleted from the archive.";
}

std::string DeleteListText(const std::vector<std::string>& names) {
    std::string out;
    // The last name gets a line end as well, and no names give an empty text.
    for (const std::string& n : names) out += n + "\r\n";
    return out;
}

}  // namespace kx::app
