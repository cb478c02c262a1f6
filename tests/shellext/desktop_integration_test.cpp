// The freedesktop files as the desktops read them: validated by
// desktop-file-validate, answered by the MIME database through gio, and
// every menu entry run the way its file manager runs it, down to the main
// program receiving the file. The program folder's name holds a blank,
// quotes and "$" so that every quoting rule is exercised.
#include "platform/desktop_integration.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <map>
#include <optional>
#include <set>

#include "program_folder.h"

namespace kx::test {
namespace {

namespace fs = std::filesystem;
namespace pf = kx::platform;

class DesktopIntegration : public ::testing::Test {
protected:
    void SetUp() override {
        for (const char* name : {"XDG_DATA_HOME", "HOME"}) {
            const char* v = std::getenv(name);
            saved_[name] = v ? std::optional<std::string>(v) : std::nullopt;
        }
        setenv("HOME", (dir_ / "home").c_str(), 1);
        setenv("XDG_DATA_HOME", data_.c_str(), 1);
        MakeProgramFolder(prog_, {.icons = true, .kestrix = true});
    }
    // An empty home again.
    void Fresh() { fs::remove_all(dir_ / "home"); }
    void TearDown() override {
        for (auto& [name, v] : saved_) {
            if (v) setenv(name.c_str(), v->c_str(), 1);
            else unsetenv(name.c_str());
        }
    }
    pf::DesktopFiles Integrate(const fs::path& prog) { return pf::IntegrateWithDesktop(prog.string() + "/"); }

    // Every path under home with its kind, size, mode and time: what "changed on disk" means.
    std::map<std::string, std::string> Snapshot() const {
        std::map<std::string, std::string> out;
        for (const auto& e : fs::recursive_directory_iterator(dir_ / "home")) {
            // lstat describes a link itself and not its target. The time includes nanoseconds, so
            // a file rewritten with the same bytes shows up as changed too.
            struct stat st;
            lstat(e.path().c_str(), &st);
            out[e.path().string()] = std::to_string(st.st_mode) + " " + std::to_string(st.st_size) + " " +
                                     std::to_string(st.st_mtim.tv_sec) + "." + std::to_string(st.st_mtim.tv_nsec);
        }
        return out;
    }
    // The environment a desktop session would give the file managers.
    std::vector<std::string> Session() const {
        // The empty display variables keep started programs away from the real screen. /usr/share
        // stays visible so that the system's own MIME types and applications are found beside
        // those under data_.
        return {"XDG_DATA_HOME=" + data_.string(), "XDG_CONFIG_HOME=" + (dir_ / "home/config").string(),
                "XDG_DATA_DIRS=/usr/share", "HOME=" + (dir_ / "home").string(), "DISPLAY=", "WAYLAND_DISPLAY="};
    }
    // The Exec value of `key` in `group` of a key file, string escapes undone.
    static std::string KeyValue(const fs::path& file, const std::string& group, const std::string& key) {
        // RawConfigParser leaves "%" alone, which field codes such as %f need, and optionxform =
        // str keeps the case of the keys, which would otherwise be lowered. The backslashes pass
        // through C++ and then Python, so the last line turns two backslashes in the file into
        // one.
        CommandResult r = RunPython("import configparser,sys\n"
                                    "c = configparser.RawConfigParser(strict=False); c.optionxform = str\n"
                                    "c.read(sys.argv[1])\n"
                                    "sys.stdout.write(c[sys.argv[2]][sys.argv[3]].replace('\\\\\\\\', '\\\\'))\n",
                                    {file.string(), group, key});
        EXPECT_EQ(r.exit_code, 0) << r.output;
        return r.output;
    }

