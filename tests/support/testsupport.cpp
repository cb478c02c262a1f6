/*
 * Gives tests their paths, throw-away folders, whole-file access, waits and child processes. A
 * script made with WriteThenRename shows its result under the final name only when complete, which
 * is what WaitForFile relies on. PrivateDisplay and BackgroundRun keep a child's pid_ and kill and
 * reap it on destruction, while RunCommand stays until its child has ended. Forked children that
 * cannot start their program leave through _exit, so the parent's exit handlers and unflushed
 * buffers are not run twice; status 127 then means the program could not be executed.
 */
#include "testsupport.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/inotify.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>
#include <utility>

extern char** environ;

namespace kx::test {

// The build has to define KX_SOURCE_DIR, KX_BINARY_DIR and KX_PROGRAM_DIR as path strings.
std::filesystem::path SourceDir() { return KX_SOURCE_DIR; }
std::filesystem::path BinaryDir() { return KX_BINARY_DIR; }
std::filesystem::path ProgramPath(const std::string& name) { return std::filesystem::path(KX_PROGRAM_DIR) / name; }
std::filesystem::path FixturePath(const std::string& relative) { return SourceDir() / "tests" / "data" / relative; }

TempDir::TempDir() {
    const char* base = std::getenv("TMPDIR");
    std::string tmpl = std::string(base && *base ? base : "/tmp") + "/kxtest-XXXXXX";
    // mkdtemp replaces the X's in place, so it needs a writable buffer with its own terminating
    // NUL.
    std::vector<char> buf(tmpl.begin(), tmpl.end());
    buf.push_back('\0');
    if (!mkdtemp(buf.data())) throw std::runtime_error("mkdtemp failed");
    path_ = buf.data();
}

TempDir::~TempDir() {
    // The error_code overloads are used because an exception leaving a destructor would end the
    // test program.
    std::error_code ec;
    // Tests may leave read-only files or folders behind; make them removable first.
    for (auto it = std::filesystem::recursive_directory_iterator(path_, ec);
         !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
        // Changing permissions follows links and could alter a file outside the tree, so links are
        // skipped. A folder gets its rights here before the next increment opens it, which lets
        // the walk enter folders a test had locked.
        if (!it->is_symlink())
            std::filesystem::permissions(it->path(), std::filesystem::perms::owner_all,
                                         std::filesystem::perm_options::add, ec);
    }
    std::filesystem::remove_all(path_, ec);
}

std::string ReadFileBytes(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    // Throwing keeps an absent file distinct from an empty one, which returns "".
    if (!in) throw std::runtime_error("cannot read " + path.string());
    std::ostringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

void WriteFileBytes(const std::filesystem::path& path, const std::string& data) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    if (!out) throw std::runtime_error("cannot write " + path.string());
    out.write(data.data(), static_cast<std::streamsize>(data.size()));
}

bool WaitInFolder(const std::filesystem::path& folder, const std::function<bool()>& done,
                  std::chrono::milliseconds limit) {
    using Clock = std::chrono::steady_clock;
    const Clock::time_point deadline = Clock::now() + limit;
    const int fd = inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
    // Watched before the first look, so a change in between still wakes us.
    const bool watching =
        fd >= 0 && inotify_add_watch(fd, folder.c_str(), IN_CREATE | IN_MOVED_TO | IN_MODIFY | IN_CLOSE_WRITE) >= 0;
    bool held;
    // The condition is asked before the time is checked, so even a zero limit gets one look, and a
    // change during the last sleep still counts.
    while (!(held = done())) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0) break;
        if (watching) {
            pollfd p{fd, POLLIN, 0};
            // One sleep lasts at most a second, so done() is asked again even when what it depends
            // on raises no event in this folder. With 60000 ms left it waits up to 1000, with 250
            // left up to 250.
            if (poll(&p, 1, int(std::min<long long>(left.count(), 1000))) > 0) {
                char events[4096];
                // Empties the queue, or the next poll would return at once for old events. The
                // descriptor is non-blocking, so the last read fails instead of hanging.
                while (read(fd, events, sizeof events) > 0) {
                }
            }
        } else {
            // No watch while the folder itself is yet to come: look again now and then.
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }
    if (fd >= 0) close(fd);
    return held;
}

