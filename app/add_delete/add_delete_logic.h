// The Add and Delete dialogs' state without a window: the Add dialog's
// choices with what settings keep of them, the plan of names that follows
// (expanded on disk first, or left to the writer), the custom-filter
// history, the Delete dialog's texts, and the writer options both commands
// build. The windows (add_delete_dialog.h) mirror it.
#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "app/shell/setting_lists.h"
#include "app/shell/settings.h"
#include "zip/writer.h"

namespace kx::app {

enum AddAction : int { kAddReplace = 0, kAddFreshen = 1, kAddMove = 2, kAddUpdate = 3 };
enum AddPathOption : int { kStoreFullPath = 0, kStoreRelativePath = 1, kStoreNoPath = 2 };

inline constexpr const char* kCompressionChoices[] = {"Maximum (slowest)", "Normal", "Fast", "Super Fast", "None"};
inline constexpr const char* kAddActionChoices[] = {"Add (and Replace) Files", "Freshen Existing Files",
                                                     "Move Files", "Update (and Add) Files"};
// The writer's level for a drop-down position: '9', '7', '5', '3', '0'.
char CompressionLevel(int choice);

// Bits of "g_adchkoptions".
enum : int32_t { kAddSubfolders = 1, kAddHidden = 2, kAddShortNames = 4 };

struct AddChoices {
    int compression = 1;  // "Normal"
    int action = kAddReplace;
    int pathOption = kStoreRelativePath;
    bool includeSubfolders = false, includeHidden = false, shortNames = false;
    bool encrypt = false;            // "Encrypt with a password": AES-256, the password asked twice before adding
    bool wildcardMode = false;       // "Add with\nwild cards" closed the dialog
    std::string typedText;           // the file-name field (wild-card mode)
    std::vector<std::string> files;  // chosen files, full paths (Add/Filter)
    std::string folder;              // the folder shown when the dialog closed, ending in "/"
};

// The dialog's starting choices from the settings ("DefAddDir", "g_pathradio", "g_adchkoptions").
AddChoices InitialAddChoices(const Settings& s);
// What the settings keep after the dialog: the folder, the path option, the three boxes.
void SaveAddChoices(const AddChoices& c, Settings& s);
std::string AddDialogTitle(const std::string& currentFilePath);  // "Add Files to: " + path

// The names the writer gets, or the search that finds them first.
struct AddPlan {
    // Expand `patterns` with SearchFiles from the add folder (the current
    // folder then); the names found are relative to it, so each path option
    // stores them as it does typed names.
    bool search = false;
    std::vector<std::string> patterns;
    std::vector<std::string> names;    // when not searching: passed to the writer as they are
    std::string filterToRemember;      // a typed wild card for the custom filter, or ""
};
AddPlan PlanAdd(const AddChoices& c);

// Names made full paths under "Store Full Path": a name not beginning with
// "/" gets `folder` in front.
std::vector<std::string> FullPathNames(const std::vector<std::string>& names, const std::string& folder);

// Dropped paths by the folder they lie in, in the order first met; each name
// is the file's or folder's own name in that folder.
struct DroppedFolder {
    std::string folder;  // with a trailing '/'
    std::vector<std::string> names;
};
std::vector<DroppedFolder> GroupByFolder(const std::vector<std::string>& paths);

// The writer options of an Add; `expanded` when SearchFiles produced the names.
void SetAddOptions(zip::ZipOptions& o, const AddChoices& c, bool expanded);
// An entry name as a delete pattern that matches only itself: "*", "?",
// "[" and "\" quoted with "\".
std::string EntryNamePattern(const std::string& name);
// The writer options of a Delete.
void SetDeleteOptions(zip::ZipOptions& o);

// SearchFiles: appends to `found` every file below `folder` whose name
// matches one of `patterns` (case ignored), descending into folders when
// `recurse`; names beginning with "." are passed over unless `hidden`.
// `pump` runs before each entry; a set ZipAbortFlag stops with 600.
int SearchFiles(const std::string& folder, const std::vector<std::string>& patterns, std::vector<std::string>& found,
                bool recurse, bool hidden, const std::function<void()>& pump = {});

// The custom filter after a typed wild card: a pair (pattern, pattern) in
// front unless some pair has that pattern already (case ignored); old pairs
// that no longer fit are dropped.
CustomFilterBuffer RememberCustomFilter(const CustomFilterBuffer& filter, const std::string& pattern);
// The pairs in the file control's form "description|pattern|...".
std::string FilterWildcard(const CustomFilterBuffer& filter);

// The Delete dialog's texts for the selected entry names (with "/").
std::string DeleteCountLine(size_t count);  // "The following %d files will be deleted from the archive."
std::string DeleteListText(const std::vector<std::string>& names);  // one per line

}  // namespace kx::app
