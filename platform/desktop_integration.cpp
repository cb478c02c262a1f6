// The desktop files are generated from the program folder each time and
// compared with what is on disk; only differences are written (atomically,
// through a temporary file), and every path that comes into being is noted
// so an uninstaller can take back exactly those.
#include "platform/desktop_integration.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

#include "platform/desktop_entry.h"
#include "platform/process.h"

namespace kx::platform {

namespace fs = std::filesystem;

namespace {

// Only a base name: the ending is added where each file is written, ".desktop" or ".nemo_action"
// as the file manager wants it.
constexpr const char* kExtractLauncherBase = "ostrevin-kestrix-extract";
constexpr const char* kMenuText = "Open with Kestrix";
constexpr const char* kExtractText = "Extract Here";

// ============================================================ quoting

// For a POSIX shell: inside single quotes everything is literal but the quote.
std::string ShellQuote(const std::string& s) {
    // A quote in the text closes the string, adds an escaped quote and opens a new string, so it's
    // becomes 'it'\''s'.
    std::string out = "'";
    for (char c : s) {
        if (c == '\'') out += "'\\''";
        else out += c;
    }
    return out + "'";
}

bool HasControlCharacter(const std::string& s) {
    // Without the cast, bytes of UTF-8 letters would be negative where char is signed and would
    // count as control characters.
    return std::any_of(s.begin(), s.end(), [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7f; });
}

// ============================================================ the files

struct Programs {
    // Full paths of the two programs: the launcher starts `pellam`, the context menu entries start
    // `host`.
    std::string pellam, host;
};

std::string Launcher(const Programs& p) {
    // Exec is a command line, so the path is quoted as an argument there; TryExec is a plain path
    // and takes only the value escapes.
    return "[Desktop Entry]\n"
           "Type=Application\n"
           "Version=1.0\n"
           "Name=Kestrix\n"
           "GenericName=Archive Manager\n"
           "Comment=Open, extract and sign ZIP archives and encrypted files\n"
           "Exec=" + DesktopExecArgument(p.pellam) + " %f\n"
           "TryExec=" + EscapeDesktopValue(p.pellam) + "\n"
           "Icon=" + kIconName + "\n"
           "Terminal=false\n"
           "Categories=Utility;Archiving;Compression;\n"
           "MimeType=application/zip;" + kEncryptedMimeType + ";\n";
}

// Only the encrypted type is claimed as ours; ZIP archives keep the user's choice.
std::string DefaultApplications() {
    return std::string("[Default Applications]\n") + kEncryptedMimeType + "=" + kLauncherName + "\n";
}

// Both container kinds begin with one of two words (…72 or …73 57 5D 21)
// followed by the same second word.
std::string MimePackage() {
    // The mask drops the lowest bit of the first word, so the bytes 72 57 5D 21 and 73 57 5D 21
    // both match. The nested match must hold as well, which keeps files that share only the first
    // word from being taken for ours.
    return std::string(
               "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
               "<mime-info xmlns=\"http://www.freedesktop.org/standards/shared-mime-info\">\n"
               "  <mime-type type=\"") + kEncryptedMimeType + "\">\n"
           "    <comment>Kestrix encrypted file</comment>\n"
           "    <icon name=\"application-x-kestrix-encrypted\"/>\n"
           "    <magic priority=\"60\">\n"
           "      <match type=\"little32\" offset=\"0\" value=\"0x215D5772\" mask=\"0xFFFFFFFE\">\n"
           "        <match type=\"little32\" offset=\"4\" value=\"0x43C46FFF\"/>\n"
           "      </match>\n"
           "    </magic>\n"
           "    <glob pattern=\"*.kxe\"/>\n"
           "  </mime-type>\n"
           "</mime-info>\n";
}

// Only the program path is quoted. %f must stay outside the quotes, where the file manager
// replaces it with the one selected file.
std::string InvokeExec(const Programs& p) { return DesktopExecArgument(p.host) + " --invoke 0 %f"; }
std::string ExtractExec(const Programs& p) { return DesktopExecArgument(p.host) + " --extract-here %f"; }

std::string KdeServiceMenu(const Programs& p, bool extract) {
    // The name listed under Actions= must equal the one in the "[Desktop Action ...]" heading, or
    // the menu entry has nothing to run; both are built from this one value.
    const char* action = extract ? "ExtractHere" : "OpenWithKestrix";
    return std::string("[Desktop Entry]\n"
                       "Type=Service\n"
                       "X-KDE-ServiceTypes=KonqPopupMenu/Plugin\n"
                       "MimeType=") + (extract ? "application/zip;" : "all/allfiles;") + "\n"
           "X-KDE-MaxNumberOfUrls=1\n"
           "Actions=" + action + ";\n"
           "\n"
           "[Desktop Action " + action + "]\n"
           "Name=" + (extract ? kExtractText : kMenuText) + "\n"
           "Icon=" + kIconName + "\n"
           "Exec=" + (extract ? ExtractExec(p) : InvokeExec(p)) + "\n";
}

std::string NautilusScript(const Programs& p, bool extract) {
    // The path lands in a shell script here, so it takes shell quoting and not that of an Exec
    // line. The extract form runs the host once per selected file; the other form replaces the
    // shell with the host and hands on the arguments as they came.
    if (extract)
        return "#!/bin/sh\n"
               "# Kestrix: extracts each selected ZIP archive into a new folder beside it.\n"
               "for f in \"$@\"; do " + ShellQuote(p.host) + " --extract-here \"$f\"; done\n";
    return "#!/bin/sh\n"
           "# Kestrix: opens the selected file in Kestrix.\n"
           "exec " + ShellQuote(p.host) + " --invoke 0 \"$@\"\n";
}

std::string ThunarSendTo(const Programs& p, bool extract) {
    // The MimeType line limits "Extract Here" to ZIP archives; the other entry goes without one
    // because it is meant for files of any type.
    return std::string("[Desktop Entry]\n"
                       "Type=Application\n"
                       "Version=1.0\n"
                       "Name=") + (extract ? kExtractText : kMenuText) + "\n"
           "Icon=" + kIconName + "\n"
           "Exec=" + (extract ? ExtractExec(p) : InvokeExec(p)) + "\n" +
           (extract ? "MimeType=application/zip;\n" : "");
}

// Nemo splits its Exec line as a shell would, where single quotes are the
// one form without escapes.
std::string NemoAction(const Programs& p, bool extract) {
    // Shell quoting comes first and the value escapes second, because the reader of the file
    // undoes them in the opposite order. A backslash that ShellQuote puts in is therefore doubled
    // in the file.
    const std::string host = EscapeDesktopValue(ShellQuote(p.host));
    return std::string("[Nemo Action]\n"
                       "Active=true\n"
                       "Name=") + (extract ? kExtractText : kMenuText) + "\n"
           "Comment=" + (extract ? "Extract the archive into a new folder beside it" : "Open the file with Kestrix") +
           "\n"
           "Exec=" + host + (extract ? " --extract-here %F" : " --invoke 0 %F") + "\n"
           "Icon-Name=" + kIconName + "\n"
           "Selection=s\n"
           "Extensions=" + (extract ? "zip;" : "any;") + "\n"
           "Quote=double\n";
}

// ============================================================ writing only what changed

class Writer {
public:
    // Keeps a reference, so the caller's list must outlive the Writer. Paths are appended at the
    // moment they are made, which puts a folder before its contents.
    explicit Writer(std::vector<DesktopPath>& created) : created_(created) {}

