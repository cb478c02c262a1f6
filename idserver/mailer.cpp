/*
 * Builds the text of a mail and hands a finished message over, either as a file in the outbox
 * folder or through a pipe to a child process. Send picks the way by whether a command is set.
 * Both ways return false with a reason on failure and do not try again themselves. A file gets its
 * final name once it is complete; a child has one deadline that covers both the writing and the
 * wait for its exit.
 */
#include "idserver/mailer.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <vector>

#include "platform/process.h"

namespace kx::idserver {
namespace {

// A CR goes before an LF that has none, and pairs already there stay: "a\nb\r\n" becomes
// "a\r\nb\r\n".
std::string WithCrLf(const std::string& text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\n' && (i == 0 || text[i - 1] != '\r')) out += '\r';
        out += text[i];
    }
    return out;
}

std::string MailDate(int64_t now) {
    time_t t = static_cast<time_t>(now);
    struct tm gm;
    gmtime_r(&t, &gm);
    char b[64];
    std::strftime(b, sizeof b, "%a, %d %b %Y %H:%M:%S +0000", &gm);
    return b;
}

// The domain of an address, for the Message-ID.
std::string Domain(const std::string& from) {
    size_t at = from.rfind('@');
    std::string d = at == std::string::npos ? "localhost" : from.substr(at + 1);
    while (!d.empty() && (d.back() == '>' || d.back() == ' ')) d.pop_back();
    return d.empty() ? "localhost" : d;
}

using Clock = std::chrono::steady_clock;

double SecondsLeft(Clock::time_point deadline) {
    return std::chrono::duration<double>(deadline - Clock::now()).count();
}

}  // namespace

std::string MailText(const Mail& mail, int64_t now, const std::string& unique) {
    return "From: " + mail.from + "\r\nTo: " + mail.to + "\r\nSubject: " + mail.subject + "\r\nDate: " +
           MailDate(now) + "\r\nMessage-ID: <" + unique + "@" + Domain(mail.from) +
           ">\r\nMIME-Version: 1.0\r\nContent-Type: text/plain; charset=us-ascii\r\n"
           "Content-Transfer-Encoding: 7bit\r\n\r\n" +
           WithCrLf(mail.body);
}

bool Mailer::Send(const std::string& message, std::string* error) const {
    return command_.empty() ? WriteOutbox(message, error) : RunCommand(message, error);
}

// Time, process id and a counter shared by all threads make the name, so two mails in the same
// second get different files.
bool Mailer::WriteOutbox(const std::string& text, std::string* error) const {
    static std::atomic<unsigned> sequence{0};
    char name[96];
    std::snprintf(name, sizeof name, "%lld-%d-%u", static_cast<long long>(std::time(nullptr)),
                  static_cast<int>(getpid()), sequence++);
    const std::string final_path = outbox_ + "/" + name + ".eml";
    const std::string temp_path = outbox_ + "/." + name + ".tmp";
    // Written aside and renamed, so a reader of the folder never sees half a mail.
    int fd = open(temp_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) {
        *error = "cannot create " + temp_path + ": " + std::strerror(errno);
        return false;
    }
    size_t done = 0;
    while (done < text.size()) {
        ssize_t n = write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        done += static_cast<size_t>(n);
    }
    // close comes first in the condition, so the descriptor is released after a short write too.
    const bool ok = close(fd) == 0 && done == text.size();
    if (!ok || std::rename(temp_path.c_str(), final_path.c_str()) != 0) {
        *error = "cannot write " + final_path + ": " + std::strerror(errno);
        std::remove(temp_path.c_str());
        return false;
    }
    return true;
}

bool Mailer::RunCommand(const std::string& text, std::string* error) const {
    std::vector<std::string> args = platform::SplitArguments(command_);
    if (args.empty()) {
        *error = "empty mail command";
        return false;
    }
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    int in[2];
    // Close-on-exec drops the child's own copy of the write end; with it open, the command would
    // never see the end of its input. The copy dup2 makes on descriptor 0 stays open.
    if (pipe2(in, O_CLOEXEC) != 0) {
        *error = std::strerror(errno);
        return false;
    }
    pid_t pid = fork();
    if (pid < 0) {
        *error = std::strerror(errno);
        close(in[0]);
        close(in[1]);
        return false;
    }
    if (pid == 0) {
        setpgid(0, 0);  // its own group, so that a kill reaches what it started too
        dup2(in[0], 0);
        execvp(argv[0], argv.data());
        _exit(127);
    }
    // Set on both sides of the fork, so the group exists before the kill below whichever process
    // runs first.
    setpgid(pid, pid);
    close(in[0]);
    const Clock::time_point deadline = Clock::now() + std::chrono::seconds(timeLimit_);
    // A full pipe then returns EAGAIN instead of blocking, and the waiting happens in poll, which
    // keeps to the deadline.
    fcntl(in[1], F_SETFL, O_NONBLOCK);
    // A mail command that stops reading must not take the server with it.
    signal(SIGPIPE, SIG_IGN);
    size_t done = 0;
    bool late = false;
    while (done < text.size() && !late) {
        ssize_t n = write(in[1], text.data() + done, text.size() - done);
        if (n > 0) {
            done += static_cast<size_t>(n);
        } else if (n < 0 && (errno == EAGAIN || errno == EINTR)) {
            pollfd p{in[1], POLLOUT, 0};
            const double left = SecondsLeft(deadline);
            // The added millisecond keeps a rest such as 0.0004 s from becoming a poll of 0 ms.
            late = left <= 0 || poll(&p, 1, static_cast<int>(left * 1000) + 1) == 0;
        } else {
            break;
        }
    }
    // The end of input for the command; it has to come before the wait, as many commands act only
    // then.
    close(in[1]);
    int status = 0;
    for (;;) {
        pid_t r = waitpid(pid, &status, WNOHANG);
        if (r == pid || (r < 0 && errno != EINTR)) break;
        if (late || SecondsLeft(deadline) <= 0) {
            late = true;
            // The negative pid addresses the whole group; the blocking wait after it collects the
            // child, so no zombie stays.
            kill(-pid, SIGKILL);
            while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
            }
            break;
        }
        usleep(5000);
    }
    if (late) {
        *error = "the mail command \"" + command_ + "\" did not finish within " + std::to_string(timeLimit_) + " s";
        return false;
    }
    // Exit code 0 is not enough: a command that quit before reading the whole message counts as
    // failed.
    if (done < text.size() || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        *error = "the mail command \"" + command_ + "\" failed";
        return false;
    }
    return true;
}

}  // namespace kx::idserver
