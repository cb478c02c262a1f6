/*
 * Installs the program for the current user and keeps a script of what was made, so that the same
 * list serves both rollback and later uninstalling. RunInstallation drives it all: it prepares the
 * folders, opens the script, unpacks the payload, then adds the uninstaller, links, shortcuts and
 * registry entries. Files and most keys are written to the script as they are made, while folders
 * are mostly gathered in MadeFolders and written after the files inside them. A step that fails
 * either ends the run through the rollback or asks whether to go on.
 */
#include "setup/installation.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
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
constexpr size_t kPathMax = 260;

// Gives an empty string when HOME is unset or empty; RunInstallation checks for that before it
// makes any folder.
std::string Home() {
    const char* home = std::getenv("HOME");
    return home && *home ? home : "";
}

void ShowError(pf::Prompter& prompter, const std::string& text, const std::string& title) {
    prompter.Ask(pf::Prompt{text, title, pf::PromptButtons::Ok, pf::PromptIcon::Error});
}

// Only Yes continues; any other answer counts as a refusal.
bool AskToContinue(pf::Prompter& prompter, const std::string& text, const std::string& title) {
    return prompter.Ask(pf::Prompt{text, title, pf::PromptButtons::YesNo, pf::PromptIcon::Error}) ==
           pf::PromptAnswer::Yes;
}

// Each line is flushed at once, so the entries so far reach the file even if the program ends
// early.
void Line(std::FILE* script, const std::string& tag, const std::string& argument) {
    std::fprintf(script, "%s%s\n", tag.c_str(), argument.c_str());
    std::fflush(script);
}

// The folders the installation made, written to the script as one block
// with the deepest first: removal takes only empty folders, in the order
// listed, so every folder must come after everything inside it.
class MadeFolders {
public:
    // Notes `folder` and every parent of it that does not exist yet.
    void NoteMissing(const std::string& folder) {
        std::error_code ec;
        // Climbs from the folder towards the root and stops at the first one that exists. It must
        // run before the folders are created, or it finds nothing to note. If only /home/u exists,
        // "/home/u/.local/bin/" notes /home/u/.local/bin and then /home/u/.local.
        for (fs::path p = fs::path(folder).lexically_normal(); !p.empty() && p != p.root_path(); p = p.parent_path()) {
            if (p.filename().empty()) continue;  // a trailing "/"
            if (fs::exists(p, ec)) break;
            folders_.push_back(p.string());
        }
    }
    void Note(const std::string& folder) { folders_.push_back(folder); }
    // Every folder below `root`, to compare before and after the payload.
    static std::vector<std::string> Below(const std::string& root) {
        std::vector<std::string> out;
        std::error_code ec;
        for (fs::recursive_directory_iterator it(root, ec), end; !ec && it != end; it.increment(ec))
            if (it->is_directory(ec) && !it->is_symlink(ec)) out.push_back(it->path().string());
        // Sorted because RunInstallation looks the folders up with a binary search. A root that
        // cannot be read gives an empty or partial list instead of an exception.
        std::sort(out.begin(), out.end());
        return out;
    }
    void Write(std::FILE* script) {
        // A folder's path is longer than that of any parent, so sorting by length puts "/a/b/c"
        // ahead of "/a/b". Equal lengths are ordered by text, which brings duplicates together for
        // the unique call that follows.
        std::sort(folders_.begin(), folders_.end(), [](const std::string& a, const std::string& b) {
            return a.size() != b.size() ? a.size() > b.size() : a < b;
        });
        folders_.erase(std::unique(folders_.begin(), folders_.end()), folders_.end());
        for (const std::string& f : folders_) Line(script, "Dire:", pf::WithSlash(f));
    }
    // After a rollback: the folders the script itself kept from being empty.
    void RemoveEmpty() const {
        // rmdir refuses a folder that still has something in it, so the user's own files stay.
        // Parents can go only after their subfolders, which relies on the order left by an earlier
        // call to Write.
        for (const std::string& f : folders_) ::rmdir(f.c_str());
    }

private:
    std::vector<std::string> folders_;
};