bool WaitForFile(const std::filesystem::path& path, std::chrono::milliseconds limit) {
    // A bare file name has no parent path, so the current folder is watched.
    const std::filesystem::path folder = path.has_parent_path() ? path.parent_path() : ".";
    return WaitInFolder(folder, [&] {
        std::error_code ec;
        return std::filesystem::exists(path, ec);
    }, limit);
}

std::string ShellQuote(const std::string& text) {
    std::string quoted = "'";
    // Nothing can be escaped inside single quotes, so a quote closes the string, adds an escaped
    // quote and opens it again: it's becomes 'it'\''s'.
    for (char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

std::string WriteThenRename(const std::string& command, const std::filesystem::path& path) {
    const std::string tmp = ShellQuote(path.string() + ".tmp");
    // The braces make the redirection cover a command of several parts, and && leaves the final
    // name absent if it fails. The command must not end in ";" or "&", since a ";" is added after
    // it.
    return "{ " + command + "; } > " + tmp + " && mv " + tmp + " " + ShellQuote(path.string());
}

void WriteRecordingProgram(const std::filesystem::path& program, const std::filesystem::path& record) {
    // printf repeats its format for each argument, and "$@" keeps arguments with blanks whole.
    // Without arguments the record is one empty line.
    WriteFileBytes(program, "#!/bin/sh\n" + WriteThenRename("printf '%s\\n' \"$@\"", record) + "\n");
    std::filesystem::permissions(program, std::filesystem::perms::owner_all);
}

PrivateDisplay::PrivateDisplay(const std::string& screen) {
    int fds[2];
    if (pipe(fds) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
        // Covers a test that dies without running the destructor.
        prctl(PR_SET_PDEATHSIG, SIGTERM);
        close(fds[0]);
        // It says which display numbers it tried were taken; that is no news.
        const int null = open("/dev/null", O_WRONLY);
        if (null >= 0) dup2(null, 2);
        // These pipe ends are not close-on-exec, so the server inherits the write end and is told
        // its number.
        std::string fd = std::to_string(fds[1]);
        execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-noreset", "-screen", "0", screen.c_str(), "-nolisten",
               "tcp", static_cast<char*>(nullptr));
        _exit(127);
    }
    // While the parent held a write end, the read loop below would never see end of file if the
    // server failed to start.
    close(fds[1]);
    if (pid_ < 0) {
        close(fds[0]);
        return;
    }
    // The server writes its display number and a newline once it is ready,
    // not always in one piece; the pipe stays open while it runs, since a
    // write to a closed pipe ends the server.
    display_fd_ = fds[0];
    std::string number;
    char c;
    while (read(display_fd_, &c, 1) == 1 && c != '\n') number += c;
    if (!number.empty()) name_ = ":" + number;
}

PrivateDisplay::~PrivateDisplay() {
    if (pid_ > 0) {
        kill(pid_, SIGTERM);
        waitpid(pid_, nullptr, 0);
    }
    if (display_fd_ >= 0) close(display_fd_);
}

BackgroundRun::BackgroundRun(const std::vector<std::string>& argv, const std::filesystem::path& dir,
                             const std::filesystem::path& output)
    : output_(output) {
    std::vector<std::string> args = argv;
    std::vector<char*> cargv;
    for (std::string& a : args) cargv.push_back(a.data());
    cargv.push_back(nullptr);
    pid_ = fork();
    if (pid_ < 0) throw std::runtime_error("fork failed");
    if (pid_ == 0) {
        // Opened before chdir, so a relative output path is taken from the caller's folder, while
        // a relative argv[0] is looked up from `dir`. execv does not search PATH.
        const int out = output.empty() ? open("/dev/null", O_WRONLY)
                                       : open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        dup2(out, 1);
        dup2(out, 2);
        if (chdir(dir.c_str()) != 0) _exit(127);
        execv(cargv[0], cargv.data());
        _exit(127);
    }
}

BackgroundRun::BackgroundRun(BackgroundRun&& other) noexcept
    : pid_(std::exchange(other.pid_, -1)), output_(std::move(other.output_)) {}

BackgroundRun::~BackgroundRun() {
    if (pid_ > 0) {
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
    }
}

bool BackgroundRun::Running() const {
    // Must start zeroed: with WNOHANG and a child still running, waitid succeeds and si_pid stays
    // 0. After Finish the pid is -1, the call fails and the answer is false.
    siginfo_t info{};
    return waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == 0;
}

int BackgroundRun::Finish() {
    int status = 0;
    waitpid(pid_, &status, 0);
    // The number may be reused once the child is reaped, so the destructor must not signal it.
    pid_ = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

CommandResult RunCommand(const std::vector<std::string>& argv, const std::string& input,
                         const std::vector<std::string>& env, const std::filesystem::path& cwd) {
    int in_pipe[2], out_pipe[2];
    // Close-on-exec keeps the spare pipe ends out of the program; holding the write end of its own
    // input, it would never see end of file. The copies made by dup2 do not carry the flag.
    if (pipe2(in_pipe, O_CLOEXEC) != 0 || pipe2(out_pipe, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
    // An entry of `env` replaces the inherited variable of the same name.
    auto name_of = [](const std::string& e) { return e.substr(0, e.find('=') + 1); };
    std::vector<std::string> envs;
    for (char** e = environ; *e; ++e) {
        std::string entry = *e;
        bool replaced = false;
        // Names are compared with their "=", so PATH= does not replace PATHEXT=.
        for (const std::string& x : env) replaced = replaced || name_of(x) == name_of(entry);
        if (!replaced) envs.push_back(entry);
    }
    for (const std::string& e : env) envs.push_back(e);
    // These point into argv and envs, so envs has to be complete first: growing it could move the
    // strings.
    std::vector<char*> cargv, cenv;
    for (const std::string& a : argv) cargv.push_back(const_cast<char*>(a.c_str()));
    cargv.push_back(nullptr);
    for (const std::string& e : envs) cenv.push_back(const_cast<char*>(e.c_str()));
    cenv.push_back(nullptr);

    pid_t pid = fork();
    if (pid < 0) throw std::runtime_error("fork failed");
    if (pid == 0) {
        dup2(in_pipe[0], 0);
        dup2(out_pipe[1], 1);
        dup2(out_pipe[1], 2);
        if (!cwd.empty() && chdir(cwd.c_str()) != 0) _exit(126);
        // The search uses the PATH of this process, not one given in `env`.
        execvpe(cargv[0], cargv.data(), cenv.data());
        _exit(127);
    }
    close(in_pipe[0]);
    close(out_pipe[1]);
    // Feed standard input from a thread so a child that writes a lot first cannot deadlock us.
    std::thread feeder([fd = in_pipe[1], &input] {
        size_t off = 0;
        while (off < input.size()) {
            ssize_t n = write(fd, input.data() + off, input.size() - off);
            if (n <= 0) break;
            off += static_cast<size_t>(n);
        }
        close(fd);
    });
    CommandResult result;
    char buf[65536];
    // Ends when the last copy of the write end is closed, including one held by a process the
    // child left behind. Waiting for the child before this could hang on a full pipe.
    for (;;) {
        ssize_t n = read(out_pipe[0], buf, sizeof buf);
        if (n <= 0) break;
        result.output.append(buf, static_cast<size_t>(n));
    }
    close(out_pipe[0]);
    feeder.join();
    int status = 0;
    waitpid(pid, &status, 0);
    result.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return result;
}

CommandResult RunPython(const std::string& code, const std::vector<std::string>& args) {
    std::vector<std::string> argv = {"python3", "-c", code};
    argv.insert(argv.end(), args.begin(), args.end());
    return RunCommand(argv);
}

bool HaveProgram(const std::string& name) {
    const char* path = std::getenv("PATH");
    if (!path) return false;
    std::stringstream ss(path);
    std::string dir;
    while (std::getline(ss, dir, ':')) {
        // An empty PATH entry, which a shell takes as the current folder, is skipped.
        if (!dir.empty() && access((dir + "/" + name).c_str(), X_OK) == 0) return true;
    }
    return false;
}

}  // namespace kx::test