    // Makes `folder` with its missing parents, noting each one made.
    bool Folder(const fs::path& folder) {
        std::error_code ec;
        if (fs::is_directory(folder, ec)) return true;
        // Climbs until it meets a folder that exists, then creates downwards on the way back. The
        // root is its own parent, so the comparison ends the climb there.
        if (folder.has_parent_path() && folder.parent_path() != folder && !Folder(folder.parent_path())) return false;
        if (!fs::create_directory(folder, ec) && !fs::is_directory(folder, ec)) return false;
        created_.push_back({folder.string(), true});
        return true;
    }

    // Writes `content` with `mode` unless the file already holds exactly
    // that; true when it wrote. `only_when_absent` leaves any existing file.
    bool File(const fs::path& path, const std::string& content, mode_t mode = 0644, bool only_when_absent = false) {
        struct stat st;
        // lstat looks at a symbolic link itself. A link in the file's place counts as existing but
        // not as a regular file, so it is left alone with `only_when_absent` and otherwise
        // replaced by the rename, without touching its target.
        const bool existed = ::lstat(path.c_str(), &st) == 0;
        if (existed && (only_when_absent || (S_ISREG(st.st_mode) && (st.st_mode & 07777) == mode &&
                                             ReadWhole(path) == content)))
            return false;
        if (!Folder(path.parent_path())) return false;
        // The temporary file lies in the same folder, so the rename stays within one file system
        // and swaps the content in one step. Until then the old file remains complete.
        const fs::path temp = path.string() + ".kxnew";
        {
            std::ofstream out(temp, std::ios::binary | std::ios::trunc);
            out << content;
            // Flushing brings out write errors such as a full disk while the old file is still in
            // place; the partial copy is then removed.
            if (!out.flush()) {
                std::error_code ec;
                fs::remove(temp, ec);
                return false;
            }
        }
        ::chmod(temp.c_str(), mode);
        // The mode was set before this rename, so a script does not show up under its final name
        // still lacking its execute bits.
        std::error_code ec;
        fs::rename(temp, path, ec);
        if (ec) {
            fs::remove(temp, ec);
            return false;
        }
        // A file that was replaced is not noted, since it was there before and an uninstaller must
        // not take it away.
        if (!existed) created_.push_back({path.string(), false});
        return true;
    }

