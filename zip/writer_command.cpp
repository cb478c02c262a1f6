// RunZip and the writer's command stage: the argument vector, the names
// given (files, folders, wildcards, entry patterns), stored names, and the
// marks that tell the output stage what to do with each entry and file.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdarg>
#include <cstring>
#include <new>
#include <set>
#include <stdexcept>

#include "zip/reader.h"
#include "zip/host_files.h"
#include "zip/records.h"
#include "zip/writer_state.h"

namespace kx::zip {

// ---------------------------------------------------------------------------
// Messages and the error table
// ---------------------------------------------------------------------------

const char* ZipErrorText(int code) {
    // The position in the table is the error code, so a text must keep its place; codes without a
    // text hold an empty string.
    static const char* const kTexts[] = {
        "",                                      // 0
        "",                                      // 1
        "Unexpected end of zip file",            // 2
        "Zip file structure invalid",            // 3
        "Out of memory",                         // 4
        "Internal logic error",                  // 5
        "Entry too big to split",                // 6
        "Invalid comment format",                // 7
        "Zip file invalid or could not spawn unzip",  // 8
        "Interrupted",                           // 9
        "Temporary file failure",                // 10
        "Input file read failure",               // 11
        "Nothing to do!",                        // 12
        "Missing or empty zip file",             // 13
        "Output file write failure",             // 14
        "Could not create output file",          // 15
        "Invalid command arguments",             // 16
        "",                                      // 17
        "File not found or no read permission",  // 18
    };
    return code >= 0 && code <= 18 ? kTexts[code] : "";
}

namespace {
constexpr size_t kMessageBufferSize = 16384;

void Send(WriterRun& run, const char* format, va_list args) {
    if (!run.options.print) return;
    std::unique_ptr<char[]> buf(new char[kMessageBufferSize + 1]);
    int n = std::vsnprintf(buf.get(), kMessageBufferSize, format, args);
    if (n < 0) return;
    // vsnprintf returns the length the full text would have had, not what it wrote. A
    // 20000-character message is therefore reported as 16383, the part that is really in the
    // buffer.
    unsigned length = static_cast<unsigned>(std::min<size_t>(static_cast<size_t>(n), kMessageBufferSize - 1));
    run.options.print(run.options.print_handle, length, buf.get());
}
}  // namespace

void WriterRun::Print(const char* format, ...) {
    va_list args;
    va_start(args, format);
    Send(*this, format, args);
    va_end(args);
}

void WriterRun::Diagnostic(const char* format, ...) {
    if (!settings.verbose) return;
    va_list args;
    va_start(args, format);
    Send(*this, format, args);
    va_end(args);
}

// Quiet mode suppresses only the text; the warning is counted either way, so the caller still sees
// it in the options record.
void WriterRun::Warn(const std::string& text, const std::string& detail) {
    if (settings.noisy) Print("zip warning: %s%s\n", text.c_str(), detail.c_str());
    ++options.warnings;
}

void WriterRun::ProgressAt(uint64_t done) {
    if (ZipProgressEnabled && options.host && options.host->ReportZipProgress) options.host->ReportZipProgress(done);
}

// Records the code, and on the first call also reports it and undoes the output. Later calls
// replace the result code but print nothing and clean up nothing. It returns the code so that
// callers can report and leave in one statement.
int WriterRun::Error(int code, const std::string& detail) {
    result = code;
    if (error_handled) return code;
    error_handled = true;
    Print("\nzip error: %s (%s)\n", ZipErrorText(code), detail.c_str());
    if (code == kZipTempFile || code == kZipReadFailed || code == kZipWriteFailed || code == kZipCreateFailed ||
        code == kZipNotFound)
        ReportSystemError("zip error");
    // An open grow_fd means the archive itself was being extended, so it has to be restored from
    // the journal. Otherwise the old archive is untouched and deleting the temporary file is
    // enough.
    if (grow_fd >= 0) {
        // Put the old directory back: its bytes were saved before the first write.
        Print("attempting to restore %s to its previous state\n", archive.c_str());
        out.Discard();
        grow_fd = -1;
        std::string why;
        if (!journal.UndoGrow(why))
            Print("zip warning: could not restore %s (%s); its journal stays for the next run to restore it\n",
                  archive.c_str(), why.c_str());
    } else if (!temp_name.empty()) {
        out.Discard();
        unlink(temp_name.c_str());
        temp_name.clear();
    }
    // Clearing these lists invalidates every reference and index into them, so a caller has to
    // return at once after Error and must not touch an entry or new file again.
    entries.clear();
    new_files.clear();
    return code;
}

// ---------------------------------------------------------------------------
// RunZip: the record becomes an argument vector
// ---------------------------------------------------------------------------

ZipOptions ZipDefaultOptions() { return ZipOptions{}; }

// Translates the record into the option letters that ZipCommand parses, so both share one set of
// checks. For example, delete_entries together with update yields "-d" and "-u", which ZipCommand
// refuses as two actions.
ZipError RunZip(ZipOptions* o) {
    o->result = 0;
    o->warnings = 0;
    std::vector<std::string> args = {"zip"};
    // A level outside '0' to '9' falls back to '6'.
    args.push_back(std::string("-") + (o->level >= '0' && o->level <= '9' ? o->level : '6'));
    if (o->delete_entries) args.push_back("-d");
    const std::pair<int, const char*> flags[] = {
        {o->no_folder_entries, "-D"}, {o->freshen, "-f"},   {o->grow, "-g"},        {o->junk_paths, "-j"},
        {o->junk_prefix, "-J"},       {o->dos_names, "-k"}, {o->line_ends, "-l"},   {o->move, "-m"},
        {o->latest_time, "-o"},       {o->quiet, "-q"},     {o->recurse, "-r"},     {o->system_hidden, "-S"},
    };
    for (auto& [on, text] : flags)
        if (on) args.push_back(text);
    if (o->before_date) {
        args.push_back("-t");
        // The field may fill all 8 bytes without a terminator, hence the bounded length. The date
        // has to come directly after "-t", because ZipCommand takes the next argument as the date
        // whatever it looks like.
        args.push_back(std::string(o->date, strnlen(o->date, sizeof o->date)));
    }
    const std::pair<int, const char*> more[] = {
        {o->update, "-u"}, {o->verbose, "-v"}, {o->volume_label, "-$"}, {o->no_extra_fields, "-X"}};
    for (auto& [on, text] : more)
        if (on) args.push_back(text);
    if (o->archive_path) args.push_back(o->archive_path[0] == '-' ? std::string("./") + o->archive_path : std::string(o->archive_path));
    // The archive and the names are never options: one that starts with '-'
    // is passed as "./-name", which names the same file (and forms the same
    // stored name).
    for (int i = 0; i < o->name_count && o->names && o->names[i]; ++i)
        args.push_back(o->names[i][0] == '-' ? std::string("./") + o->names[i] : std::string(o->names[i]));

    std::vector<char*> argv;
    // These pointers lead into the strings of args, so args must not grow or change from here
    // until ZipCommand has returned.
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    WriterRun run(*o);
    // No exception leaves the engine: running out of memory is code 4, and
    // the error handler removes the temporary file either way.
    try {
        // ZipCommand returns nothing; its outcome is read from run.result afterwards.
        ZipCommand(run, static_cast<int>(args.size()), argv.data());
    } catch (const std::bad_alloc&) {
        run.Error(kZipNoMemory, "was processing list of files");
    } catch (const std::exception& e) {
        run.Error(kZipLogic, e.what());
    }
    o->result = run.result;
    return run.result;
}

// ---------------------------------------------------------------------------
// Stored names
// ---------------------------------------------------------------------------

namespace {

// Builds one 8.3 component: spaces and colons go, letters become upper case, the base is what
// precedes the first dot and the extension what follows the last. "my archive.tar.gz" gives
// "MYARCHIV.GZ". Different files can end up with the same short name, which FindEntry or
// CheckDuplicates then meets.
std::string DosComponent(const std::string& part) {
    std::string clean;
    for (char c : part)
        if (c != ' ' && c != ':') clean += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    size_t dot = clean.find('.');
    std::string base = clean.substr(0, dot), ext;
    if (dot != std::string::npos) {
        size_t last = clean.rfind('.');
        ext = clean.substr(last + 1);
    }
    base.resize(std::min<size_t>(base.size(), 8));
    ext.resize(std::min<size_t>(ext.size(), 3));
    return ext.empty() ? base : base + "." + ext;
}

}  // namespace

// Turns a path on disk into the form used for entry names: no drive letter, forward slashes, no
// leading slash or "./". "C:\docs\a.txt" becomes "docs/a.txt". Entry patterns pass through here
// too, so that both sides of a comparison have the same form. The result can be empty.
std::string StoredName(const WriterSettings& s, std::string path) {
    if (path.size() >= 2 && std::isalpha(static_cast<unsigned char>(path[0])) && path[1] == ':') path.erase(0, 2);
    std::replace(path.begin(), path.end(), '\\', '/');
    size_t start = path.find_first_not_of('/');
    path.erase(0, start == std::string::npos ? path.size() : start);
    // "./" has no meaning inside an archive (a shell habit on this platform).
    while (path.compare(0, 2, "./") == 0) {
        path.erase(0, 2);
        start = path.find_first_not_of('/');
        path.erase(0, start == std::string::npos ? path.size() : start);
    }
    if (path == ".") path.clear();
    if (s.junk_paths) {
        // A folder path ends in '/', so nothing is left of it here; File skips the empty name, and
        // "-j" thus stores no folder entries.
        size_t slash = path.rfind('/');
        if (slash != std::string::npos) path.erase(0, slash + 1);
    }
    if (s.dos_names) {
        // The loop below drops empty components, and with them a trailing slash. It is remembered
        // here and put back at the end, since it is what marks a folder entry.
        bool folder = !path.empty() && path.back() == '/';
        std::string out, part;
        size_t i = 0;
        while (i <= path.size()) {
            size_t slash = path.find('/', i);
            if (slash == std::string::npos) slash = path.size();
            part = path.substr(i, slash - i);
            if (!part.empty()) out += (out.empty() ? "" : "/") + DosComponent(part);
            i = slash + 1;
        }
        path = out + (folder && !out.empty() ? "/" : "");
    }
    return path;
}

// Removes whole ".." components only: "../../a/../b" becomes "a/b", while a name such as "a..b" is
// kept. The component before a ".." stays; the path is not resolved.
std::string WithoutParentFolders(const std::string& name) {
    std::string out;
    size_t i = 0;
    while (i < name.size()) {
        size_t slash = name.find('/', i);
        size_t end = slash == std::string::npos ? name.size() : slash + 1;
        std::string_view part(name.data() + i, end - i);
        if (part != ".." && part != "../") out.append(part);
        i = end;
    }
    return out;
}

namespace {

bool LastComponentIsWild(const std::string& name, std::string& folder, std::string& last) {
    size_t slash = name.rfind('/');
    folder = slash == std::string::npos ? "" : name.substr(0, slash + 1);
    last = slash == std::string::npos ? name : name.substr(slash + 1);
    return IsWildPattern(last.c_str());
}

// A pattern without wildcards or quoting, in ASCII: it matches exactly the
// names equal to it ignoring ASCII case.
bool IsPlainName(const std::string& pattern) {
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
    NameProcessor(WriterRun& run, const FileInfo* archive_info) : run_(run), archive_(archive_info) {}

    // Returns 0, or an error already handled.
    int Name(const std::string& arg) {
        const WriterSettings& s = run_.settings;
        // A move deletes what was added, so a recursive move of the parent folder is refused
        // before anything is collected.
        if (s.recurse && s.move && arg == "..") return run_.Error(kZipBadArguments, "cannot remove parent directory");
        if (s.action == WriterAction::kAdd || s.action == WriterAction::kUpdate) {
            std::string folder, last;
            if (LastComponentIsWild(arg, folder, last)) {
                if (IsWildPattern(folder.c_str())) return run_.Error(kZipBadArguments, "wildcard in folder part of " + arg);
                std::vector<std::string> names;
                ListFolder(folder, names);
                // Sorting makes the order of additions independent of the order in which the
                // folder is listed.
                std::sort(names.begin(), names.end());
                bool any = false;
                for (const std::string& n : names) {
                    if (!WildcardMatch(n.c_str(), last.c_str(), true)) continue;
                    any = true;
                    if (int rc = Path(folder + n)) return rc;
                }
                if (!any) run_.Warn("name not matched: ", arg);
                return 0;
            }
            // Path treats a name that is not on disk as an entry pattern. Without this test,
            // adding a missing file would mark the entry of that name as if it had a replacement.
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
        // Nothing on disk: the name may still fit entries in the archive, as when deleting or
        // freshening by pattern.
        if (!StatFile(path, info)) return Pattern(path);
        if (!info.is_dir) return File(path, info);
        // The trailing slash makes the stored name a folder name and also serves as the prefix for
        // the contents: "docs" becomes "docs/", then "docs/a.txt".
        std::string folder = path.back() == '/' ? path : path + "/";
        run_.named_folders.push_back(path);
        if (run_.settings.folder_entries)
            if (int rc = File(folder, info)) return rc;
        if (!run_.settings.recurse) return 0;
        // A folder already being walked (a link back up the tree) is not entered again.
        auto id = std::make_pair(info.device, info.inode);
        if (!walking_.insert(id).second) return 0;
        std::vector<std::string> names;
        ListFolder(path, names);
        std::sort(names.begin(), names.end());
        for (const std::string& n : names) {
            if (IsHidden(n) && !run_.settings.system_hidden) continue;
            if (int rc = Path(folder + n)) return rc;
        }
        walking_.erase(id);
        return 0;
    }

    int Pattern(const std::string& arg) {
        std::string pattern = StoredName(run_.settings, arg);
        auto mark = [&](WriterEntry& e) {
            e.mark = 1;
            // An entry marked by pattern has no path on disk yet. ApplyMarks needs one to compare
            // file times, so it is derived from the entry name.
            if (e.fs_name.empty()) e.fs_name = FileSystemName(e.name);
            run_.Diagnostic("zip diagnostic: %scluding %s\n", "in", e.fs_name.c_str());
        };
        bool any = false;
        if (IsPlainName(pattern)) {
            // Matches only names equal to it (ignoring case): found through
            // the sorted array, so that deleting thousands of named entries
            // does not compare every name with every entry.
            for (size_t i : EntriesNamed(run_, pattern)) {
                mark(run_.entries[i]);
                any = true;
            }
        } else {
            for (WriterEntry& e : run_.entries) {
                if (!WildcardMatch(e.name.c_str(), pattern.c_str(), true)) continue;
                mark(e);
                any = true;
            }
        }
        if (!any) run_.Warn("name not matched: ", arg);
        return 0;
    }

    // Records one path: an entry with the same stored name is marked and tied to this path,
    // otherwise the path joins new_files.
    int File(const std::string& path, const FileInfo& info) {
        std::string name = StoredName(run_.settings, path);
        // Other tools extract where a stored name points: it never climbs
        // out of their folder.
        if (std::string safe = WithoutParentFolders(name); safe != name) {
            run_.Warn("\"../\" dropped from the stored name of ", path);
            name = std::move(safe);
        }
        // Naming "." gives the path "./" and an empty stored name. A folder then simply gets no
        // entry, while Path still goes on to its contents.
        if (name.empty() || name == "/") {
            if (!run_.settings.junk_paths && !info.is_dir) return run_.Error(kZipLogic, "empty name without -j");
            return 0;
        }
        int found = FindEntry(run_, name);
        if (found >= 0) {
            WriterEntry& e = run_.entries[static_cast<size_t>(found)];
            e.mark = 1;
            // If several given paths lead to the same entry, the last one supplies the data.
            e.fs_name = path;
            run_.Diagnostic("zip diagnostic: including %s\n", path.c_str());
            return 0;
        }
        // Keeps the archive from being added to itself when it lies in a folder that is being
        // packed.
        if (IsArchiveItself(info)) return 0;
        run_.new_files.push_back({path, name, run_.settings.dos_names || ShortVolume(path)});
        return 0;
    }

    // Comparing device and inode recognises the archive through links and other spellings of its
    // path. With no archive on disk yet, the pointer is null and nothing matches.
    bool IsArchiveItself(const FileInfo& info) const {
        return archive_ && !info.is_dir && info.device == archive_->device && info.inode == archive_->inode;
    }

    // Finds the folder that holds the path and remembers the answer for it, so a run of files from
    // one folder asks once. The search starts before a trailing slash: "docs/sub/" yields "docs/".
    // The folder is never empty, so the first call cannot mistake the empty initial cache for a
    // hit.
    bool ShortVolume(const std::string& path) {
        size_t slash = path.rfind('/', path.size() > 1 ? path.size() - 2 : 0);
        std::string folder = slash == std::string::npos ? "." : path.substr(0, slash + 1);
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

// The "-t" date: MMDDYY as a DOS date-time at midnight.
bool ParseDate(const std::string& text, uint32_t& dos) {
    if (text.size() < 6) return false;
    for (int i = 0; i < 6; ++i)
        if (!std::isdigit(static_cast<unsigned char>(text[static_cast<size_t>(i)]))) return false;
    int month = std::stoi(text.substr(0, 2)), day = std::stoi(text.substr(2, 2)), year = std::stoi(text.substr(4, 2));
    if (month < 1 || month > 12 || day < 1 || day > 31) return false;
    year += year > 79 ? 1900 : 2000;
    if (year < 1980) {
        year = 1980;
        month = 1;
        day = 1;
    }
    dos = static_cast<uint32_t>(((year - 1980) << 9) | (month << 5) | day) << 16;
    return true;
}

// DOS times have two-second steps. With a conversion that drops the odd second, the added one
// rounds up: 11 seconds becomes 12, and 10 stays 10.
uint32_t FileDosTime(time_t mtime) { return UnixToDosDateTime(mtime + 1); }

// Duplicate check: two new files with one stored name cannot both go in.
int CheckDuplicates(WriterRun& run) {
    std::vector<size_t> order(run.new_files.size());
    for (size_t i = 0; i < order.size(); ++i) order[i] = i;
    auto& files = run.new_files;
    std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) { return files[a].fs_name < files[b].fs_name; });
    std::vector<bool> drop(files.size(), false);
    // Equal paths are neighbours after sorting, and the stable sort keeps them in given order, so
    // the first occurrence survives and the others go.
    for (size_t i = 1; i < order.size(); ++i)
        if (files[order[i]].fs_name == files[order[i - 1]].fs_name) drop[order[i]] = true;
    std::vector<NewFile> kept;
    for (size_t i = 0; i < files.size(); ++i)
        if (!drop[i]) kept.push_back(std::move(files[i]));
    files = std::move(kept);
    // The old indexes refer to the list before dropping and have to be rebuilt.
    order.resize(files.size());
    for (size_t i = 0; i < order.size(); ++i) order[i] = i;
    std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) { return files[a].name < files[b].name; });
    for (size_t i = 1; i < order.size(); ++i) {
        const NewFile& a = files[order[i - 1]];
        const NewFile& b = files[order[i]];
        if (a.name != b.name) continue;
        // The names are reported before Error is called, because Error empties new_files and a and
        // b refer into it.
        run.Warn("name in zip file repeated: ", a.name);
        run.Warn("  first full name: ", a.fs_name);
        run.Warn(" second full name: ", b.fs_name);
        return run.Error(kZipBadArguments, "cannot repeat names in zip file");
    }
    return 0;
}

// Marks after all names: what stays marked, which new files stay.
void ApplyMarks(WriterRun& run) {
    const WriterSettings& s = run.settings;
    if (s.action == WriterAction::kUpdate || s.action == WriterAction::kFreshen) {
        for (WriterEntry& e : run.entries) {
            if (!e.mark) continue;
            FileInfo info;
            bool keep = StatFile(e.fs_name, info);
            const char* why = "missing or early";
            if (keep) {
                uint32_t t = FileDosTime(info.mtime);
                // DOS values can be compared as plain integers, since the year sits in the highest
                // bits and the seconds in the lowest. Equal times count as up to date.
                if (s.before_date_set && t < s.before_date) keep = false;
                else if (t <= e.dos_time) { keep = false; why = "up to date"; }
            }
            if (!keep) {
                e.mark = 0;
                run.Diagnostic("zip diagnostic: %s %s\n", e.fs_name.c_str(), why);
            }
        }
    }
    // File puts paths without an entry into new_files whatever the action is. Freshening and
    // deleting add nothing, so they are discarded here.
    if (s.action == WriterAction::kFreshen || s.action == WriterAction::kDelete) {
        run.new_files.clear();
    } else if (s.before_date_set) {
        std::vector<NewFile> kept;
        for (NewFile& f : run.new_files) {
            FileInfo info;
            // A file that can no longer be examined is left out together with those that are too
            // old.
            if (StatFile(f.fs_name, info) && FileDosTime(info.mtime) >= s.before_date) kept.push_back(std::move(f));
        }
        run.new_files = std::move(kept);
    }
}

}  // namespace

