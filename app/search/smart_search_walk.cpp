#include "app/search/smart_search_walk.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <set>
#include <sstream>

#include "app/search/smart_search_logic.h"
#include "platform/folders.h"

namespace kx::app {

// ---------------------------------------------------------------------------
// The walk
// ---------------------------------------------------------------------------

DiskWalk::~DiskWalk() {
    Stop();
    Wait();
}

void DiskWalk::Start(std::vector<std::string> roots, unsigned threads) {
    if (threads == 0) threads = std::max(1u, std::min(kMaxThreads, std::thread::hardware_concurrency()));
    abort_ = false;
    finished_ = false;
    folders_ = files_ = 0;
    runner_ = std::thread([this, roots = std::move(roots), threads]() mutable { Run(std::move(roots), threads); });
}

void DiskWalk::Wait() {
    if (runner_.joinable()) runner_.join();
}

WalkProgress DiskWalk::Take(std::vector<FoundFile>& found) {
    WalkProgress p;
    // Read `finished` first: whatever a finished walk found is then in
    // found_ already.
    p.finished = finished_.load();
    std::lock_guard<std::mutex> lock(outMutex_);
    std::move(found_.begin(), found_.end(), std::back_inserter(found));
    found_.clear();
    p.folders = folders_.load();
    p.files = files_.load();
    p.lastPath = lastPath_;
    p.lastWasFound = lastWasFound_;
    return p;
}

void DiskWalk::Run(std::vector<std::string> roots, unsigned threads) {
    for (const std::string& root : roots) {
        if (stopped()) break;
        // The start itself may be reached through a link (a home folder
        // often is); nothing below it is.
        struct stat st;
        if (stat(root.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) continue;
        {
            std::lock_guard<std::mutex> lock(stackMutex_);
            stack_.assign(1, Folder{platform::WithSlash(root), st.st_dev});
            idle_ = 0;
            workers_ = threads;
            done_ = false;
        }
        std::vector<std::thread> pool;
        for (unsigned i = 0; i < threads; ++i) pool.emplace_back([this] { Worker(); });
        for (std::thread& t : pool) t.join();
    }
    std::lock_guard<std::mutex> lock(stackMutex_);
    stack_.clear();
    finished_ = true;
}

void DiskWalk::Stop() {
    abort_.store(true, std::memory_order_relaxed);
    std::lock_guard<std::mutex> lock(stackMutex_);
    stackChanged_.notify_all();
}

void DiskWalk::Worker() {
    std::vector<Folder> subfolders;
    std::vector<FoundFile> found;
    std::unique_lock<std::mutex> lock(stackMutex_);
    for (;;) {
        if (stopped() || done_) break;
        if (stack_.empty()) {
            // The last worker to run out of folders ends the walk of this root.
            if (++idle_ == workers_) {
                done_ = true;
                stackChanged_.notify_all();
                break;
            }
            stackChanged_.wait(lock, [this] { return !stack_.empty() || done_ || stopped(); });
            --idle_;
            continue;
        }
        Folder folder = std::move(stack_.back());
        stack_.pop_back();
        lock.unlock();

        subfolders.clear();
        ReadFolder(folder, subfolders, found);
        if (!found.empty()) {
            std::lock_guard<std::mutex> out(outMutex_);
            lastPath_ = found.back().path;
            lastWasFound_ = true;
            std::move(found.begin(), found.end(), std::back_inserter(found_));
            found.clear();
        }

        lock.lock();
        // Reversed, so the first folder listed is read next: depth first in
        // the order the system lists the entries.
        for (auto it = subfolders.rbegin(); it != subfolders.rend(); ++it) stack_.push_back(std::move(*it));
        if (subfolders.size() > 1) stackChanged_.notify_all();
        else if (!subfolders.empty()) stackChanged_.notify_one();
    }
}

void DiskWalk::Publish(const std::string& path, bool found) {
    // Progress only: when another thread holds the lock, its path is as good.
    std::unique_lock<std::mutex> out(outMutex_, std::try_to_lock);
    if (!out.owns_lock()) return;
    lastPath_ = path;
    lastWasFound_ = found;
}

namespace {
bool ArchiveName(const char* name, size_t length) {
    return length >= 4 && name[length - 4] == '.' && (IsZipName({name, length}) || IsKxeName({name, length}));
}
}  // namespace

void DiskWalk::ReadFolder(const Folder& folder, std::vector<Folder>& subfolders, std::vector<FoundFile>& found) {
    // O_NOFOLLOW: a folder swapped for a link after it was listed is not entered.
    int fd = open(folder.path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return;  // unreadable or gone: skipped without a word
    DIR* dir = fdopendir(fd);
    if (!dir) {
        close(fd);
        return;
    }
    folders_.fetch_add(1, std::memory_order_relaxed);
    Publish(folder.path, false);

    while (!stopped()) {
        dirent* e = readdir(dir);
        if (!e) break;
        const char* name = e->d_name;
        if (name[0] == '.' && (name[1] == 0 || (name[1] == '.' && name[2] == 0))) continue;
        unsigned char type = e->d_type;
        const size_t length = std::strlen(name);
        if (type == DT_DIR || type == DT_UNKNOWN || (type == DT_REG && ArchiveName(name, length))) {
            // The automount flag: looking at a mount point must not mount it.
            struct stat st;
            if (fstatat(fd, name, &st, AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT) != 0) continue;
            if (S_ISDIR(st.st_mode)) {
                // Another file system below this one is not entered.
                if (st.st_dev == folder.device) subfolders.push_back(Folder{folder.path + name + "/", folder.device});
            } else if (S_ISREG(st.st_mode) && ArchiveName(name, length)) {
                found.push_back(FoundFile{folder.path + name, st.st_mtime});
                files_.fetch_add(1, std::memory_order_relaxed);
            }
        }
    }
    closedir(dir);
}

std::vector<FoundFile> WalkForArchives(const std::vector<std::string>& roots, unsigned threads, long* folders) {
    DiskWalk walk;
    walk.Start(roots, threads);
    walk.Wait();
    std::vector<FoundFile> found;
    WalkProgress p = walk.Take(found);
    if (folders) *folders = p.folders;
    return found;
}

// ---------------------------------------------------------------------------
// The hard disks
// ---------------------------------------------------------------------------

namespace {

// Mount points escape blanks, tabs, new lines and backslashes as \ooo.
std::string Unescape(const std::string& s) {
    std::string out;
    for (size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '\\' && i + 3 < s.size() && s[i + 1] >= '0' && s[i + 1] <= '3' && s[i + 2] >= '0' &&
            s[i + 2] <= '7' && s[i + 3] >= '0' && s[i + 3] <= '7') {
            out += char((s[i + 1] - '0') * 64 + (s[i + 2] - '0') * 8 + (s[i + 3] - '0'));
            i += 3;
        } else {
            out += s[i];
        }
    }
    return out;
}

bool StartsWithFolder(const std::string& path, const std::string& folder) {
    return path == folder || (path.size() > folder.size() && path.compare(0, folder.size(), folder) == 0 &&
                              path[folder.size()] == '/');
}

// File systems that hold no user files, or hold them somewhere else.
const std::set<std::string> kPseudo = {
    "proc", "sysfs", "devtmpfs", "devpts", "cgroup", "cgroup2", "securityfs", "debugfs", "tracefs", "configfs",
    "fusectl", "mqueue", "hugetlbfs", "pstore", "bpf", "autofs", "binfmt_misc", "efivarfs", "nsfs", "rpc_pipefs",
    "selinuxfs", "ramfs", "nfsd", "fuse.gvfsd-fuse", "fuse.portal", "fuse.lxcfs", "fuse.snapfuse", "squashfs",
    "erofs", "overlay.ro", "zonefs", "rootfs"};
const std::set<std::string> kNetwork = {
    "nfs", "nfs4", "cifs", "smb3", "smbfs", "ncpfs", "afs", "ceph", "glusterfs", "9p", "lustre", "gpfs", "davfs",
    "fuse.sshfs", "fuse.rclone", "fuse.s3fs", "fuse.davfs2", "fuse.glusterfs", "fuse.ceph", "fuse.cephfs"};

bool UnderRemovablePlace(const std::string& mountPoint) {
    return StartsWithFolder(mountPoint, "/media") || StartsWithFolder(mountPoint, "/run/media") ||
           StartsWithFolder(mountPoint, "/mnt");
}

bool HoldsUserData(const MountEntry& m) {
    if (kPseudo.count(m.fsType) || kNetwork.count(m.fsType)) return false;
    for (const char* system : {"/proc", "/sys", "/dev", "/snap"})
        if (StartsWithFolder(m.mountPoint, system)) return false;
    if (StartsWithFolder(m.mountPoint, "/run") && !StartsWithFolder(m.mountPoint, "/run/media")) return false;
    // A RAM disk is a disk when it is the temporary folder or one the user made.
    const bool readOnly = ("," + m.options + ",").find(",ro,") != std::string::npos;
    if (m.fsType == "tmpfs" && (readOnly || (m.mountPoint != "/tmp" && !UnderRemovablePlace(m.mountPoint))))
        return false;
    if (readOnly && !UnderRemovablePlace(m.mountPoint)) return false;
    return true;
}

}  // namespace

std::vector<MountEntry> ParseMountInfo(const std::string& text) {
    // id parent major:minor root mount-point options [optional...] - type source super-options
    std::vector<MountEntry> out;
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
        std::istringstream words(line);
        std::vector<std::string> w;
        for (std::string x; words >> x;) w.push_back(x);
        auto dash = std::find(w.begin(), w.end(), "-");
        if (w.size() < 6 || dash == w.end() || dash - w.begin() < 6 || w.end() - dash < 2) continue;
        MountEntry m;
        m.device = w[2];
        m.root = Unescape(w[3]);
        m.mountPoint = Unescape(w[4]);
        m.options = w[5];
        m.fsType = *(dash + 1);
        out.push_back(std::move(m));
    }
    return out;
}

std::vector<std::string> ChooseHardDisks(const std::vector<MountEntry>& mounts, const std::string& home,
                                         const std::string& homeDevice,
                                         const std::function<bool(const std::string&)>& isFolder) {
    // One mount per file system: a walk does not leave its file system, so
    // a second mount of the same one (a bind mount) would find its files twice.
    std::vector<const MountEntry*> chosen;
    for (const MountEntry& m : mounts) {
        if (!HoldsUserData(m) || !isFolder(m.mountPoint)) continue;
        auto same = std::find_if(chosen.begin(), chosen.end(), [&](const MountEntry* c) { return c->device == m.device; });
        if (same == chosen.end()) chosen.push_back(&m);
        else if (m.root.size() < (*same)->root.size()) *same = &m;  // the wider part of it
    }
    std::vector<std::string> disks;
    bool homeCovered = home.empty();
    for (const MountEntry* m : chosen) {
        disks.push_back(platform::WithSlash(m->mountPoint));
        if (m->device == homeDevice) homeCovered = true;
    }
    std::sort(disks.begin(), disks.end());
    if (!homeCovered) disks.push_back(platform::WithSlash(home));
    return disks;
}

std::vector<std::string> HardDisks() {
    std::ifstream in("/proc/self/mountinfo");
    std::stringstream text;
    text << in.rdbuf();
    const char* home = std::getenv("HOME");
    std::string homePath = home ? home : "";
    std::string homeDevice;
    struct stat st;
    if (!homePath.empty() && stat(homePath.c_str(), &st) == 0)
        homeDevice = std::to_string(major(st.st_dev)) + ":" + std::to_string(minor(st.st_dev));
    return ChooseHardDisks(ParseMountInfo(text.str()), homePath, homeDevice, [](const std::string& p) {
        struct stat s;
        return stat(p.c_str(), &s) == 0 && S_ISDIR(s.st_mode);
    });
}

}  // namespace kx::app
