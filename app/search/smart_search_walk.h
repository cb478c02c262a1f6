// The search over the disks behind Smart Search, and which disks there are.
//
// DiskWalk walks a folder tree on worker threads and collects every regular
// file named "*.zip" or "*.kxe" (any case). It never follows a symbolic
// link, never enters another file system than the one it started on (a
// mount point below the start is left to its own walk), skips folders it
// cannot open without a word, and stops within one directory entry of Stop.
// The user-interface thread polls it: Take() hands over what was found
// since the last call with the counters and the latest path, so the dialog
// stays responsive however large the tree is.
//
// Why threads: a warm tree of a million files is bound by the system calls
// of reading directories, which parallelise well; one thread per core (up
// to kMaxThreads) shares one stack of folders still to read, so the walk
// stays mostly depth first and its memory stays bounded by the tree's width.
#pragma once
#include <atomic>
#include <condition_variable>
#include <sys/types.h>

#include <ctime>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace kx::app {

struct FoundFile {
    std::string path;
    std::time_t modified;
};

struct WalkProgress {
    long folders = 0, files = 0;
    std::string lastPath;     // the latest folder entered or file found
    bool lastWasFound = false;
    bool finished = false;    // every worker has ended
};

class DiskWalk {
public:
    static constexpr unsigned kMaxThreads = 8;

    DiskWalk() = default;
    ~DiskWalk();
    DiskWalk(const DiskWalk&) = delete;
    DiskWalk& operator=(const DiskWalk&) = delete;

    // Starts walking `roots` one after the other (each on its own file
    // system); `threads` 0 means one per core.
    void Start(std::vector<std::string> roots, unsigned threads = 0);
    void Stop();
    bool stopped() const { return abort_.load(std::memory_order_relaxed); }
    // Moves the files found since the last call into `found` (appending).
    WalkProgress Take(std::vector<FoundFile>& found);
    void Wait();  // until every worker has ended

private:
    struct Folder {
        std::string path;  // ends in "/"
        dev_t device;
    };
    void Run(std::vector<std::string> roots, unsigned threads);
    void Worker();
    void ReadFolder(const Folder& folder, std::vector<Folder>& subfolders, std::vector<FoundFile>& found);
    void Publish(const std::string& path, bool found);

    std::atomic<bool> abort_{false};
    std::thread runner_;

    std::mutex stackMutex_;
    std::condition_variable stackChanged_;
    std::vector<Folder> stack_;
    unsigned idle_ = 0, workers_ = 0;
    bool done_ = false;  // the current root is walked

    std::mutex outMutex_;
    std::vector<FoundFile> found_;
    std::string lastPath_;
    bool lastWasFound_ = false;
    std::atomic<long> folders_{0}, files_{0};
    std::atomic<bool> finished_{false};
};

// Runs a whole walk on the calling thread's behalf (for tools and tests).
std::vector<FoundFile> WalkForArchives(const std::vector<std::string>& roots, unsigned threads, long* folders);

// ---------------------------------------------------------------------------
// The hard disks
// ---------------------------------------------------------------------------

// One line of /proc/self/mountinfo.
struct MountEntry {
    std::string device;      // "major:minor"
    std::string root;        // the part of the file system mounted here
    std::string mountPoint;  // octal escapes resolved
    std::string options;     // per-mount options ("rw,relatime")
    std::string fsType;
};
std::vector<MountEntry> ParseMountInfo(const std::string& text);

// The mount points (ending in "/") that hold user data: local file systems
// that are neither pseudo nor network ones nor read-only system ones (a
// read-only disk under /media, /run/media or /mnt stays), one per file
// system (the mount of its whole root preferred), in path order; then
// `home` when its file system `homeDevice` is not among them.
// `isFolder` tells which mount points are folders (bind mounts of single
// files are not).
std::vector<std::string> ChooseHardDisks(const std::vector<MountEntry>& mounts, const std::string& home,
                                         const std::string& homeDevice,
                                         const std::function<bool(const std::string&)>& isFolder);
// The running system's hard disks, from its mount table and $HOME.
std::vector<std::string> HardDisks();

}  // namespace kx::app