// `kestrix` beside the uninstaller: a link to the installed program. A file
// of that name that is not a link is the user's and stays.
void AddCommandLink(const std::string& bin_folder, const std::string& install_folder, std::FILE* script) {
    const std::string link = bin_folder + "kestrix";
    struct stat st;
    // lstat looks at the link itself, so a link whose target is gone is still found and replaced.
    if (::lstat(link.c_str(), &st) == 0) {
        if (!S_ISLNK(st.st_mode)) return;
        ::unlink(link.c_str());
    }
    // The link is recorded only when it was made here; otherwise uninstalling could remove
    // something else of that name.
    if (::symlink((install_folder + "kestrix").c_str(), link.c_str()) == 0) Line(script, "File:", link);
}

// The rows the main program's "-setup" run writes, listed for removal with
// every key's subkeys before the key itself.
void RecordRegistryRows(std::FILE* script) {
    // Nothing is created here; the rows are only listed. A key added to this list must come before
    // its parent.
    const std::string clsid = std::string("CLSID\\") + kClassId;
    Line(script, "HKCR:", "*\\shellex\\ContextMenuHandlers\\Kestrix");
    Line(script, "HKCR:", clsid + "\\InProcServer32");
    Line(script, "HKCR:", clsid);
    // The document types go too: nothing else here opens ".zip" or ".kxe" with them.
    for (const char* type : {"Pellam.Document", "Pellam.Document2"}) {
        const std::string t = type;
        for (const char* verb : {"open", "print", "printto"}) {
            Line(script, "HKCR:", t + "\\shell\\" + verb + "\\command");
            Line(script, "HKCR:", t + "\\shell\\" + verb);
        }
        Line(script, "HKCR:", t + "\\shell");
        Line(script, "HKCR:", t + "\\DefaultIcon");
        Line(script, "HKCR:", t);
    }
    Line(script, "HKCR:", ".zip");
    Line(script, "HKCR:", ".kxe");
    for (const char* key : {"Software\\Ostrevin\\Kestrix\\settings", "Software\\Ostrevin\\Kestrix\\Recent File List",
                            "Software\\Ostrevin\\Kestrix\\Trust", "Software\\Ostrevin\\Kestrix"})
        Line(script, "UKCU:", key);
}

// Expects the folder with its trailing slash and adds one to each entry before comparing. The
// comparison is purely textual, so the same folder reached through a symbolic link does not match.
// With "/usr/bin:/home/u/.local/bin" the first piece ends at 8 and the second starts at 9; the end
// of the string then stops the loop.
bool OnPath(const std::string& folder) {
    const char* path = std::getenv("PATH");
    std::string p = path ? path : "";
    size_t start = 0;
    while (start <= p.size()) {
        size_t end = p.find(':', start);
        if (end == std::string::npos) end = p.size();
        if (pf::WithSlash(p.substr(start, end - start)) == folder) return true;
        start = end + 1;
    }
    return false;
}

}  // namespace

std::string DefaultInstallFolder() { return Home() + "/.local/opt/kestrix/"; }
std::string UserProgramFolder() { return Home() + "/.local/bin/"; }

// The result ends in a slash, so a file name can be appended directly. When the absolute path
// cannot be found or has 500 bytes or more, the path is used as given, and a bare program name
// then yields "./".
std::string SourceFolder(const std::string& program_path) {
    std::error_code ec;
    std::string full = fs::absolute(program_path, ec).string();
    if (ec || full.size() >= 500) full = program_path;
    const size_t slash = full.find_last_of('/');
    return slash == std::string::npos ? "./" : full.substr(0, slash + 1);
}

std::string InstallFolderFromText(const std::string& text) {
    std::string folder = text;
    // Only "~" alone or before a slash stands for the home folder: "~/apps" becomes
    // "/home/u/apps". Text such as "~name/apps" is treated as a relative path and made absolute
    // below.
    if (folder == "~" || folder.rfind("~/", 0) == 0) folder = Home() + folder.substr(1);
    if (!folder.empty() && folder[0] != '/') folder = fs::absolute(folder).string();
    return pf::WithSlash(folder);
}

