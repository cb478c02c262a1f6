// The writer's selection stage: the names given (files, folders, wildcards,
// entry patterns) become the fate of each old entry and the list of new
// files, with their stored names.
#include <algorithm>
#include <cctype>
#include <deque>
#include <set>

#include "zip/entry_names.h"
#include "zip/host_files.h"
#include "zip/reader.h"
#include "zip/records.h"
#include "zip/writer_state.h"

namespace kx::zip {
namespace {

// The fate of an entry a name selects.
EntryFate Chosen(const WriterSettings& s) {
    // Add, update and freshen all give kFromFile here. For update and freshen this is provisional:
    // SettleFates puts the entry back to kCopy when its file is missing or not newer.
    return s.action == WriterAction::kDelete ? EntryFate::kDelete : EntryFate::kFromFile;
}

// Every entry of that name, ignoring ASCII case, in archive order.
std::vector<size_t> EntriesNamed(const WriterRun& run, const std::string& name) {
    // Two lambdas are needed because lower_bound passes the element first and upper_bound passes
    // the name first. Both must compare as SelectEntries did when it sorted run.sorted, or the
    // binary search is meaningless.
    auto less = [&](size_t i, const std::string& n) { return CompareIgnoringCase(run.entries[i].name, n) < 0; };
    auto greater = [&](const std::string& n, size_t i) { return CompareIgnoringCase(n, run.entries[i].name) < 0; };
    auto first = std::lower_bound(run.sorted.begin(), run.sorted.end(), name, less);
    auto last = std::upper_bound(first, run.sorted.end(), name, greater);
    std::vector<size_t> found(first, last);
    std::sort(found.begin(), found.end());  // archive order
    return found;
}

// The first entry of that name, ignoring ASCII case, or -1.
int FindEntry(const WriterRun& run, const std::string& name) {
    auto it = std::lower_bound(run.sorted.begin(), run.sorted.end(), name, [&](size_t i, const std::string& n) {
        return CompareIgnoringCase(run.entries[i].name, n) < 0;
    });
    // lower_bound stops at the first name not less than the one sought, which may be a different
    // name: seeking "b" among "a" and "c" lands on "c". Hence the second comparison. Among equal
    // names the stable sort in SelectEntries makes this the earliest entry.
    if (it == run.sorted.end() || CompareIgnoringCase(run.entries[*it].name, name) != 0) return -1;
    return static_cast<int>(*it);
}

bool LastComponentIsWild(const std::string& name, std::string& folder, std::string& last) {
    size_t slash = name.rfind('/');
    folder = slash == std::string::npos ? "" : name.substr(0, slash + 1);
    last = slash == std::string::npos ? name : name.substr(slash + 1);
    return IsWildPattern(last.c_str());
}

// A pattern without wildcards or quoting, in ASCII: it matches exactly the
// names equal to it ignoring ASCII case.
bool IsPlainName(const std::string& pattern) {
    // The bytes are read as unsigned so that the test for 0x80 and above works where char is
    // signed. A name refused here goes through WildcardMatch against each entry instead of the
    // sorted lookup.
    for (unsigned char c : pattern)
        if (c >= 0x80 || c == '\\') return false;
    return !IsWildPattern(pattern.c_str());
}

bool IsHidden(const std::string& base) { return !base.empty() && base[0] == '.'; }

// ---------------------------------------------------------------------------
// Names given: files, folders and patterns
// ---------------------------------------------------------------------------

class NameProcessor {
public:
    // Only the pointer is kept, so the FileInfo must outlive the processor. Null means there is no
    // old archive to keep out of itself.
    NameProcessor(WriterRun& run, const FileInfo* archive_info) : run_(run), archive_(archive_info) {}

