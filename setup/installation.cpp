/*
 * Installs the program into a chosen folder and notes what it puts in place in an uninstall
 * record, so that the same record serves a later removal and a rollback. RunInstallation makes the
 * folders, opens the record, unpacks the payload, copies the uninstaller, and then adds the
 * command link, desktop files, shortcuts and submenu. Those last steps take a SharedEntries and an
 * InstallRecord, which lets HandOverSharedEntries repeat them for a remaining installation when
 * another is removed. The record also tells which existing files may be replaced, so an earlier
 * record is merged before any entry is added.
 */
#include "setup/installation.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <thread>

#include "platform/desktop_integration.h"
#include "platform/folders.h"
#include "platform/process.h"
#include "platform/shortcuts.h"
#include "platform/special_folders.h"
#include "uninstall/uninstall_script.h"

namespace kx::setup {

namespace fs = std::filesystem;
namespace pf = kx::platform;

namespace {

constexpr const char* kSetupTitle = "Kestrix - Setup";
constexpr const char* kClassId = "{A3F6E1E1-2964-11d2-8D20-444553540000}";
// Limit on the length of parent plus name in AddMenuFolder, counted before slashes are added.
constexpr size_t kPathMax = 260;

// Empty when HOME is unset or blank. The folders built from it would then start at the root, as
// "/.local/bin/", so RunInstallation checks for this before making any.
std::string Home() {
    const char* home = std::getenv("HOME");
    return home && *home ? home : "";
}

void ShowError(pf::Prompter& prompter, const std::string& text, const std::string& title) {
    prompter.Ask(pf::Prompt{text, title, pf::PromptButtons::Ok, pf::PromptIcon::Error});
}

bool AskToContinue(pf::Prompter& prompter, const std::string& text, const std::string& title) {
    return prompter.Ask(pf::Prompt{text, title, pf::PromptButtons::YesNo, pf::PromptIcon::Error}) ==
           pf::PromptAnswer::Yes;
}

std::string Reason(int error) { return std::strerror(error); }

// The rows the main program's "-setup" run writes, listed for removal with
// every key's subkeys before the key itself.
std::vector<std::string> RegistryRows() {
    // Each row starts with a five-character tag, because InstallRecord::Finish splits tag from
    // argument at that position.
    std::vector<std::string> rows;
    const std::string clsid = std::string("CLSID\\") + kClassId;
    rows.push_back("HKCR:*\\shellex\\ContextMenuHandlers\\Kestrix");
    rows.push_back("HKCR:" + clsid + "\\InProcServer32");
    rows.push_back("HKCR:" + clsid);
    // The document types go too: nothing else here opens ".zip" or ".kxe" with them.
    for (const char* type : {"Pellam.Document", "Pellam.Document2"}) {
        // One type gives nine rows: "command" and its verb for each of three verbs, then "shell",
        // "DefaultIcon" and the type itself.
        const std::string t = type;
        for (const char* verb : {"open", "print", "printto"}) {
            rows.push_back("HKCR:" + t + "\\shell\\" + verb + "\\command");
            rows.push_back("HKCR:" + t + "\\shell\\" + verb);
        }
        rows.push_back("HKCR:" + t + "\\shell");
        rows.push_back("HKCR:" + t + "\\DefaultIcon");
        rows.push_back("HKCR:" + t);
    }
    rows.push_back("HKCR:.zip");
    rows.push_back("HKCR:.kxe");
    // The last key is the parent of the three before it, so it has to stay last.
    for (const char* key : {"Software\\Ostrevin\\Kestrix\\settings", "Software\\Ostrevin\\Kestrix\\Recent File List",
                            "Software\\Ostrevin\\Kestrix\\Trust", "Software\\Ostrevin\\Kestrix"})
        rows.push_back(std::string("UKCU:") + key);
    return rows;
}

// Every folder below `root`, to compare before and after the payload.
std::vector<std::string> FoldersBelow(const std::string& root) {
    std::vector<std::string> out;
    std::error_code ec;
    // Linked folders are not listed, as they are not folders of this tree. A root that cannot be
    // read gives an empty list.
    for (fs::recursive_directory_iterator it(root, ec), end; !ec && it != end; it.increment(ec))
        if (it->is_directory(ec) && !it->is_symlink(ec)) out.push_back(it->path().string());
    // RunInstallation looks folders up in this list with a binary search, which needs it sorted.
    std::sort(out.begin(), out.end());
    return out;
}

// The script named by an uninstall command: its last argument.
std::string ScriptOfCommand(const std::string& command) {
    const std::vector<std::string> argv = pf::SplitArguments(command);
    // The command has the form: uninstaller, "--", script. With fewer than two arguments there is
    // no script to name, and the result is empty.
    return argv.size() >= 2 ? argv.back() : "";
}

bool Exists(const std::string& path) {
    // lstat looks at the name itself, so a link whose target is gone still counts as existing.
    struct stat st;
    return ::lstat(path.c_str(), &st) == 0;
}

// A prompter that answers nothing: the hand-over asks no questions.
class SilentPrompter final : public pf::Prompter {
public:
    // Takes the first answer that belongs to the prompt's buttons, so a caller gets one that the
    // prompt could really have given.
    pf::PromptAnswer Ask(const pf::Prompt& prompt) override { return pf::ButtonAnswers(prompt.buttons).front(); }
};

// `folder` must end in a slash, since each PATH entry is given one before the comparison. The
// texts are compared as they are, so another spelling of the same folder does not match.
bool OnPath(const std::string& folder) {
    const char* path = std::getenv("PATH");
    std::string p = path ? path : "";
    size_t start = 0;
    // For "/usr/bin:/opt/x" the rounds take 0 to 8 and 9 to 15; start then becomes 16, past the
    // size of 15, and the loop ends. An empty PATH gets one round with an empty entry.
    while (start <= p.size()) {
        size_t end = p.find(':', start);
        if (end == std::string::npos) end = p.size();
        if (pf::WithSlash(p.substr(start, end - start)) == folder) return true;
        start = end + 1;
    }
    return false;
}

}  // namespace

// Both folders end in a slash, and callers append file names to them directly.
std::string DefaultInstallFolder() { return Home() + "/.local/opt/kestrix/"; }
std::string UserProgramFolder() { return Home() + "/.local/bin/"; }

std::string SourceFolder(const std::string& program_path) {
    std::error_code ec;
    std::string full = fs::absolute(program_path, ec).string();
    // When the absolute form cannot be had or reaches 500 characters, the path as given is used.
    if (ec || full.size() >= 500) full = program_path;
    const size_t slash = full.find_last_of('/');
    // "/media/disc/setup" gives "/media/disc/"; a bare name without a slash gives the current
    // folder.
    return slash == std::string::npos ? "./" : full.substr(0, slash + 1);
}

std::string InstallFolderFromText(const std::string& text) {
    std::string folder = text;
    // With HOME at /home/u, "~/apps" becomes "/home/u/apps/". A form such as "~name/apps" is not
    // expanded and is taken as relative to the current folder, like other text without a leading
    // slash.
    if (folder == "~" || folder.rfind("~/", 0) == 0) folder = Home() + folder.substr(1);
    if (!folder.empty() && folder[0] != '/') folder = fs::absolute(folder).string();
    return pf::WithSlash(folder);
}

// Looks up a shell folder's path by its value name. `out` is written only on success, so a caller
// keeps its own text when a key is missing or the value is not a plain string.
bool ShellFolderPath(const std::string& name, std::string& out) {
    pf::RegKey key = pf::RegKey::Root(pf::Hive::CurrentUser);
    std::string rest = pf::kShellFoldersKey;
    // Opens the key one part at a time: for "A\B", the first round opens "A" and leaves "B", the
    // second opens "B" and leaves nothing.
    while (!rest.empty()) {
        const size_t cut = rest.find('\\');
        const std::string part = rest.substr(0, cut);
        rest = cut == std::string::npos ? "" : rest.substr(cut + 1);
        pf::RegKey next;
        if (pf::RegOpenKey(key, part, next) != pf::kRegOk) return false;
        key = next;
    }
    pf::RegValue value;
    if (pf::RegQueryValue(key, name, value) != pf::kRegOk || value.type != pf::kRegSz) return false;
    out = value.text;
    return true;
}

// Writes one shortcut and records it, returning 0 or -1. A file in its place that is not ours is
// left alone and counts as a failure.
int AddShortcut(const std::string& target_folder, const std::string& target_file, const std::string& arguments,
                const std::string& name, const std::string& link_folder, InstallRecord& record,
                const pf::ShortcutLook& look) {
    // The path from ShortcutFilePath is the one checked, written and recorded; using the ".lnk"
    // name for any of the three would make them disagree.
    const std::string link = pf::ShortcutFilePath(pf::WithSlash(link_folder) + name + ".lnk");
    if (!pf::MayWriteOurs(link, record.Files())) return -1;
    const int result =
        pf::CreateShortcut(pf::WithSlash(target_folder) + target_file, link, name, arguments, {}, look);
    // Recorded only after it is written, because OwnFile takes the checksum of what the file holds
    // at that moment.
    if (result == 0) record.OwnFile(link);
    return result == 0 ? 0 : -1;
}

namespace {

// A submenu by the desktop menu rules: the folder's entries carry the
// category the ".menu" file gathers under "Kestrix", so they show there and
// nowhere else.
constexpr const char* kMenuCategory = "X-Ostrevin-Kestrix";

// The directory file named here has to be the one AddMenuFolder writes, since the submenu takes
// its shown name and icon from it. The category has to match the one AddSubmenu gives its
// shortcuts, or the submenu stays empty.
std::string MenuFile() {
    return std::string("<!DOCTYPE Menu PUBLIC \"-//freedesktop//DTD Menu 1.0//EN\"\n"
                       " \"http://www.freedesktop.org/standards/menu-spec/menu-1.0.dtd\">\n"
                       "<!-- ") + pf::kOwnMarker + " -->\n"
           "<Menu>\n"
           "  <Name>Applications</Name>\n"
           "  <Menu>\n"
           "    <Name>Kestrix</Name>\n"
           "    <Directory>ostrevin-kestrix.directory</Directory>\n"
           "    <Include>\n"
           "      <Category>" + kMenuCategory + "</Category>\n"
           "    </Include>\n"
           "  </Menu>\n"
           "</Menu>\n";
}

std::string DirectoryFile() {
    // The marker is written as a key of its own inside the entry, where the menu file carries it
    // in a comment.
    return std::string("[Desktop Entry]\n"
                       "Type=Directory\n"
                       "Name=Kestrix\n"
                       "Icon=") + pf::kIconName + "\n" + pf::kOwnMarker + "=true\n";
}

// Writes one of our files unless someone else's is there; recorded as ours.
bool WriteOwnFile(const std::string& path, const std::string& content, InstallRecord& record) {
    if (!pf::MayWriteOurs(path, record.Files())) return false;
    // Noted before MakeFolders runs; afterwards nothing would be missing and the new folders would
    // go unrecorded.
    record.NoteMissingFolders(fs::path(path).parent_path().string());
    if (pf::MakeFolders(fs::path(path).parent_path().string()) == pf::FolderResult::Failed) return false;
    // The content goes to a temporary name in the same folder and is then renamed, so a desktop
    // reading the menu finds the old file or the whole new one, not half of it.
    const std::string temp = path + ".kxnew";
    std::FILE* f = std::fopen(temp.c_str(), "w");
    if (!f) return false;
    const bool ok = std::fwrite(content.data(), 1, content.size(), f) == content.size();
    // Buffered data may reach the disk only at fclose, so a full disk can show up there even after
    // fwrite reported success. Either failure drops the temporary file and leaves an existing one
    // as it was.
    if (std::fclose(f) != 0 || !ok || std::rename(temp.c_str(), path.c_str()) != 0) {
        std::remove(temp.c_str());
        return false;
    }
    record.OwnFile(path);
    return true;
}

}  // namespace

// Makes the submenu's folder of shortcuts and the two files that describe it to the desktop.
// `folder` is set as soon as the length check passes, even if a later step fails. Returns 0 only
// when all three are in place, otherwise -1.
int AddMenuFolder(const std::string& parent, const std::string& name, InstallRecord& record, std::string& folder,
                  pf::Prompter& prompter) {
    if (parent.size() + name.size() > kPathMax) return -1;
    folder = pf::WithSlash(parent) + name + "/";
    record.NoteMissingFolders(folder);
    if (CreateFolderPath(folder, prompter) != 0) return -1;
    // Both files are tried even if the first fails, since the results are combined only
    // afterwards.
    const bool menu =
        WriteOwnFile(pf::DesktopConfigHome() + "menus/applications-merged/ostrevin-kestrix.menu", MenuFile(), record);
    const bool directory =
        WriteOwnFile(pf::DesktopDataHome() + "desktop-directories/ostrevin-kestrix.directory", DirectoryFile(), record);
    return menu && directory ? 0 : -1;
}

// Replaces a file of the same name in the target. The caller decides what -1 means:
// RunInstallation tries a second folder before it asks the user.
int CopyToFolder(const std::string& source_folder, const std::string& name, const std::string& target_folder) {
    std::error_code ec;
    fs::copy_file(pf::WithSlash(source_folder) + name, pf::WithSlash(target_folder) + name,
                  fs::copy_options::overwrite_existing, ec);
    return ec ? -1 : 0;
}

// Creates `subkey` below `path`, making the parts of `path` that do not exist. Returns 0, -103
// when a part of the path can be neither opened nor created, or -104 when the last key cannot be
// created.
int CreateKeyUnder(pf::Hive root, const std::string& path, const std::string& subkey, pf::RegKey& out) {
    pf::RegKey key = pf::RegKey::Root(root);
    size_t start = 0;
    while (start < path.size()) {
        size_t end = path.find('\\', start);
        if (end == std::string::npos) end = path.size();
        const std::string part = path.substr(start, end - start);
        pf::RegKey next;
        // Opening is tried first, so existing keys are walked through and only absent ones are
        // created.
        if (pf::RegOpenKey(key, part, next) != pf::kRegOk && pf::RegCreateKey(key, part, next) != pf::kRegOk)
            return -103;
        key = next;
        start = end + 1;
    }
    return pf::RegCreateKey(key, subkey, out) == pf::kRegOk ? 0 : -104;
}

// Lists the installation under the uninstall key with its name and command. The codes of
// CreateKeyUnder are passed on; -100 and -101 tell which of the two values could not be set.
int RegisterUninstall(const std::string& key_name, const std::string& display_name, const std::string& command,
                      InstallRecord& record, pf::RegKey* out) {
    pf::RegKey key;
    const int made = CreateKeyUnder(pf::Hive::LocalMachine, kUninstallKeyPath, key_name, key);
    if (made != 0) return made;
    // Recorded as soon as the key exists, before its values are set, so a key left half filled is
    // still removed.
    record.Line("HKLM:", std::string(kUninstallKeyPath) + "\\" + key_name);
    if (out) *out = key;
    if (pf::RegSetString(key, "DisplayName", display_name) != pf::kRegOk) return -100;
    if (pf::RegSetString(key, "UninstallString", command) != pf::kRegOk) return -101;
    return 0;
}

// Chooses the key under which an installation is listed. The same script keeps its old name, so
// installing again updates the entry instead of adding a second one; otherwise the first name not
// in use is taken.
std::string UninstallKeyName(const std::string& script_path) {
    pf::RegKey uninstall;
    std::vector<std::string> taken;
    if (pf::RegOpenKey(pf::RegKey::Root(pf::Hive::LocalMachine), kUninstallKeyPath, uninstall) == pf::kRegOk) {
        std::string name;
        for (uint32_t i = 0; pf::RegEnumKey(uninstall, i, name) == pf::kRegOk; ++i) {
            pf::RegKey k;
            std::string command;
            if (pf::RegOpenKey(uninstall, name, k) != pf::kRegOk) continue;
            pf::RegGetString(k, "UninstallString", command);
            const std::string script = ScriptOfCommand(command);
            if (script == script_path) return name;
            // A key whose script is gone names no installation any more.
            if (!script.empty() && Exists(script)) taken.push_back(name);
        }
    }
    std::string name = "Kestrix";
    // If "Kestrix" belongs to another installation whose script still exists, the result is
    // "Kestrix (2)", then "Kestrix (3)". A key whose script is gone is not in `taken`, so its name
    // is used again.
    for (int n = 2; std::find(taken.begin(), taken.end(), name) != taken.end(); ++n)
        name = "Kestrix (" + std::to_string(n) + ")";
    return name;
}

// ============================================================ what installations share

void AddCommandLink(const SharedEntries& e, InstallRecord& record) {
    // The latest installation takes the command over: symlink fails on an existing name, so an old
    // link is removed first. Something that is not a link stays, and then nothing is recorded.
    const std::string link = UserProgramFolder() + "kestrix";
    struct stat st;
    if (::lstat(link.c_str(), &st) == 0) {
        if (!S_ISLNK(st.st_mode)) return;
        ::unlink(link.c_str());
    }
    if (::symlink((e.folder + "kestrix").c_str(), link.c_str()) == 0) record.OwnFile(link);
}

std::vector<std::string> AddDesktopFiles(const SharedEntries& e, InstallRecord& record) {
    // The parents are noted while they may still be missing; folders made further down are
    // reported back in folders_made.
    for (const std::string& parent : {pf::DesktopDataHome(), pf::DesktopConfigHome()})
        record.NoteMissingFolders(parent);
    const pf::DesktopFiles files = pf::IntegrateWithDesktop(e.folder, record.Files());
    for (const std::string& f : files.folders_made) record.Folder(f);
    for (const std::string& f : files.ours) record.OwnFile(f);
    for (const pf::AddedLine& l : files.lines) record.AddedLine(l.file, l.line);
    // Files of these names that belong to others, for the caller to tell the user about.
    return files.left_alone;
}

// False means no shortcut was made. `why` is filled only when the desktop folder itself could not
// be made; in the other cases it stays as the caller passed it.
bool AddDesktopShortcut(const SharedEntries& e, InstallRecord& record, pf::Prompter& prompter, std::string& why) {
    std::string desktop;
    if (!ShellFolderPath("Desktop", desktop)) return false;
    record.NoteMissingFolders(desktop);
    std::string failed_at;
    if (pf::MakeFolders(desktop, &failed_at) == pf::FolderResult::Failed) {
        why = failed_at + ": " + Reason(errno);
        return false;
    }
    (void)prompter;
    return AddShortcut(e.folder, "pellam", "", "Kestrix", desktop, record,
                       {pf::kIconName, "Utility;Archiving;Compression;"}) == 0;
}

// Works like the desktop shortcut with the "Start Menu" folder, but gives no reason on failure.
bool AddStartMenuEntry(const SharedEntries& e, InstallRecord& record) {
    std::string start_menu;
    if (!ShellFolderPath("Start Menu", start_menu)) return false;
    record.NoteMissingFolders(start_menu);
    return AddShortcut(e.folder, "pellam", "", "Kestrix", start_menu, record,
                       {pf::kIconName, "Utility;Archiving;Compression;"}) == 0;
}

// Returns 0 when the submenu and its four entries are made, -1 when there is no submenu to put
// them in, and -2 when the submenu is there but at least one entry failed. RunInstallation asks a
// different question for each.
int AddSubmenu(const SharedEntries& e, InstallRecord& record, pf::Prompter& prompter, std::string& submenu) {
    std::string programs;
    if (!ShellFolderPath("Programs", programs)) return -1;
    record.NoteMissingFolders(programs);
    if (AddMenuFolder(programs, "Kestrix", record, submenu, prompter) != 0) return -1;
    const std::string category = std::string(kMenuCategory) + ";";
    // Splits the uninstaller's path for AddShortcut: "/opt/k/remove" gives "/opt/k/" and "remove".
    // Without a slash the folder is empty and the name is the whole text.
    const std::string uninstaller_folder = e.uninstaller.substr(0, e.uninstaller.find_last_of('/') + 1);
    const std::string uninstaller_name = e.uninstaller.substr(uninstaller_folder.size());
    // The results are 0 or -1 and are joined with "or", so one failing entry does not keep the
    // others from being tried.
    int failed = 0;
    failed |= AddShortcut(e.folder, "pellam", "", "Kestrix", submenu, record, {pf::kIconName, category, true});
    failed |= AddShortcut(e.folder, "ReadMe.txt", "", "ReadMe", submenu, record, {"text-x-generic", category, true});
    // The help index is a table for the program; the entry opens the pages it lists.
    failed |= AddShortcut(e.folder, "help/index.html", "", "Help", submenu, record, {"help-browser", category, true});
    // The script path is quoted, so a folder with blanks reaches the uninstaller as one argument
    // after "--".
    failed |= AddShortcut(uninstaller_folder, uninstaller_name, "-- " + pf::QuoteArgument(e.script_path), "Uninstall",
                          submenu, record, {pf::kIconName, category, true});
    return failed ? -2 : 0;
}

// Gives the shared entries to the first other installation whose script still exists, and stops
// there. The script at `removed_script` must still be readable when this runs, since the folders
// to take over are read from it; with no other installation nothing happens.
void HandOverSharedEntries(const std::string& removed_script) {
    pf::RegKey uninstall;
    if (pf::RegOpenKey(pf::RegKey::Root(pf::Hive::LocalMachine), kUninstallKeyPath, uninstall) != pf::kRegOk) return;
    std::string name;
    for (uint32_t i = 0; pf::RegEnumKey(uninstall, i, name) == pf::kRegOk; ++i) {
        pf::RegKey k;
        std::string command, desktop = "1", start_menu = "1";
        if (pf::RegOpenKey(uninstall, name, k) != pf::kRegOk) continue;
        pf::RegGetString(k, "UninstallString", command);
        const std::string script = ScriptOfCommand(command);
        // Passes over a command that names no script, the installation being removed, and keys
        // whose script is gone.
        if (script.empty() || script == removed_script || !Exists(script)) continue;
        pf::RegGetString(k, "Desktop", desktop);
        pf::RegGetString(k, "StartMenu", start_menu);
        const std::vector<std::string> argv = pf::SplitArguments(command);
        // The script lies in the installation folder, so its path up to the last slash is that
        // folder. argv is not empty here, as ScriptOfCommand found at least two arguments.
        SharedEntries e{script.substr(0, script.find_last_of('/') + 1), argv.front(), script, desktop == "1",
                        start_menu == "1"};

        // The remaining record is written afresh with the entries merged in.
        const std::vector<std::string> earlier = ReadRecordLines(script);
        // The old record stays in place until the new one is complete, so a failure on the way
        // leaves the remaining installation with the record it had.
        const std::string temp = script + ".kxnew";
        std::FILE* f = std::fopen(temp.c_str(), "w+");
        if (!f) return;
        InstallRecord record(f);
        // The earlier name is carried over here, because Merge leaves out the "Name:" line.
        record.Line("Name:", !earlier.empty() && earlier[0].rfind("Name:", 0) == 0 ? earlier[0].substr(5) : "Kestrix");
        // Has to come before the entries are added: they ask record.Files() which existing files
        // are ours to replace.
        record.Merge(earlier);
        // The shared folders the removed installation made, which the
        // entries now in them keep: they are this installation's to remove.
        const std::string removed_folder = removed_script.substr(0, removed_script.find_last_of('/') + 1);
        // With "/opt/a/" removed, "Dire:/opt/a/doc/" is passed over as part of that installation,
        // while "Dire:/home/u/.local/bin/" is taken if the folder still exists. Position 5 is the
        // first character after the tag.
        for (const std::string& l : ReadRecordLines(removed_script))
            if (l.rfind("Dire:", 0) == 0 && l.compare(5, removed_folder.size(), removed_folder) != 0 && Exists(l.substr(5)))
                record.Folder(l.substr(5));
        SilentPrompter silent;
        pf::ScopedPrompter quiet(silent);
        AddCommandLink(e, record);
        AddDesktopFiles(e, record);
        std::string unused;
        if (e.desktop) AddDesktopShortcut(e, record, silent, unused);
        if (e.start_menu) AddStartMenuEntry(e, record);
        AddSubmenu(e, record, silent, unused);
        // No new keys are passed; the ones this installation had come back from Merge and are
        // written after the folders.
        record.Finish({});
        // The new record replaces the old only when its last bytes were written as well.
        const bool ok = std::fclose(f) == 0;
        if (!ok || std::rename(temp.c_str(), script.c_str()) != 0) std::remove(temp.c_str());
        return;
    }
}

// Runs the whole installation and reports each failure to the user itself. An error before the
// record is open returns at once; from then on, a failed payload or a "No" to one of the questions
// goes through `failure`, which takes back what was recorded. The result is filled in as installed
// only at the very end.
InstallResult RunInstallation(const std::string& source_folder, const SetupOptions& options,
                              pf::Prompter& prompter, PayloadProgress& progress, const ProgramStarter& start) {
    InstallResult out;
    pf::SeedShellFolders();
    const std::string folder = pf::WithSlash(options.install_folder);
    // The script holds one path a line: a folder whose name breaks a line
    // could not be recorded, so it could not be removed again.
    if (folder.find_first_of("\r\n") != std::string::npos) {
        ShowError(prompter, "Error Creating Installation Directory!\n\nA folder whose name holds a line break cannot be "
                            "recorded for uninstallation; choose another folder.",
                  kSetupTitle);
        return out;
    }

    // The folders made on the way are recorded, so that uninstalling leaves
    // none behind (the installation folder's too); the ones made before the
    // script exists are noted first.
    const std::string bin = UserProgramFolder();
    std::string failed_at;
    const bool have_home = !Home().empty();
    // Taken before MakeFolders below, and kept aside because the record that will list these
    // folders is not open yet.
    const std::vector<std::string> missing = have_home ? MissingFolders(bin) : std::vector<std::string>{};
    if (!have_home || pf::MakeFolders(bin, &failed_at) == pf::FolderResult::Failed) {
        // Saved first, as building the message could change errno.
        const int error = errno;
        ShowError(prompter,
                  "Error Finding Windows Directory. The installationg cannot continue." +
                      (have_home ? "\n\n" + failed_at + ": " + Reason(error) : std::string("\n\nHOME is not set.")),
                  "Error Finding Windows Directory");
        return out;
    }
    const std::string script_path = folder + kScriptName;
    // An earlier installation of this folder: its record is merged into the new one.
    const std::vector<std::string> earlier = ReadRecordLines(script_path);
    const std::vector<std::string> missing_folder = MissingFolders(folder);
    if (CreateFolderPath(script_path, prompter) != 0) {
        ShowError(prompter, "Error Creating Installation Directory!", kSetupTitle);
        return out;
    }
    // Opened for reading as well as writing, because a rollback reads the entries back from this
    // same stream.
    std::FILE* script = std::fopen(script_path.c_str(), "w+");
    if (!script) {
        ShowError(prompter, "Error Installing Program Files!", kSetupTitle);
        return out;
    }
    InstallRecord record(script);
    // The rollback. The order matters: Finish writes the folders and keys that so far exist only
    // in memory, then the entries can be read back and removed. The script goes next, as it keeps
    // the installation folder from being empty, and the folders come last.
    auto failure = [&] {
        record.Finish(RegistryRows());
        ShowError(prompter,
                  "Error installing Kestrix. The installation is not complete. The installation program will try to "
                  "remove the partially installed files. Some files and directories may not be removed "
                  "automatically and you should remove them manually.",
                  "Installation Error");
        RemoveScriptEntries(script, kInstallationSet);
        std::fclose(script);
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        std::remove(script_path.c_str());
        pf::RefreshDesktopDatabases();
        record.RemoveEmptyFolders();
        return out;
    };
    // Stays the first line: HandOverSharedEntries looks for the name only there.
    record.Line("Name:", "Kestrix");
    record.Merge(earlier);
    for (const std::string& f : missing) record.Folder(f);
    for (const std::string& f : missing_folder) record.Folder(f);

    // ExtractPayload writes to the script itself and does not report folders, so those it made are
    // found by comparing the tree before and after.
    const std::vector<std::string> before = FoldersBelow(folder);
    const int extracted = ExtractPayload(source_folder, kPayloadName, folder, script, prompter, progress);
    for (const std::string& f : FoldersBelow(folder))
        if (!std::binary_search(before.begin(), before.end(), f)) record.Folder(f);
    // Checked only after the new folders are recorded, so a payload that stopped halfway has its
    // folders removed too.
    if (extracted != 0) return failure();

    // Each installation keeps its own uninstaller beside its record, so that
    // removing one installation never takes another's.
    std::string uninstaller_folder = folder;
    bool have_uninstaller = true;
    if (CopyToFolder(source_folder, kUninstallerName, folder) != 0) {
        uninstaller_folder = bin;
        if (CopyToFolder(source_folder, kUninstallerName, bin) != 0) {
            // Points back to the installation folder, so that the path in `shared` is formed the
            // same way when no uninstaller could be copied.
            uninstaller_folder = folder;
            have_uninstaller = false;
            if (!AskToContinue(prompter,
                               "Error implimenting uninstallation functions. The program can not be automatically "
                               "uninstalled.\nDo you want to continue?",
                               "Uninstall Setup Error"))
                return failure();
        }
    }
    const SharedEntries shared{folder, uninstaller_folder + kUninstallerName, script_path, options.desktop,
                               options.start_menu};
    // Here a program may remove its own file while it runs.
    if (have_uninstaller) {
        // In the installation's own folder the uninstaller is removed outright. In the shared
        // program folder it goes only while its content is unchanged, since another installation
        // may have put its own there.
        if (uninstaller_folder == folder) record.File(shared.uninstaller);
        else record.OwnFile(shared.uninstaller);
    }
    AddCommandLink(shared, record);
    // The launcher, file types and file-manager entries, now that the programs are in place.
    const std::vector<std::string> left_alone = AddDesktopFiles(shared, record);
    // Only a notice; the installation goes on without these entries.
    if (!left_alone.empty()) {
        std::string list;
        for (const std::string& f : left_alone) list += "\n" + f;
        prompter.Ask(pf::Prompt{"These files are not Kestrix's and were left as they are, so Kestrix's entries of "
                                "these names are missing:" + list,
                                kSetupTitle, pf::PromptButtons::Ok, pf::PromptIcon::Information});
    }
    // Quoted as the uninstaller's starters split it, so folders with blanks work.
    if (have_uninstaller) {
        out.uninstall_command = pf::QuoteArgument(shared.uninstaller) + " -- " + pf::QuoteArgument(script_path);
        pf::RegKey key;
        // HandOverSharedEntries later reads "Desktop" and "StartMenu" to learn which shortcuts
        // this installation wanted. If registering fails, the installation continues without these
        // values.
        if (RegisterUninstall(UninstallKeyName(script_path), "Kestrix", out.uninstall_command, record, &key) == 0) {
            pf::RegSetString(key, "InstallLocation", folder);
            pf::RegSetString(key, "Desktop", options.desktop ? "1" : "0");
            pf::RegSetString(key, "StartMenu", options.start_menu ? "1" : "0");
        }
    }

    std::string why;
    // The question comes up only when the shortcut was wanted and failed; "No" rolls the whole
    // installation back, "Yes" goes on without it.
    if (options.desktop && !AddDesktopShortcut(shared, record, prompter, why) &&
        !AskToContinue(prompter,
                       "Error creating program shortcut icon on the Desktop. Do you want to continue installation?" +
                           (why.empty() ? std::string() : "\n\n" + why),
                       "Unable to Create Shortcut"))
        return failure();
    if (options.start_menu && !AddStartMenuEntry(shared, record) &&
        !AskToContinue(prompter, "Error creating program entry under the Start Menu. Do you want to continue installation?",
                       "Unable to Create Start Menu Entry"))
        return failure();

    std::string submenu;
    const int menu = AddSubmenu(shared, record, prompter, submenu);
    if (menu == -1 &&
        !AskToContinue(prompter,
                       "Error creating \"Kestrix\" submenu under the Programs Menu. Do you want to continue "
                       "installation?",
                       "Unable to Create Shortcut"))
        return failure();
    if (menu == -2 &&
        !AskToContinue(prompter, "Error creating entries in \"Kestrix\" submenu. Do you want to continue installation?",
                       "Error Create Submenu Entries"))
        return failure();

    pf::RegKey unused;
    // The result is not looked at, so a failure here does not stop the installation.
    CreateKeyUnder(pf::Hive::LocalMachine, "Software\\microsoft\\windows\\CurrentVersion\\Explorer", "AlwaysUnloadDll",
                   unused);
    // Comes after the last step that can note a folder, because Finish writes them as one sorted
    // block. The rows are listed before the "-setup" run below writes the keys, so the record is
    // complete and closed by the time that program starts.
    record.Finish(RegistryRows());
    std::fclose(script);

    start({folder + "pellam", "-setup"});
    // The command link works only by its full path until the folder is on PATH, so the user is
    // told how to add it.
    if (!OnPath(bin))
        prompter.Ask(pf::Prompt{"Kestrix's command \"kestrix\" is in " + bin +
                                    ", which is not on your PATH. To use it from a terminal, add this line to "
                                    "~/.profile and log in again:\nexport PATH=\"$HOME/.local/bin:$PATH\"",
                                kSetupTitle, pf::PromptButtons::Ok, pf::PromptIcon::Information});
    out.installed = true;
    out.script_path = script_path;
    return out;
}

}  // namespace kx::setup