// Walks down the key one component at a time, opening but never creating, so a missing key simply
// gives false. A value that is not a plain string is refused too, and out changes only on success.
bool ShellFolderPath(const std::string& name, std::string& out) {
    pf::RegKey key = pf::RegKey::Root(pf::Hive::CurrentUser);
    std::string rest = pf::kShellFoldersKey;
    while (!rest.empty()) {
        const size_t cut = rest.find('\\');
        const std::string part = rest.substr(0, cut);
        // Drops the component just taken: "A\B\C" leaves "B\C", and the last component leaves an
        // empty string, which ends the loop.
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

int AddShortcut(const std::string& target_folder, const std::string& target_file, const std::string& arguments,
                const std::string& name, const std::string& link_folder, std::FILE* script) {
    const std::string link = pf::WithSlash(link_folder) + name + ".lnk";
    const int result = pf::CreateShortcut(pf::WithSlash(target_folder) + target_file, link, name, arguments);
    // Records the name the launcher really has on disk, ending in ".desktop" rather than ".lnk".
    // The line is written whatever the result, so an entry in the script does not prove that the
    // shortcut was made.
    Line(script, "File:", pf::ShortcutFilePath(link));
    return result == 0 ? 0 : -1;
}

// The folder argument is filled in before the folder is created, so callers must go by the return
// value and not by whether it is set. Paths over the length limit are refused before anything
// changes.
int AddMenuFolder(const std::string& parent, const std::string& name, std::FILE* script, std::string& folder,
                  pf::Prompter& prompter) {
    if (parent.size() + name.size() > kPathMax) return -1;
    folder = pf::WithSlash(parent) + name + "/";
    if (CreateFolderPath(folder, prompter) != 0) return -1;
    Line(script, "Dire:", folder);
    return 0;
}

int CopyToFolder(const std::string& source_folder, const std::string& name, const std::string& target_folder) {
    std::error_code ec;
    // An existing file is overwritten, so installing again replaces the older copy. Errors come
    // back through ec as -1 instead of being thrown.
    fs::copy_file(pf::WithSlash(source_folder) + name, pf::WithSlash(target_folder) + name,
                  fs::copy_options::overwrite_existing, ec);
    return ec ? -1 : 0;
}

// Makes each missing key along the path and then the subkey itself. The result tells where it
// stopped: -103 for a key on the path, -104 for the final one. Keys made before a failure are left
// in place.
int CreateKeyUnder(pf::Hive root, const std::string& path, const std::string& subkey, pf::RegKey& out) {
    pf::RegKey key = pf::RegKey::Root(root);
    size_t start = 0;
    while (start < path.size()) {
        size_t end = path.find('\\', start);
        if (end == std::string::npos) end = path.size();
        const std::string part = path.substr(start, end - start);
        pf::RegKey next;
        // Opening is tried first, so creation is needed only for parts that cannot be opened.
        if (pf::RegOpenKey(key, part, next) != pf::kRegOk && pf::RegCreateKey(key, part, next) != pf::kRegOk)
            return -103;
        key = next;
        start = end + 1;
    }
    return pf::RegCreateKey(key, subkey, out) == pf::kRegOk ? 0 : -104;
}

int RegisterUninstall(const std::string& key_name, const std::string& display_name, const std::string& command,
                      std::FILE* script) {
    pf::RegKey key;
    const int made = CreateKeyUnder(pf::Hive::LocalMachine, kUninstallKeyPath, key_name, key);
    if (made != 0) return made;
    // The key is recorded before its values are set, so it is listed for removal even if one of
    // them fails with -100 or -101. A failure to make the key itself returns earlier and records
    // nothing.
    Line(script, "HKLM:", std::string(kUninstallKeyPath) + "\\" + key_name);
    if (pf::RegSetString(key, "DisplayName", display_name) != pf::kRegOk) return -100;
    if (pf::RegSetString(key, "UninstallString", command) != pf::kRegOk) return -101;
    return 0;
}

// Steps run in an order the rollback depends on: nothing needs undoing through the script until it
// is open, and after that each refusal leaves through the failure lambda. The installed flag is
// set only at the very end, so callers should test it rather than whether other fields are filled.
InstallResult RunInstallation(const std::string& source_folder, const SetupOptions& options,
                              pf::Prompter& prompter, PayloadProgress& progress, const ProgramStarter& start) {
    InstallResult out;
    // The shortcut steps below read their folders from the registry, so the missing values have to
    // be written first.
    pf::SeedShellFolders();
    const std::string folder = pf::WithSlash(options.install_folder);

    // Every folder made on the way is noted, so that uninstalling leaves
    // none behind (the installation folder and the uninstaller's too).
    MadeFolders made;
    const std::string bin = UserProgramFolder();
    made.NoteMissing(bin);
    // The home folder is tested first: without it the program folder would be "/.local/bin/",
    // directly under the root.
    if (Home().empty() || pf::MakeFolders(bin) == pf::FolderResult::Failed) {
        ShowError(prompter, "Error Finding Windows Directory. The installationg cannot continue.",
                  "Error Finding Windows Directory");
        return out;
    }
    const std::string script_path = folder + kScriptName;
    made.NoteMissing(folder);
    if (CreateFolderPath(script_path, prompter) != 0) {
        ShowError(prompter, "Error Creating Installation Directory!", kSetupTitle);
        return out;
    }
    // Opened for reading as well as writing, because the rollback hands this same stream to
    // RemoveScriptEntries.
    std::FILE* script = std::fopen(script_path.c_str(), "w+");
    if (!script) {
        ShowError(prompter, "Error Installing Program Files!", kSetupTitle);
        return out;
    }
    // Undoes a partial installation, and its order matters. The folders are added to the script
    // before its entries are removed, the script is deleted once it is closed, and only then can
    // the folder that held it be empty enough for RemoveEmpty. It closes the script, so it may run
    // once and nothing may write to the script afterwards.
    auto failure = [&] {
        made.Write(script);
        ShowError(prompter,
                  "Error installing Kestrix. The installation is not complete. The installation program will try to "
                  "remove the partially installed files. Some files and directories may not be removed "
                  "automatically and you should remove them manually.",
                  "Installation Error");
        RemoveScriptEntries(script, kInstallationSet);
        std::fclose(script);
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        std::remove(script_path.c_str());
        made.RemoveEmpty();
        return out;
    };
    Line(script, "Name:", "Kestrix");

    // Folders present before unpacking are remembered, so that those of an earlier installation or
    // of the user are not noted as made by this run.
    const std::vector<std::string> before = MadeFolders::Below(folder);
    const int extracted = ExtractPayload(source_folder, kPayloadName, folder, script, prompter, progress);
    // The comparison comes before the result is checked, so folders left by a payload that failed
    // halfway are noted for the rollback as well.
    for (const std::string& f : MadeFolders::Below(folder))
        if (!std::binary_search(before.begin(), before.end(), f)) made.Note(f);
    if (extracted != 0) return failure();
    // The launcher, file types and file-manager entries, now that the programs are in place.
    for (const pf::DesktopPath& p : pf::IntegrateWithDesktop(folder)) {
        // Files are recorded at once, but folders go through MadeFolders so that they end up
        // behind their contents.
        if (p.folder) made.Note(p.path);
        else Line(script, "File:", p.path);
    }

    std::string uninstaller_folder = bin;
    bool have_uninstaller = true;
    // The uninstaller goes into the user's program folder, or into the installation folder if that
    // copy fails. Only when both copies fail is the user asked whether to go on without it.
    if (CopyToFolder(source_folder, kUninstallerName, bin) != 0) {
        uninstaller_folder = folder;
        if (CopyToFolder(source_folder, kUninstallerName, folder) != 0) {
            uninstaller_folder = bin;
            have_uninstaller = false;
            if (!AskToContinue(prompter,
                               "Error implimenting uninstallation functions. The program can not be automatically "
                               "uninstalled.\nDo you want to continue?",
                               "Uninstall Setup Error"))
                return failure();
        }
    }
    // The uninstaller goes with the rest: here a program may remove its own file while it runs.
    if (have_uninstaller) Line(script, "File:", uninstaller_folder + kUninstallerName);
    AddCommandLink(bin, folder, script);
    // Quoted as the uninstaller's starters split it, so folders with blanks work.
    if (have_uninstaller) {
        // Filled in before the shortcut steps, so a result returned after a later rollback can
        // still carry this command. A failed registration does not stop the installation.
        out.uninstall_command =
            pf::QuoteArgument(uninstaller_folder + kUninstallerName) + " " + pf::QuoteArgument(script_path);
        RegisterUninstall("Kestrix", "Kestrix", out.uninstall_command, script);
    }

    std::string shell_folder;
    // Evaluated left to right: the folder is looked up, the shortcut is made if that worked, and
    // the question appears only if either failed. The installation is rolled back only when the
    // user declines. The Start Menu step below works the same way.
    if (options.desktop &&
        !(ShellFolderPath("Desktop", shell_folder) && AddShortcut(folder, "pellam", "", "Kestrix", shell_folder, script) == 0) &&
        !AskToContinue(prompter, "Error creating program shortcut icon on the Desktop. Do you want to continue installation?",
                       "Unable to Create Shortcut"))
        return failure();
    if (options.start_menu &&
        !(ShellFolderPath("Start Menu", shell_folder) &&
          AddShortcut(folder, "pellam", "", "Kestrix", shell_folder, script) == 0) &&
        !AskToContinue(prompter, "Error creating program entry under the Start Menu. Do you want to continue installation?",
                       "Unable to Create Start Menu Entry"))
        return failure();

    std::string submenu;
    // Must come before AddMenuFolder creates the folder. That call lists the folder ahead of the
    // shortcuts put into it; a folder noted here is listed again by the final Write, after those
    // files, when it can be empty.
    if (ShellFolderPath("Programs", shell_folder)) made.NoteMissing(shell_folder + "Kestrix/");
    if (!(ShellFolderPath("Programs", shell_folder) &&
          AddMenuFolder(shell_folder, "Kestrix", script, submenu, prompter) == 0)) {
        if (!AskToContinue(prompter,
                           "Error creating \"Kestrix\" submenu under the Programs Menu. Do you want to continue "
                           "installation?",
                           "Unable to Create Shortcut"))
            return failure();
    } else {
        int failed = 0;
        // The results are combined with a bitwise or, so all four shortcuts are attempted even if
        // one fails. Each result is 0 or -1, so any failure leaves a nonzero value and leads to a
        // single question.
        failed |= AddShortcut(folder, "pellam", "", "Kestrix", submenu, script);
        failed |= AddShortcut(folder, "ReadMe.txt", "", "ReadMe", submenu, script);
        // The help index is a table for the program; the entry opens the pages it lists.
        failed |= AddShortcut(folder, "help/index.html", "", "Help", submenu, script);
        // The script path is quoted because CreateShortcut splits the argument string again; a
        // folder with a blank in its name would otherwise become two arguments.
        failed |= AddShortcut(uninstaller_folder, kUninstallerName, pf::QuoteArgument(script_path), "Uninstall",
                              submenu, script);
        if (failed != 0 &&
            !AskToContinue(prompter, "Error creating entries in \"Kestrix\" submenu. Do you want to continue installation?",
                           "Error Create Submenu Entries"))
            return failure();
    }

    // The result is not checked, so failing to make this key neither stops the installation nor
    // shows a message.
    pf::RegKey unused;
    CreateKeyUnder(pf::Hive::LocalMachine, "Software\\microsoft\\windows\\CurrentVersion\\Explorer", "AlwaysUnloadDll",
                   unused);
    // Folders are written once the last file has been recorded, since removal follows the order of
    // the script. No step after this may use the failure lambda, because it would write the
    // folders again and use a stream that is closed below.
    made.Write(script);
    // Listed only now because the "-setup" run that writes these rows starts further down, after
    // the last point where a rollback can happen.
    RecordRegistryRows(script);
    // Closed before the program starts, so the script is complete on disk by then.
    std::fclose(script);

    start({folder + "pellam", "-setup"});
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
