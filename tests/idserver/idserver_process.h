// kestrix-idserver as the tests run it: started on 127.0.0.1 port 0 with a
// data folder, its port read from the "listening on" line, its log in
// DATA.log beside the folder, stopped (or killed) by the test.
#pragma once
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "support/testsupport.h"

namespace kx::test {

// Runs the server as a child process for as long as the object lives. The constructor forks and
// executes it, reads the first line of its standard output through a pipe and takes the port from
// the end of that line. Stop sends a signal and reaps the child; the destructor calls it with
// SIGTERM. pid_ is above zero while there is a child to reap and -1 afterwards.
class IdServerProcess {
public:
    explicit IdServerProcess(const std::filesystem::path& data, std::vector<std::string> extra = {}) {
        std::vector<std::string> args = {ProgramPath("kestrix-idserver").string(), "--listen", "127.0.0.1:0",
                                         "--data", data.string()};
        args.insert(args.end(), extra.begin(), extra.end());
        log_ = data.string() + ".log";
        int out[2];
        if (pipe(out) != 0) throw std::runtime_error("pipe failed");
        pid_ = fork();
        if (pid_ == 0) {
            prctl(PR_SET_PDEATHSIG, SIGKILL);
            dup2(out[1], 1);
            const std::string log = data.string() + ".log";
            int err = open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
            if (err >= 0) dup2(err, 2);
            close(out[0]);
            close(out[1]);
            std::vector<char*> argv;
            for (std::string& a : args) argv.push_back(a.data());
            argv.push_back(nullptr);
            execv(argv[0], argv.data());
            _exit(127);
        }
        // With the parent's write end closed, read returns 0 once the child has exited, so a
        // failed start ends the loop early instead of using up the timeout.
        close(out[1]);
        std::string line;
        char c;
        pollfd p{out[0], POLLIN, 0};
        while (poll(&p, 1, 30000) > 0 && read(out[0], &c, 1) == 1 && c != '\n') line += c;
        close(out[0]);
        size_t colon = line.rfind(':');
        if (line.rfind("listening on ", 0) != 0 || colon == std::string::npos) {
            // A constructor that throws gets no destructor call, so the child is reaped here.
            Stop(SIGKILL);
            throw std::runtime_error("kestrix-idserver did not start: " + line);
        }
        port_ = std::stoi(line.substr(colon + 1));
    }
    ~IdServerProcess() { Stop(SIGTERM); }
    IdServerProcess(const IdServerProcess&) = delete;
    IdServerProcess& operator=(const IdServerProcess&) = delete;

    int port() const { return port_; }
    std::filesystem::path log() const { return log_; }
    std::string server() const { return "127.0.0.1:" + std::to_string(port_); }
    // Ends the server with `sig`; returns its wait status.
    int Stop(int sig) {
        // After a test has stopped the server itself, the destructor's call ends here.
        if (pid_ <= 0) return 0;
        kill(pid_, sig);
        int status = 0;
        waitpid(pid_, &status, 0);
        pid_ = -1;
        return status;
    }

private:
    pid_t pid_ = -1;
    int port_ = -1;
    std::filesystem::path log_;
};

}  // namespace kx::test