    // Returns 0, or an error already handled.
    int Name(const std::string& arg) {
        const WriterSettings& s = run_.settings;
        if (s.recurse && s.move && arg == "..") return run_.Error(kZipBadArguments, "cannot remove parent directory");
        // Only add and update expand wildcards from disk. For freshen and delete the argument goes
        // straight to Path, which falls back to matching it against the archive's entries.
        if (s.action == WriterAction::kAdd || s.action == WriterAction::kUpdate) {
            std::string folder, last;
            if (LastComponentIsWild(arg, folder, last)) {
                if (IsWildPattern(folder.c_str())) return run_.Error(kZipBadArguments, "wildcard in folder part of " + arg);
                std::vector<std::string> names;
                ListFolder(folder, names);
                // Sorting makes the order of new files independent of the order in which the
                // folder is listed.
                std::sort(names.begin(), names.end());
                bool any = false;
                for (const std::string& n : names) {
                    if (!WildcardMatch(n.c_str(), last.c_str(), true)) continue;
                    // Set before Path runs, so a match that Path then passes over, such as the
                    // archive itself, still counts and gives no warning.
                    any = true;
                    if (int rc = Path(folder + n)) return rc;
                }
                if (!any) run_.Warn("name not matched: ", arg);
                return 0;
            }
            // A missing name only warns and the run goes on. Returning here also keeps the name
            // from being tried as an entry pattern.
            if (!PathExists(arg)) {
                run_.Warn("name not matched: ", arg);
                return 0;
            }
        }
        return Path(arg);
    }

private:
    // Steps 2 to 4 for one path.
    int Path(const std::string& path) {
        FileInfo info;
        // What cannot be looked up on disk may still name entries in the archive; this is how an
        // entry whose file is gone can be deleted.
        if (!StatFile(path, info)) return Pattern(path);
        if (!info.is_dir) return File(path, info);
        // The added slash serves twice: it marks the folder's own stored name and joins the names
        // of its children.
        std::string folder = path.back() == '/' ? path : path + "/";
        run_.named_folders.push_back(path);
        if (run_.settings.folder_entries)
            if (int rc = File(folder, info)) return rc;
        if (!run_.settings.recurse) return 0;
        // A folder already being walked (a link back up the tree) is not entered again.
        auto id = std::make_pair(info.device, info.inode);
        // The set holds only the folders between the named one and the current one, identified by
        // device and inode. If a/link points to a, walking a/link finds a's identity already
        // present and stops.
        if (!walking_.insert(id).second) return 0;
        std::vector<std::string> names;
        ListFolder(path, names);
        std::sort(names.begin(), names.end());
        for (const std::string& n : names) {
            // Applies only to names found while walking, so a dot folder given by name is still
            // entered. Skipping a dot folder skips everything below it.
            if (IsHidden(n) && !run_.settings.system_hidden) continue;
            if (int rc = Path(folder + n)) return rc;
        }
        // Removed on the way out, so the same folder reached again by a separate path is walked
        // again; only a loop is cut. An error return leaves it in the set, but SelectEntries then
        // stops using this processor.
        walking_.erase(id);
        return 0;
    }

    int Pattern(const std::string& arg) {
        // The argument gets the same conversion as a file's path, so both sides of the comparison
        // are in stored form.
        std::string pattern = StoredName(arg, run_.settings.junk_paths, run_.settings.dos_names);
        auto select = [&](WriterEntry& e) {
            e.fate = Chosen(run_.settings);
            // A path already set by File is kept; otherwise the path is derived from the stored
            // name.
            if (e.fs_name.empty()) e.fs_name = run_.texts.Keep(FileSystemName(e.name.str()));
            run_.Diagnostic("zip diagnostic: %scluding %s\n", "in", e.fs_name.c_str());
        };
        bool any = false;
        if (IsPlainName(pattern)) {
            // Matches only names equal to it (ignoring case): found through
            // the sorted array, so that deleting thousands of named entries
            // does not compare every name with every entry.
            for (size_t i : EntriesNamed(run_, pattern)) {
                select(run_.entries[i]);
                any = true;
            }
        } else {
            for (WriterEntry& e : run_.entries) {
                if (!WildcardMatch(e.name.c_str(), pattern.c_str(), true)) continue;
                select(e);
                any = true;
            }
        }
        if (!any) run_.Warn("name not matched: ", arg);
        return 0;
    }