    TempDir dir_;
    // Uses dir_, so it must stay declared after it.
    fs::path data_ = dir_ / "home/data";
    // ("%" is left out: GIO's list of applications takes "%%" in a program
    // path literally and would pass over the launcher.)
    fs::path prog_ = dir_ / "it's \"Kes trix\" $HOME";
    std::map<std::string, std::optional<std::string>> saved_;
};

TEST_F(DesktopIntegration, ListsWhatIsOursAndASecondRunChangesNothing) {
    const pf::DesktopFiles files = Integrate(prog_);
    std::set<std::string> listed;
    for (const std::string& f : files.folders_made) {
        EXPECT_TRUE(fs::is_directory(f)) << f;
        const std::string parent = fs::path(f).parent_path().string();
        EXPECT_TRUE(listed.count(parent) || parent == dir_.path().string()) << f << " listed before its folder";
        EXPECT_TRUE(listed.insert(f).second) << f << " listed twice";
    }
    for (const std::string& f : files.ours) EXPECT_TRUE(listed.insert(f).second) << f << " listed twice";
    // Everything on disk is ours but the databases, which belong to their tools.
    std::set<std::string> on_disk = {(dir_ / "home").string()};
    for (const auto& e : fs::recursive_directory_iterator(dir_ / "home")) {
        const std::string rel = fs::relative(e.path(), data_).string();
        if (rel == "applications/mimeinfo.cache" || (rel.rfind("mime/", 0) == 0 && rel.rfind("mime/packages", 0) != 0))
            continue;
        on_disk.insert(e.path().string());
    }
    EXPECT_EQ(listed, on_disk);
    EXPECT_TRUE(fs::exists(data_ / "mime/mime.cache"));
    ASSERT_EQ(files.lines.size(), 1u);
    EXPECT_EQ(files.lines[0].file, (data_ / "applications/mimeapps.list").string());
    EXPECT_EQ(files.lines[0].line, "application/x-kestrix-encrypted=ostrevin-kestrix.desktop;");
    EXPECT_TRUE(files.left_alone.empty());

    for (const char* f : {"applications/ostrevin-kestrix.desktop", "applications/mimeapps.list",
                          "mime/packages/ostrevin-kestrix.xml", "icons/hicolor/scalable/apps/ostrevin-kestrix.svg",
                          "icons/hicolor/48x48/apps/ostrevin-kestrix.png",
                          "icons/hicolor/256x256/mimetypes/application-x-kestrix-encrypted.png",
                          "Thunar/sendto/ostrevin-kestrix.desktop", "nemo/actions/ostrevin-kestrix.nemo_action"})
        EXPECT_TRUE(listed.count((data_ / f).string())) << f;
    for (const char* f : {"kio/servicemenus/ostrevin-kestrix.desktop",
                          "kio/servicemenus/ostrevin-kestrix-extract.desktop", "nautilus/scripts/Open with Kestrix",
                          "nautilus/scripts/Extract Here"})
        EXPECT_EQ(fs::status(data_ / f).permissions() & fs::perms::owner_exec, fs::perms::owner_exec) << f;

    const auto before = Snapshot();
    const pf::DesktopFiles again = Integrate(prog_);
    EXPECT_TRUE(again.folders_made.empty());
    std::set<std::string> ours_again(again.ours.begin(), again.ours.end());
    ours_again.insert((data_ / "applications/mimeapps.list").string());  // ours as a whole only when made
    EXPECT_EQ(ours_again, std::set<std::string>(files.ours.begin(), files.ours.end()))
        << "a second run still knows every file as ours";
    EXPECT_EQ(again.lines.size(), 1u);
    EXPECT_EQ(Snapshot(), before);
}

TEST_F(DesktopIntegration, OtherPeoplesFilesAndChoicesStay) {
    // The user's own "Extract Here" script, their choice for encrypted
    // files, and a mimeapps.list with other programs' lines.
    fs::create_directories(data_ / "nautilus/scripts");
    fs::create_directories(data_ / "applications");
    WriteFileBytes(data_ / "nautilus/scripts/Extract Here", "#!/bin/sh\necho mine\n");
    WriteFileBytes(data_ / "applications/mimeapps.list",
                   "[Added Associations]\ntext/plain=mine.desktop;\n\n[Default Applications]\ntext/plain=mine.desktop\n");
    pf::DesktopFiles files = Integrate(prog_);
    EXPECT_EQ(files.left_alone, std::vector<std::string>{(data_ / "nautilus/scripts/Extract Here").string()});
    EXPECT_EQ(ReadFileBytes(data_ / "nautilus/scripts/Extract Here"), "#!/bin/sh\necho mine\n");
    EXPECT_EQ(ReadFileBytes(data_ / "applications/mimeapps.list"),
              "[Added Associations]\ntext/plain=mine.desktop;\n\n[Default Applications]\n"
              "application/x-kestrix-encrypted=ostrevin-kestrix.desktop;\ntext/plain=mine.desktop\n");
    for (const std::string& f : files.ours)
        EXPECT_NE(f, (data_ / "applications/mimeapps.list").string()) << "the file is shared, only the line is ours";

    // Known as ours from an earlier record: replaced even without the marker.
    files = pf::IntegrateWithDesktop(prog_.string() + "/", {(data_ / "nautilus/scripts/Extract Here").string()});
    EXPECT_TRUE(files.left_alone.empty());
    EXPECT_NE(ReadFileBytes(data_ / "nautilus/scripts/Extract Here").find(pf::kOwnMarker), std::string::npos);

    // A default another program set for our type is the user's choice.
    Fresh();
    fs::create_directories(data_ / "applications");
    WriteFileBytes(data_ / "applications/mimeapps.list",
                   "[Default Applications]\napplication/x-kestrix-encrypted=other.desktop\n");
    files = Integrate(prog_);
    EXPECT_TRUE(files.lines.empty());
    EXPECT_EQ(ReadFileBytes(data_ / "applications/mimeapps.list"),
              "[Default Applications]\napplication/x-kestrix-encrypted=other.desktop\n");
}

TEST_F(DesktopIntegration, LaunchersValidate) {
    Integrate(prog_);
    for (const char* f : {"applications/ostrevin-kestrix.desktop", "Thunar/sendto/ostrevin-kestrix.desktop",
                          "Thunar/sendto/ostrevin-kestrix-extract.desktop"}) {
        CommandResult r = RunCommand({"desktop-file-validate", (data_ / f).string()});
        EXPECT_EQ(r.exit_code, 0) << f << "\n" << r.output;
        // The validator can print warnings and still exit with 0, so its output has to be empty as
        // well.
        EXPECT_EQ(r.output, "") << f;
    }
    const fs::path launcher = data_ / "applications/ostrevin-kestrix.desktop";
    EXPECT_EQ(KeyValue(launcher, "Desktop Entry", "MimeType"), "application/zip;application/x-kestrix-encrypted;");
    // TryExec holds a plain path, so the quotes, blank and "$" of the folder name appear without
    // the quoting that Exec needs.
    EXPECT_EQ(KeyValue(launcher, "Desktop Entry", "TryExec"), (prog_ / "pellam").string());
}

TEST_F(DesktopIntegration, MimeDatabaseKnowsEncryptedFilesAndOffersKestrixForZip) {
    Integrate(prog_);
    // The contents differ from the two files below, so here the extension has to decide.
    WriteFileBytes(dir_ / "x.kxe", std::string("\x01\x02\x03\x04\x05\x06\x07\x08", 8));
    // Without an extension only the leading bytes can give the type. The two files differ in their
    // first byte, 72 against 73, and in length, 208 against 32 bytes, and both must be recognised.
    WriteFileBytes(dir_ / "no-extension", std::string("\x72\x57\x5D\x21\xFF\x6F\xC4\x43", 8) + std::string(200, 'c'));
    WriteFileBytes(dir_ / "other", std::string("\x73\x57\x5D\x21\xFF\x6F\xC4\x43", 8) + std::string(24, 'c'));
    for (const char* f : {"x.kxe", "no-extension", "other"}) {
        CommandResult r =
            RunCommand({"gio", "info", "-a", "standard::content-type", (dir_ / f).string()}, "", Session());
        EXPECT_NE(r.output.find("standard::content-type: application/x-kestrix-encrypted"), std::string::npos)
            << f << "\n" << r.output;
    }
    // Kestrix must be the default for its own type, while for ZIP below it only has to be
    // registered.
    CommandResult r = RunCommand({"gio", "mime", "application/x-kestrix-encrypted"}, "", Session());
    EXPECT_NE(r.output.find("Default application for “application/x-kestrix-encrypted”: ostrevin-kestrix.desktop"),
              std::string::npos)
        << r.output;
    r = RunCommand({"gio", "mime", "application/zip"}, "", Session());
    // The name follows the heading directly, so this also requires it to be the first application
    // listed.
    EXPECT_NE(r.output.find("Registered applications:\n\tostrevin-kestrix.desktop"), std::string::npos) << r.output;
    const std::string defaults = ReadFileBytes(data_ / "applications/mimeapps.list");
    EXPECT_EQ(defaults.find("application/zip"), std::string::npos) << "ZIP archives keep the user's choice";
}

TEST_F(DesktopIntegration, EveryEntryHandsTheFileToKestrix) {
    Integrate(prog_);
    // Quotes, "$", a leading "-", a byte that is no UTF-8.
    for (const std::string name : {"a 'b' \"c\" $d.txt", "-dash.zip", "caf\xe9.zip"}) {
        SCOPED_TRACE(name);
        const std::string file = (dir_ / name).string();
        WriteFileBytes(file, "x");
        auto expect_opened = [&](const std::string& how, const CommandResult& r) {
            EXPECT_EQ(r.exit_code, 0) << how << "\n" << r.output;
            EXPECT_EQ(StartedWith(prog_), "--\n" + file + "\n") << how;
        };
        // GNOME's and Xfce's launchers: GIO runs the Exec lines.
        for (const char* entry : {"applications/ostrevin-kestrix.desktop", "Thunar/sendto/ostrevin-kestrix.desktop"})
            expect_opened(entry, RunCommand({"gio", "launch", (data_ / entry).string(), file}, "", Session()));
        // KDE: the service menu action's Exec line, which follows the same rules.
        const std::string kde = ReadFileBytes(data_ / "kio/servicemenus/ostrevin-kestrix.desktop");
        const std::string kde_exec = kde.substr(kde.rfind("\nExec=") + 1);
        EXPECT_NE(kde_exec.find(" --invoke 0 -- %f\n"), std::string::npos) << kde_exec;
        WriteFileBytes(dir_ / "kde-action.desktop", "[Desktop Entry]\nType=Application\nName=t\n" + kde_exec);
        expect_opened("KDE service menu",
                      RunCommand({"gio", "launch", (dir_ / "kde-action.desktop").string(), file}, "", Session()));
        // Nautilus runs the script with the selection as its arguments.
        expect_opened("Nautilus script",
                      RunCommand({(data_ / "nautilus/scripts/Open with Kestrix").string(), file}, "", Session()));
        // Nemo puts each URI in double quotes in place of %U, escaping
        // nothing, and splits the line as a shell would.
        const std::string nemo_exec =
            KeyValue(data_ / "nemo/actions/ostrevin-kestrix.nemo_action", "Nemo Action", "Exec");
        CommandResult r = RunPython("import shlex,subprocess,sys,urllib.parse,os\n"
                                    "uri = 'file://' + urllib.parse.quote(os.fsencode(sys.argv[2]))\n"
                                    "line = sys.argv[1].replace('%U', '\"' + uri + '\"')\n"
                                    "sys.exit(subprocess.call(shlex.split(line)))\n",
                                    {nemo_exec, file});
        expect_opened("Nemo action", r);
    }
}

// The desktop's own openers, by the default for encrypted files: xdg-open
// in its generic mode (a session with only a window manager, which reads
// the Exec line itself) and GIO.
TEST_F(DesktopIntegration, XdgOpenAndGioOpenStartKestrix) {
    const fs::path prog = dir_ / "plain/kestrix";
    MakeProgramFolder(prog, {.icons = true});
    Integrate(prog);
    const std::string file = (dir_ / "letter 'one'.kxe").string();
    WriteFileBytes(file, std::string("\x72\x57\x5D\x21\xFF\x6F\xC4\x43", 8) + std::string(64, 'c'));
    // (It asks only that a display be named; the stand-in program opens none.)
    std::vector<std::string> generic = Session();
    generic.insert(generic.end(), {"DISPLAY=:kestrix-test", "XDG_CURRENT_DESKTOP=", "DESKTOP_SESSION=",
                                   "KDE_FULL_SESSION=", "GNOME_DESKTOP_SESSION_ID=", "XDG_SESSION_DESKTOP="});
    CommandResult r = RunCommand({"xdg-open", file}, "", generic);
    EXPECT_EQ(r.exit_code, 0) << r.output;
    EXPECT_EQ(StartedWith(prog), "--\n" + file + "\n") << "xdg-open, generic mode";
    r = RunCommand({"gio", "open", file}, "", Session());
    EXPECT_EQ(r.exit_code, 0) << r.output;
    EXPECT_EQ(StartedWith(prog), "--\n" + file + "\n") << "gio open";
}

TEST_F(DesktopIntegration, ExtractHereEntriesUseTheArchiveName) {
    Integrate(prog_);
    const fs::path zip = dir_ / "photos.zip";
    ASSERT_EQ(RunPython("import zipfile,sys\nzipfile.ZipFile(sys.argv[1], 'w').writestr('p.txt', 'pic')\n",
                        {zip.string()})
                  .exit_code,
              0);
    // The script gets only the archive's path. The target folder comes from its name: photos.zip
    // unpacks to photos/p.txt beside it.
    CommandResult r = RunCommand({(data_ / "nautilus/scripts/Extract Here").string(), zip.string()}, "", Session());
    EXPECT_EQ(r.exit_code, 0) << r.output;
    EXPECT_EQ(ReadFileBytes(dir_ / "photos/p.txt"), "pic");
    // The menu entries are not run here; these lines check that they are offered for ZIP archives.
    for (const char* f :
         {"kio/servicemenus/ostrevin-kestrix-extract.desktop", "Thunar/sendto/ostrevin-kestrix-extract.desktop"})
        EXPECT_NE(ReadFileBytes(data_ / f).find("MimeType=application/zip;"), std::string::npos) << f;
    EXPECT_NE(ReadFileBytes(data_ / "nemo/actions/ostrevin-kestrix-extract.nemo_action").find("Extensions=zip;"),
              std::string::npos);
}

TEST_F(DesktopIntegration, MovedProgramIsRepairedAndUserFilesStayUntouched) {
    // The user's own defaults and an existing MIME database.
    fs::create_directories(data_ / "applications");
    fs::create_directories(data_ / "mime/packages");
    WriteFileBytes(data_ / "applications/mimeapps.list", "[Default Applications]\ntext/plain=mine.desktop\n");
    WriteFileBytes(data_ / "mime/packages/mine.xml",
                   "<?xml version=\"1.0\"?>\n<mime-info xmlns=\"http://www.freedesktop.org/standards/shared-mime-info\">"
                   "<mime-type type=\"text/x-mine\"><glob pattern=\"*.mine\"/></mime-type></mime-info>\n");
    ASSERT_EQ(RunCommand({"update-mime-database", (data_ / "mime").string()}).exit_code, 0);
    const pf::DesktopFiles files = Integrate(prog_);
    for (const std::string& f : files.folders_made) EXPECT_NE(f, (data_ / "mime").string());
    for (const std::string& f : files.ours) {
        EXPECT_NE(f, (data_ / "applications/mimeapps.list").string());
        EXPECT_NE(f, (data_ / "mime/mime.cache").string()) << "the database is its tool's";
    }
    EXPECT_NE(ReadFileBytes(data_ / "applications/mimeapps.list").find("\ntext/plain=mine.desktop\n"),
              std::string::npos);

    const fs::path moved = dir_ / "moved";
    MakeProgramFolder(moved, {.icons = true});
    EXPECT_TRUE(Integrate(moved).folders_made.empty()) << "only rewritten, nothing new";
    EXPECT_EQ(KeyValue(data_ / "applications/ostrevin-kestrix.desktop", "Desktop Entry", "TryExec"),
              (moved / "pellam").string());
    EXPECT_NE(ReadFileBytes(data_ / "nautilus/scripts/Open with Kestrix").find(moved.string()), std::string::npos);
}

TEST_F(DesktopIntegration, FolderNoEntryCanHoldWritesNothing) {
    EXPECT_TRUE(pf::IntegrateWithDesktop(prog_.string() + "\n/").ours.empty());
    EXPECT_TRUE(pf::IntegrateWithDesktop("relative/").ours.empty());
    // A packaged program (below /usr/) has its desktop files from its package.
    EXPECT_TRUE(pf::IntegrateWithDesktop("/usr/lib/kestrix/").ours.empty());
    EXPECT_FALSE(fs::exists(dir_ / "home"));
}

}  // namespace
}  // namespace kx::test
