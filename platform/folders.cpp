#include "platform/folders.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <vector>

#include "platform/file_lock.h"

namespace kx::platform {

namespace fs = std::filesystem;

std::string CurrentFolder() {
    std::error_code ec;
    fs::path p = fs::current_path(ec);
    return ec ? std::string() : p.string();
}

bool SetCurrentFolder(const std::string& path) { return !path.empty() && ::chdir(path.c_str()) == 0; }

std::string ProgramFilePath() {
    std::error_code ec;
    // The kernel keeps this link to the running executable, so the answer depends neither on
    // argv[0] nor on the current folder.
    fs::path p = fs::read_symlink("/proc/self/exe", ec);
    return ec ? std::string() : p.string();
}

std::string UserName() {
    struct passwd pw, *found = nullptr;
    std::vector<char> buf(16384);
    // getpwuid_r returns 0 also when the user has no entry, so `found` must be checked. The name
    // lies in `buf` and is copied into the result before that goes.
    if (::getpwuid_r(::geteuid(), &pw, buf.data(), buf.size(), &found) == 0 && found && found->pw_name[0])
        return found->pw_name;
    const char* env = std::getenv("USER");
    return env ? env : "";
}

std::string WindowsFolder() { return "/usr/bin"; }

std::string UserDataBaseFolder() {
    if (const char* x = std::getenv("XDG_DATA_HOME"); x && *x == '/') return WithSlash(x) + "kestrix/";
    const char* home = std::getenv("HOME");
    return WithSlash(home && *home ? home : "/tmp") + ".local/share/kestrix/";
}

std::string DefaultUserDataDir() {
    std::string user = UserName();
    return user.empty() ? UserDataBaseFolder() : UserDataBaseFolder() + user + "/";
}

std::string TempPath() {
    const char* t = std::getenv("TMPDIR");
    return WithSlash(t && *t ? t : "/tmp");
}

bool UniqueTempFileName(const std::string& folder, const std::string& prefix, std::string& out) {
    std::string tmpl = WithSlash(folder) + prefix + "XXXXXX.tmp";
    std::vector<char> buf(tmpl.begin(), tmpl.end());
    buf.push_back('\0');
    // The 4 is the length of ".tmp" and must change with that ending. The file is created here,
    // which reserves the name, and the caller has to remove it.
    int fd = ::mkstemps(buf.data(), 4);
    if (fd < 0) return false;
    ::close(fd);
    out = buf.data();
    return true;
}

namespace {

std::string FolderOfTarget(const std::string& target) {
    const size_t slash = target.find_last_of('/');
    return slash == std::string::npos ? std::string() : target.substr(0, slash + 1);
}

// Work files of runs that were stopped are removed by the next one that
// makes one in the same folder.
void RemoveStaleWorkFiles(const std::string& folder) {
    for (const std::string& removed : RemoveStaleOwnedFiles(folder, kWorkFilePrefix))
        ReportStaleFile("removed " + removed + ", the work file of a run that was stopped");
}

}  // namespace

std::string CreateWorkFileBeside(const std::string& target, unsigned mode) {
    const std::string folder = FolderOfTarget(target);
    RemoveStaleWorkFiles(folder);
    std::string name;
    int fd = CreateOwnedFile(folder, kWorkFilePrefix, mode, name);
    if (fd < 0) return {};
    ::close(fd);
    return name;
}

HiddenWorkFile::HiddenWorkFile(const std::string& target, unsigned mode) : target_(target) {
    const std::string folder = FolderOfTarget(target);
    RemoveStaleWorkFiles(folder);
    fd_ = ::open(folder.empty() ? "." : folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, static_cast<mode_t>(mode));
    if (fd_ >= 0) return;
    // A file system without unnamed files: an owned name, removed by this
    // object or, after a kill, by the next run.
    fd_ = CreateOwnedFile(folder, kWorkFilePrefix, mode, named_);
}

HiddenWorkFile::~HiddenWorkFile() {
    if (fd_ >= 0) ::close(fd_);
    if (!named_.empty()) ::unlink(named_.c_str());
}

bool HiddenWorkFile::Commit() {
    if (fd_ < 0) return false;
    if (::fsync(fd_) != 0) return false;
    std::string name = named_;
    if (name.empty()) {
        // Linked under an owned name just before the rename: only a kill in
        // between leaves it, for the next run to remove.
        int placeholder = CreateOwnedFile(FolderOfTarget(target_), kWorkFilePrefix, 0600, name);
        if (placeholder < 0) return false;
        ::close(placeholder);
        ::unlink(name.c_str());
        const std::string self = "/proc/self/fd/" + std::to_string(fd_);
        if (::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW) != 0) return false;
    }
    if (::rename(name.c_str(), target_.c_str()) != 0) {
        ::unlink(name.c_str());
        named_.clear();
        return false;
    }
    named_.clear();
    return true;
}

std::string WithSlash(std::string path) {
    // An empty path becomes "/", the root.
    if (path.empty() || path.back() != '/') path += '/';
    return path;
}

namespace {
FolderResult Make(const std::string& path, std::string* failed_at, bool owner_only) {
    struct stat st;
    if (path.empty()) {
        if (failed_at) *failed_at = path;
        return FolderResult::Failed;
    }
    if (::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return FolderResult::Existed;
    size_t pos = 0;
    while (pos != std::string::npos) {
        // Lengthens the path by one part each round: "/a/b" tries "/a", then "/a/b". Doubled or
        // trailing slashes give a part ending in "/" and are skipped.
        pos = path.find('/', pos + 1);
        std::string part = path.substr(0, pos);
        if (part.empty() || part.back() == '/') continue;
        // chmod: a umask may have taken some of the owner's bits.
        if (::mkdir(part.c_str(), owner_only ? 0700 : 0777) == 0 && (!owner_only || ::chmod(part.c_str(), 0700) == 0))
            continue;
        // Folders already there are accepted with the mode they have; 0700 is set only on new
        // ones.
        if (errno == EEXIST && ::stat(part.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) continue;
        if (failed_at) *failed_at = part;
        return FolderResult::Failed;
    }
    return FolderResult::Created;
}
}  // namespace

FolderResult MakeFolders(const std::string& path, std::string* failed_at) { return Make(path, failed_at, false); }

FolderResult MakePrivateFolders(const std::string& path) { return Make(path, nullptr, true); }

bool DeleteFolderContents(const std::string& folder) {
    if (folder.empty() || folder[0] != '/') return false;
    std::error_code ec;
    // Normalizing first turns a path such as "/a/.." into "/", which the next check refuses.
    fs::path p = fs::path(folder).lexically_normal();
    if (p == p.root_path()) return false;
    fs::file_status st = fs::symlink_status(p, ec);
    if (ec || !fs::is_directory(st)) return false;
    bool ok = true;
    for (const fs::directory_entry& e : fs::directory_iterator(p, ec)) {
        std::error_code rec;
        // remove_all does not follow symbolic links: a link goes, its target stays.
        fs::remove_all(e.path(), rec);
        // One entry that cannot be removed does not stop the others, but the result is false.
        if (rec) ok = false;
    }
    return ok && !ec;
}

bool RemoveFolderTree(const std::string& folder) {
    if (!DeleteFolderContents(folder)) return false;
    // rmdir takes only an empty folder, so a file added meanwhile makes it fail and is not lost.
    return ::rmdir(folder.c_str()) == 0;
}

}  // namespace kx::platform