    int File(const std::string& path, const FileInfo& info) {
        std::string name = StoredName(path, run_.settings.junk_paths, run_.settings.dos_names);
        // Other tools extract where a stored name points: it never climbs
        // out of their folder.
        if (std::string safe = WithoutParentFolders(name); safe != name) {
            run_.Warn("\"../\" dropped from the stored name of ", path);
            name = std::move(safe);
        }
        // Junking paths can leave nothing of a name, and the root folder is only "/". Such paths
        // are skipped without a message; an empty name for a file is an error when paths are kept.
        if (name.empty() || name == "/") {
            if (!run_.settings.junk_paths && !info.is_dir) return run_.Error(kZipLogic, "empty name without -j");
            return 0;
        }
        // A path whose name is already in the archive changes that entry's fate instead of adding
        // a file. Case is ignored, so a file README selects an entry readme, which keeps its
        // spelling unless UseShortNames runs.
        int found = FindEntry(run_, name);
        if (found >= 0) {
            WriterEntry& e = run_.entries[static_cast<size_t>(found)];
            e.fate = Chosen(run_.settings);
            e.fs_name = run_.texts.Keep(path);
            run_.Diagnostic("zip diagnostic: including %s\n", path.c_str());
            return 0;
        }
        if (IsArchiveItself(info)) return 0;
        const Text fs_name = run_.texts.Keep(path);
        run_.new_files.push_back(
            {fs_name, name == path ? fs_name : run_.texts.Keep(name), run_.settings.dos_names || ShortVolume(path)});
        return 0;
    }

    // Compares identity, not names, so the archive is recognised through a link or another
    // spelling of its path.
    bool IsArchiveItself(const FileInfo& info) const {
        return archive_ && !info.is_dir && info.device == archive_->device && info.inode == archive_->inode;
    }

    bool ShortVolume(const std::string& path) {
        // The search starts before the last character so that a folder's trailing slash is not
        // taken for the separator: "a/b/" and "a/b" both give "a/". A path with no other slash
        // gives ".".
        size_t slash = path.rfind('/', path.size() > 1 ? path.size() - 2 : 0);
        std::string folder = slash == std::string::npos ? "." : path.substr(0, slash + 1);
        // Files of one folder tend to come together, so remembering the last answer saves asking
        // about the volume for each. The folder is at least "." or "/", so the empty initial value
        // forces the first lookup.
        if (folder != last_volume_folder_) {
            last_volume_folder_ = folder;
            last_volume_short_ = ShortNameVolume(folder);
        }
        return last_volume_short_;
    }