// ---------------------------------------------------------------------------
// ZipCommand
// ---------------------------------------------------------------------------

void ZipCommand(WriterRun& run, int argc, char** argv) {
    WriterSettings& s = run.settings;
    bool have_action = false, have_date = false, expect_date = false, have_archive = false;
    std::vector<std::string> names;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        if (expect_date) {
            expect_date = false;
            if (!ParseDate(arg, s.before_date)) {
                run.Error(kZipBadArguments, "invalid date entered for -t option");
                return;
            }
            s.before_date_set = true;
            continue;
        }
        // Letters can be combined, as in "-rj". A single "-" is too short to be an option and
        // counts as a name.
        if (arg.size() > 1 && arg[0] == '-') {
            for (size_t k = 1; k < arg.size(); ++k) {
                char c = arg[k];
                if (c >= '0' && c <= '9') {
                    // The last digit wins, so "-69" means level 9.
                    s.level = c - '0';
                    continue;
                }
                switch (c) {
                    case 'd': case 'f': case 'u':
                        if (have_action) {
                            run.Error(kZipBadArguments, "specify just one action");
                            return;
                        }
                        have_action = true;
                        s.action = c == 'd' ? WriterAction::kDelete : c == 'f' ? WriterAction::kFreshen : WriterAction::kUpdate;
                        break;
                    case 'D': s.folder_entries = false; break;
                    case 'g': s.grow = true; break;
                    case 'j': s.junk_paths = true; break;
                    case 'J': s.junk_prefix = true; break;
                    case 'k': s.dos_names = true; break;
                    case 'l': s.line_ends = true; break;
                    case 'm': s.move = true; break;
                    case 'o': s.latest_time = true; break;
                    case 'q': s.noisy = false; break;
                    case 'r': s.recurse = true; break;
                    case 'S': s.system_hidden = true; break;
                    case 't':
                        if (have_date) {
                            run.Error(kZipBadArguments, "can only have one -t");
                            return;
                        }
                        // The date is the next argument, not the rest of this one; letters after
                        // 't' are still read as options.
                        have_date = expect_date = true;
                        break;
                    case 'v': ++s.verbose; break;
                    case '$': break;  // no volume labels on this platform
                    case 'X': break;  // the writer adds no extra fields anyway
                    default: {
                        char detail[32];
                        std::snprintf(detail, sizeof detail, "no such option: %c", c);
                        run.Error(kZipBadArguments, detail);
                        return;
                    }
                }
            }
            continue;
        }
        // The first argument that is not an option is the archive. It is read immediately, with
        // the settings known so far; RunZip puts its options first, so they are complete by then.
        // Names are only collected and wait until the whole vector has been parsed.
        if (!have_archive) {
            have_archive = true;
            run.archive = arg;
            std::replace(run.archive.begin(), run.archive.end(), '\\', '/');
            if (ReadOldArchive(run)) return;
            continue;
        }
        names.push_back(arg);
    }
    // "-t" was the last argument, so no date followed it.
    if (expect_date) {
        run.Error(kZipBadArguments, "invalid date entered for -t option");
        return;
    }
    if (!have_archive) {
        run.Error(kZipBadArguments, "no zip file name given");
        return;
    }

    FileInfo archive_info;
    bool have_info = run.archive_exists && StatFile(run.archive_file, archive_info);
    // The processor keeps a pointer to archive_info, which must therefore live at least as long.
    NameProcessor processor(run, have_info ? &archive_info : nullptr);
    for (const std::string& n : names)
        if (processor.Name(n)) return;
    // Without names, update and freshen consider the whole archive: each entry is marked here, and
    // ApplyMarks takes the mark away again where the file on disk is missing or not newer.
    if (names.empty() && (s.action == WriterAction::kUpdate || s.action == WriterAction::kFreshen)) {
        for (WriterEntry& e : run.entries) {
            e.mark = 1;
            e.fs_name = FileSystemName(e.name);
        }
    }
    if (CheckDuplicates(run)) return;
    // Level '0' in the record arrives here as level 0, so it makes a deletion fail just as move
    // and recurse do; the default '6' passes.
    if (s.action == WriterAction::kDelete && (s.level == 0 || s.move || s.recurse)) {
        run.Error(kZipBadArguments, "invalid option(s) used with -d");
        return;
    }
    size_t cut = run.archive.find_last_of("/\\:");
    run.temp_folder = cut == std::string::npos ? "." : run.archive.substr(0, cut + 1);
    // The folder of archive_file, the path that was examined on disk above, takes precedence over
    // that of the name as given. "out/a.zip" yields "out/"; a name without any folder leaves ".".
    size_t real_cut = run.archive_file.find_last_of('/');
    if (real_cut != std::string::npos) run.temp_folder = run.archive_file.substr(0, real_cut + 1);

    ApplyMarks(run);
    bool any_marked = std::any_of(run.entries.begin(), run.entries.end(), [](const WriterEntry& e) { return e.mark; });
    // With nothing selected and no archive on disk, update and freshen end quietly, while add and
    // delete report an error. An existing archive goes on to WriteArchive even when nothing is
    // marked.
    if (!any_marked && run.new_files.empty() && !run.archive_exists) {
        if (s.action == WriterAction::kUpdate || s.action == WriterAction::kFreshen) return;
        run.Error(kZipMissing, run.archive);
        return;
    }
    if (WriteArchive(run)) return;
}

}  // namespace kx::zip