    // Runs a database tool on `folder` and notes what it made that was not there.
    void Rebuild(const std::string& tool, const fs::path& folder) {
        const std::string program = FindProgram(tool);
        // A desktop without this tool is no error; the files stay written and only the database
        // step is skipped.
        if (program.empty()) return;
        // The tool does not say what it creates, so the tree is listed before and after the run
        // and the difference noted. Database files that were merely rewritten are in `before` and
        // stay out of the list.
        const std::set<std::string> before = Tree(folder);
        std::string output;
        RunAndCapture({program, folder.string()}, output);
        for (const std::string& p : Tree(folder))
            if (!before.count(p)) created_.push_back({p, fs::is_directory(p)});
    }

private:
    static std::string ReadWhole(const fs::path& path) {
        // A file that cannot be opened reads as empty, so it differs from any non-empty content
        // and gets written again.
        std::ifstream in(path, std::ios::binary);
        std::ostringstream s;
        s << in.rdbuf();
        return s.str();
    }
    // Every path below `folder`, sorted so that a folder comes before what it holds.
    static std::set<std::string> Tree(const fs::path& folder) {
        std::set<std::string> paths;
        std::error_code ec;
        // A missing folder or a read error ends the walk without throwing, and the paths found so
        // far are returned.
        for (fs::recursive_directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
            paths.insert(it->path().string());
        return paths;
    }

    std::vector<DesktopPath>& created_;
};

// The program's icons (icons/hicolor/SIZE/CONTEXT/NAME) in the user's theme folder.
bool CopyIcons(Writer& w, const fs::path& source, const fs::path& target) {
    bool wrote = false;
    std::error_code ec;
    std::vector<fs::path> files;
    for (fs::recursive_directory_iterator it(source, ec), end; !ec && it != end; it.increment(ec))
        if (it->is_regular_file(ec)) files.push_back(it->path());
    // The order of a directory walk is unspecified; sorting makes the files, and with them the
    // list of created paths, come in the same order each time.
    std::sort(files.begin(), files.end());
    for (const fs::path& f : files) {
        std::ifstream in(f, std::ios::binary);
        std::ostringstream bytes;
        bytes << in.rdbuf();
        // The path relative to `source` carries the theme layout over: source/48x48/apps/x.png
        // goes to target/48x48/apps/x.png. Unlike ||, the |= still calls File after an earlier
        // icon was written.
        wrote |= w.File(target / fs::relative(f, source), bytes.str());
    }
    return wrote;
}

}  // namespace

std::string DesktopExecArgument(const std::string& argument) {
    // The argument quoting must come before the value escapes, as a reader removes the escapes
    // first. A "$" becomes "\$" and then "\\$" in the file, and a "%" becomes "%%".
    return EscapeDesktopValue(QuoteExecArgument(argument));
}

std::string DesktopDataHome() {
    // A relative XDG_DATA_HOME is ignored and the default used, since it would point somewhere
    // else for each current folder.
    if (const char* x = std::getenv("XDG_DATA_HOME"); x && *x == '/') {
        const std::string dir = x;
        return dir.back() == '/' ? dir : dir + "/";
    }
    const char* home = std::getenv("HOME");
    return std::string(home && *home ? home : "") + "/.local/share/";
}

std::vector<DesktopPath> IntegrateWithDesktop(const std::string& program_dir) {
    std::vector<DesktopPath> created;
    // These checks come before the first write, so a refused path leaves the disk untouched and
    // returns an empty list. A relative path is refused too, because launchers are started from
    // other folders.
    if (program_dir.empty() || program_dir[0] != '/' || HasControlCharacter(program_dir)) return created;
    const std::string dir = program_dir.back() == '/' ? program_dir : program_dir + "/";
    const Programs p{dir + "pellam", dir + "kxshlext-host"};
    const fs::path data = DesktopDataHome();
    Writer w(created);

    const fs::path apps = data / "applications";
    bool apps_changed = w.File(apps / kLauncherName, Launcher(p));
    // The |= makes this call happen even when the launcher was just written, and both changes in
    // the folder then share one rebuild. An existing mimeapps.list is kept, as it holds the user's
    // own choices.
    apps_changed |= w.File(apps / "mimeapps.list", DefaultApplications(), 0644, true);
    if (apps_changed) w.Rebuild("update-desktop-database", apps);

    const fs::path mime = data / "mime";
    // The package goes into "packages", but the tool is given the folder above it, where it looks
    // for "packages" and puts its database.
    if (w.File(mime / "packages" / "ostrevin-kestrix.xml", MimePackage())) w.Rebuild("update-mime-database", mime);

    CopyIcons(w, dir + "icons/hicolor", data / "icons" / "hicolor");

    const std::string extract_base = kExtractLauncherBase;
    // From here on results are ignored: one file manager's folder that cannot be written does not
    // keep the others from their entries. Nautilus lists only executable scripts, and newer KDE
    // versions want the execute bit on a user's service menus, hence 0755 for these four.
    w.File(data / "kio/servicemenus" / kLauncherName, KdeServiceMenu(p, false), 0755);
    w.File(data / "kio/servicemenus" / (extract_base + ".desktop"), KdeServiceMenu(p, true), 0755);
    w.File(data / "nautilus/scripts" / kMenuText, NautilusScript(p, false), 0755);
    w.File(data / "nautilus/scripts" / kExtractText, NautilusScript(p, true), 0755);
    w.File(data / "Thunar/sendto" / kLauncherName, ThunarSendTo(p, false));
    w.File(data / "Thunar/sendto" / (extract_base + ".desktop"), ThunarSendTo(p, true));
    w.File(data / "nemo/actions/ostrevin-kestrix.nemo_action", NemoAction(p, false));
    w.File(data / "nemo/actions" / (extract_base + ".nemo_action"), NemoAction(p, true));
    return created;
}

}  // namespace kx::platform