    WriterRun& run_;
    const FileInfo* archive_;
    std::set<std::pair<uint64_t, uint64_t>> walking_;
    std::string last_volume_folder_;
    bool last_volume_short_ = false;
};

// DOS times count in steps of two seconds, and the added second shifts the rounding. SettleFates
// compares the result with stored entry times, so a change here changes which files count as
// newer.
uint32_t FileDosTime(time_t mtime) { return UnixToDosDateTime(mtime + 1); }

// Duplicate check: two new files with one stored name cannot both go in.
int CheckDuplicates(WriterRun& run) {
    // Indices are sorted instead of the files, so new_files keeps its order. The first pass drops
    // a path reached more than once: for a.c, b.c, a.c the order becomes 0, 2, 1, file 2 equals
    // file 0 and is dropped. The stable sort ensures that the first occurrence stays.
    std::vector<size_t> order(run.new_files.size());
    for (size_t i = 0; i < order.size(); ++i) order[i] = i;
    auto& files = run.new_files;
    std::stable_sort(order.begin(), order.end(),
                     [&](size_t a, size_t b) { return files[a].fs_name.view() < files[b].fs_name.view(); });
    std::vector<bool> drop(files.size(), false);
    for (size_t i = 1; i < order.size(); ++i)
        if (files[order[i]].fs_name.view() == files[order[i - 1]].fs_name.view()) drop[order[i]] = true;
    if (std::find(drop.begin(), drop.end(), true) != drop.end()) {
        std::deque<NewFile> kept;
        for (size_t i = 0; i < files.size(); ++i)
            if (!drop[i]) kept.push_back(std::move(files[i]));
        files = std::move(kept);
    }
    // Dropping files shifted the positions, so the indices are built afresh before sorting by
    // stored name.
    order.resize(files.size());
    for (size_t i = 0; i < order.size(); ++i) order[i] = i;
    std::stable_sort(order.begin(), order.end(),
                     [&](size_t a, size_t b) { return files[a].name.view() < files[b].name.view(); });
    for (size_t i = 1; i < order.size(); ++i) {
        const NewFile& a = files[order[i - 1]];
        const NewFile& b = files[order[i]];
        // Any pair still equal here has different paths, so neither can be chosen over the other.
        // The comparison is exact: A.txt and a.txt may both go in.
        if (a.name.view() != b.name.view()) continue;
        run.Warn("name in zip file repeated: ", a.name.str());
        run.Warn("  first full name: ", a.fs_name.str());
        run.Warn(" second full name: ", b.fs_name.str());
        return run.Error(kZipBadArguments, "cannot repeat names in zip file");
    }
    return 0;
}

// After all names: the entries whose files are not newer stay as they are
// (update, freshen), and the new files that stay.
void SettleFates(WriterRun& run) {
    const WriterSettings& s = run.settings;
    if (s.action == WriterAction::kUpdate || s.action == WriterAction::kFreshen) {
        for (WriterEntry& e : run.entries) {
            if (e.fate == EntryFate::kCopy) continue;
            FileInfo info;
            bool keep = StatFile(e.fs_name.str(), info);
            const char* why = "missing or early";
            if (keep) {
                // The date sits in the high 16 bits, so plain integer comparison follows time
                // order. A file with the same time as its entry counts as up to date.
                uint32_t t = FileDosTime(info.mtime);
                if (s.before_date_set && t < s.before_date) keep = false;
                else if (t <= e.dos_time) { keep = false; why = "up to date"; }
            }
            if (!keep) {
                e.fate = EntryFate::kCopy;
                run.Diagnostic("zip diagnostic: %s %s\n", e.fs_name.c_str(), why);
            }
        }
    }
    // Freshen and delete add nothing, yet File may have collected files with no matching entry;
    // they are discarded here.
    if (s.action == WriterAction::kFreshen || s.action == WriterAction::kDelete) {
        run.new_files.clear();
    } else if (s.before_date_set) {
        std::deque<NewFile> kept;
        for (NewFile& f : run.new_files) {
            FileInfo info;
            // A file dated exactly at the limit stays; one that can no longer be looked up is left
            // out.
            if (StatFile(f.fs_name.str(), info) && FileDosTime(info.mtime) >= s.before_date) kept.push_back(std::move(f));
        }
        run.new_files = std::move(kept);
    }
}

// With ShortNamesFlag a file's short name is the name itself here, so an
// entry takes the stored form of its file's path.
void UseShortNames(WriterRun& run) {
    const WriterSettings& s = run.settings;
    // Copied entries keep their names. run.sorted still follows the earlier names, so FindEntry
    // and EntriesNamed must not be used after this.
    for (WriterEntry& e : run.entries)
        if (e.fate == EntryFate::kFromFile) e.name = run.texts.Keep(StoredName(e.fs_name.str(), s.junk_paths, s.dos_names));
    for (NewFile& f : run.new_files)
        f.name = run.texts.Keep(WithoutParentFolders(StoredName(f.fs_name.str(), s.junk_paths, s.dos_names)));
}

}  // namespace

int SelectEntries(WriterRun& run) {
    const WriterSettings& s = run.settings;
    run.sorted.resize(run.entries.size());
    for (size_t i = 0; i < run.sorted.size(); ++i) run.sorted[i] = i;
    // Must be done before any name is processed, since the lookups search this array. Stability
    // keeps entries with equal names in archive order.
    std::stable_sort(run.sorted.begin(), run.sorted.end(), [&](size_t a, size_t b) {
        return CompareIgnoringCase(run.entries[a].name, run.entries[b].name) < 0;
    });
    FileInfo archive_info;
    bool have_info = run.archive_exists && StatFile(run.archive_file, archive_info);
    NameProcessor processor(run, have_info ? &archive_info : nullptr);
    for (const std::string& n : run.names)
        if (int rc = processor.Name(n)) return rc;
    // With no names given, update and freshen consider every entry, taking each file's path from
    // the stored name. SettleFates then returns those without a newer file to kCopy.
    if (run.names.empty() && (s.action == WriterAction::kUpdate || s.action == WriterAction::kFreshen)) {
        for (WriterEntry& e : run.entries) {
            e.fate = EntryFate::kFromFile;
            e.fs_name = run.texts.Keep(FileSystemName(e.name.str()));
        }
    }
    if (int rc = CheckDuplicates(run)) return rc;
    if (s.action == WriterAction::kDelete && (s.level == 0 || s.move || s.recurse))
        return run.Error(kZipBadArguments, "invalid option(s) used with -d");
    // Fates are settled first so that UseShortNames renames only the entries that will really be
    // written from their files.
    SettleFates(run);
    if (ShortNamesFlag) UseShortNames(run);
    return 0;
}

}  // namespace kx::zip
