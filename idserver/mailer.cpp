/*
 * Builds a mail as one text and hands it over in one of two ways, chosen by whether a command is
 * configured. Without one, the text becomes a file in the outbox; with one, a child process gets
 * it through a pipe, and the caller blocks until that process ends. Both ways report failure
 * through the return value and the error string.
 */
#include "idserver/mailer.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <vector>

#include "platform/process.h"

namespace kx::idserver {
namespace {

// Adds a CR only to an LF that lacks one, so mixed input comes out even: "a\nb\r\nc" becomes
// "a\r\nb\r\nc".
std::string WithCrLf(const std::string& text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\n' && (i == 0 || text[i - 1] != '\r')) out += '\r';
        out += text[i];
    }
    return out;
}

}  // namespace

std::string MailText(const Mail& mail) {
    return "To: " + mail.to + "\r\nSubject: " + mail.subject + "\r\nContent-Type: text/plain; charset=utf-8\r\n\r\n" +
           WithCrLf(mail.body);
}

bool Mailer::Send(const Mail& mail, std::string* error) const {
    const std::string text = MailText(mail);
    return command_.empty() ? WriteOutbox(mail, text, error) : RunCommand(text, error);
}

bool Mailer::WriteOutbox(const Mail& mail, const std::string& text, std::string* error) const {
    // Shared by all threads and Mailer objects of the process, it keeps names apart when several
    // mails fall in the same second.
    static std::atomic<unsigned> sequence{0};
    char name[96];
    std::snprintf(name, sizeof name, "%lld-%d-%u", static_cast<long long>(std::time(nullptr)),
                  static_cast<int>(getpid()), sequence++);
    const std::string final_path = outbox_ + "/" + name + ".eml";
    const std::string temp_path = outbox_ + "/." + name + ".tmp";
    // Written aside and renamed, so a reader of the folder never sees half a mail.
    FILE* f = std::fopen(temp_path.c_str(), "wb");
    if (!f) {
        *error = "cannot create " + temp_path + ": " + std::strerror(errno);
        return false;
    }
    bool ok = std::fwrite(text.data(), 1, text.size(), f) == text.size();
    // fclose stands first in the condition so that it runs even after a short write; it can also
    // fail itself, when buffered bytes cannot be written.
    ok = std::fclose(f) == 0 && ok;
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
    // These pointers lead into the strings of args, which must stay unchanged until the exec.
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    int in[2];
    // Close-on-exec keeps the command from inheriting the pipe's write end, which would stop it
    // from ever seeing end of input. The copy dup2 makes on descriptor 0 does not carry the flag.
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
        dup2(in[0], 0);
        execvp(argv[0], argv.data());
        // Reached only when the exec failed; the non-zero status tells the parent.
        _exit(127);
    }
    close(in[0]);
    // A mail command that stops reading must not take the server with it.
    signal(SIGPIPE, SIG_IGN);
    size_t done = 0;
    while (done < text.size()) {
        // A pipe may take only part of the text, so the loop continues from what was accepted.
        ssize_t n = write(in[1], text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        done += static_cast<size_t>(n);
    }
    // Ends the command's input. It must come before waitpid, or a command reading to the end and
    // this call would wait for each other.
    close(in[1]);
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (done < text.size() || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        *error = "the mail command \"" + command_ + "\" failed";
        return false;
    }
    return true;
}

}  // namespace kx::idserver
