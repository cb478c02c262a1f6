/*
 * Starts programs from an argument vector, detached or with captured output, and converts between
 * such vectors and a single parameter text. Both ways of starting use fork and execve with
 * close-on-exec pipes: SpawnDetached gets the error of a failed start through its pipe,
 * RunAndCapture the program's output. SplitArguments and QuoteArgument are a pair and must keep
 * the same rules for quotes and backslashes.
 */
#include "platform/process.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

extern char** environ;

namespace kx::platform {

std::string FindProgram(const std::string& name) {
    if (name.empty()) return {};
    if (name.find('/') != std::string::npos) return ::access(name.c_str(), X_OK) == 0 ? name : std::string();
    const char* path = std::getenv("PATH");
    std::string dirs = path ? path : "/usr/bin:/bin";
    size_t start = 0;
    while (start <= dirs.size()) {
        size_t end = dirs.find(':', start);
        if (end == std::string::npos) end = dirs.size();
        std::string dir = dirs.substr(start, end - start);
        // An empty PATH entry is skipped, not taken as the current folder.
        if (!dir.empty()) {
            std::string cand = dir + "/" + name;
            if (::access(cand.c_str(), X_OK) == 0) return cand;
        }
        start = end + 1;
    }
    return {};
}

namespace {
// The pointers aim into the strings of `argv`, which must outlive the result; execve needs the
// closing null.
std::vector<char*> CArgs(const std::vector<std::string>& argv) {
    std::vector<char*> out;
    for (const std::string& a : argv) out.push_back(const_cast<char*>(a.c_str()));
    out.push_back(nullptr);
    return out;
}

bool WriteErrno(int fd, int err) { return ::write(fd, &err, sizeof err) == sizeof err; }
}  // namespace

int SpawnDetached(const std::vector<std::string>& argv, const std::string& folder) {
    if (argv.empty()) return EINVAL;
    std::vector<char*> args = CArgs(argv);
    int pipefd[2];
    if (::pipe2(pipefd, O_CLOEXEC) != 0) return errno;
    // Two forks: the middle process exits at once so the program we start is
    // adopted by init and never becomes our zombie. The exec's errno comes back
    // through the close-on-exec pipe; an empty read means it started.
    pid_t mid = ::fork();
    if (mid < 0) {
        int e = errno;
        ::close(pipefd[0]);
        ::close(pipefd[1]);
        return e;
    }
    if (mid == 0) {
        ::close(pipefd[0]);
        ::setsid();
        pid_t child = ::fork();
        if (child < 0) {
            WriteErrno(pipefd[1], errno);
            ::_exit(1);
        }
        if (child == 0) {
            ::signal(SIGPIPE, SIG_DFL);
            // Runs in the child, so the caller's folder stays as it was. A relative argv[0] is
            // resolved after this step; PATH is not searched.
            if (!folder.empty() && ::chdir(folder.c_str()) != 0) {
                WriteErrno(pipefd[1], errno);
                ::_exit(127);
            }
            ::execve(args[0], args.data(), environ);
            WriteErrno(pipefd[1], errno);
            ::_exit(127);
        }
        ::_exit(0);
    }
    ::close(pipefd[1]);
    int status = 0;
    while (::waitpid(mid, &status, 0) < 0 && errno == EINTR) {}
    int err = 0;
    ssize_t n;
    // Waits until the exec closes the last write end or an errno arrives, which is why the
    // parent's own write end is closed first.
    while ((n = ::read(pipefd[0], &err, sizeof err)) < 0 && errno == EINTR) {}
    ::close(pipefd[0]);
    return n == sizeof err ? err : 0;
}

int RunAndCapture(const std::vector<std::string>& argv, std::string& output) {
    output.clear();
    std::string exe = argv.empty() ? std::string() : FindProgram(argv[0]);
    if (exe.empty()) return -1;
    int pipefd[2];
    if (::pipe2(pipefd, O_CLOEXEC) != 0) return -1;
    std::vector<char*> args = CArgs(argv);
    pid_t pid = ::fork();
    if (pid < 0) {
        ::close(pipefd[0]);
        ::close(pipefd[1]);
        return -1;
    }
    if (pid == 0) {
        ::dup2(pipefd[1], 1);
        int devnull = ::open("/dev/null", O_RDWR);
        if (devnull >= 0) {
            ::dup2(devnull, 0);
            ::dup2(devnull, 2);
        }
        ::execve(exe.c_str(), args.data(), environ);
        ::_exit(127);
    }
    ::close(pipefd[1]);
    char buf[4096];
    ssize_t n;
    // The output is drained before waitpid: a program blocked on a full pipe would otherwise never
    // end.
    while ((n = ::read(pipefd[0], buf, sizeof buf)) != 0) {
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) break;
        output.append(buf, size_t(n));
    }
    ::close(pipefd[0]);
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {}
    // A program ended by a signal has no exit status and gives -1.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::vector<std::string> SplitArguments(const std::string& text) {
    std::vector<std::string> out;
    std::string cur;
    bool in_arg = false, quoted = false;
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '\\') {
            // Backslashes are literal unless a double quote follows them.
            size_t n = 0;
            while (i < text.size() && text[i] == '\\') ++n, ++i;
            // Set here and at quotes too, so that "" yields an empty argument.
            in_arg = true;
            if (i == text.size() || text[i] != '"') {
                cur.append(n, '\\');
                // The inner loop has gone one past the backslashes; this makes up for the ++i of
                // the for loop.
                --i;
                continue;
            }
            // Three backslashes and a quote give one backslash and a literal quote; two give one
            // backslash, and the quote opens or closes a group.
            cur.append(n / 2, '\\');
            if (n % 2) {
                cur += '"';
                continue;
            }
            quoted = !quoted;
        } else if (c == '"') {
            quoted = !quoted;
            in_arg = true;
        } else if ((c == ' ' || c == '\t') && !quoted) {
            if (in_arg) out.push_back(cur);
            cur.clear();
            in_arg = false;
        } else {
            cur += c;
            in_arg = true;
        }
    }
    if (in_arg) out.push_back(cur);
    return out;
}

std::string QuoteArgument(const std::string& argument) {
    if (!argument.empty() && argument.find_first_of(" \t\"") == std::string::npos) return argument;
    std::string out = "\"";
    size_t backslashes = 0;
    for (char c : argument) {
        if (c == '\\') {
            ++backslashes;
        } else {
            // Backslashes before a quote are doubled, and the quote escaped.
            if (c == '"') out.append(backslashes + 1, '\\');
            backslashes = 0;
        }
        out += c;
    }
    // For `a b\` the result is `"a b\\"`: undoubled, the last backslash would make the closing
    // quote a literal one.
    out.append(backslashes, '\\');  // before the closing quote
    return out + "\"";
}

}  // namespace kx::platform
