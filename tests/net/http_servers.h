// Servers the HTTP tests talk to, each started on 127.0.0.1 on a free port
// by the test that needs it and stopped when the object goes away: nginx and
// Python's http.server as real peers, and a scripted raw socket server for
// the odd responses (the Python scripts beside this file).
#pragma once
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "support/testsupport.h"

namespace kx::test {

inline std::string NetScript(const std::string& name) { return (SourceDir() / "tests" / "net" / name).string(); }

// A server process that prints its port on the first line of its output.
class ServerProcess {
public:
    explicit ServerProcess(const std::vector<std::string>& argv) {
        int out[2];
        if (pipe(out) != 0) throw std::runtime_error("pipe failed");
        std::vector<char*> cargv;
        for (const std::string& a : argv) cargv.push_back(const_cast<char*>(a.c_str()));
        cargv.push_back(nullptr);
        pid_ = fork();
        if (pid_ < 0) throw std::runtime_error("fork failed");
        if (pid_ == 0) {
            prctl(PR_SET_PDEATHSIG, SIGTERM);  // never outlive a crashed test
            dup2(out[1], 1);
            close(out[0]);
            close(out[1]);
            execvp(cargv[0], cargv.data());
            _exit(127);
        }
        close(out[1]);
        port_ = ReadPort(out[0]);
        close(out[0]);
        if (port_ <= 0) {
            Stop();
            throw std::runtime_error("server did not start: " + argv[1]);
        }
    }
    ~ServerProcess() { Stop(); }
    ServerProcess(const ServerProcess&) = delete;
    ServerProcess& operator=(const ServerProcess&) = delete;

    int port() const { return port_; }
    std::string Url(const std::string& path, const std::string& host = "127.0.0.1") const {
        return "http://" + host + ":" + std::to_string(port_) + path;
    }

private:
    static int ReadPort(int fd) {
        std::string line;
        char c;
        pollfd p{fd, POLLIN, 0};
        while (poll(&p, 1, 30000) > 0 && read(fd, &c, 1) == 1 && c != '\n') line += c;
        try {
            return std::stoi(line);
        } catch (...) {
            return -1;
        }
    }
    void Stop() {
        if (pid_ <= 0) return;
        kill(pid_, SIGTERM);
        waitpid(pid_, nullptr, 0);
        pid_ = -1;
    }
    pid_t pid_ = -1;
    int port_ = -1;
};

// nginx serving `root`, and `vhostRoot` to requests with "Host: localhost".
class NginxServer : public ServerProcess {
public:
    NginxServer(const TempDir& work, const std::filesystem::path& root, const std::filesystem::path& vhostRoot = {})
        : ServerProcess(Args(work, root, vhostRoot)) {}
private:
    static std::vector<std::string> Args(const TempDir& work, const std::filesystem::path& root,
                                         const std::filesystem::path& vhostRoot) {
        std::filesystem::create_directories(work / "nginx");
        std::vector<std::string> args = {"python3", NetScript("nginx_server.py"), (work / "nginx").string(),
                                         root.string()};
        if (!vhostRoot.empty()) args.push_back(vhostRoot.string());
        return args;
    }
};

// Python's http.server (HTTP/1.0) serving `root`.
class PythonHttpServer : public ServerProcess {
public:
    explicit PythonHttpServer(const std::filesystem::path& root)
        : ServerProcess({"python3", NetScript("http_server.py"), root.string()}) {}
};

// The scripted raw server: answers every connection with `response` in
// `mode` ("send", "trickle", "stall") and keeps the last request in `log`.
class RawServer : public ServerProcess {
public:
    RawServer(const TempDir& work, const std::string& response, const std::string& mode = "send")
        : ServerProcess(Args(work, response, mode)), log_(work / "request.log") {}
    std::string LastRequest() const { return ReadFileBytes(log_); }
private:
    static std::vector<std::string> Args(const TempDir& work, const std::string& response, const std::string& mode) {
        WriteFileBytes(work / "response.bin", response);
        return {"python3", NetScript("raw_server.py"), "--response", (work / "response.bin").string(),
                "--mode", mode, "--log", (work / "request.log").string()};
    }
    std::filesystem::path log_;
};

}  // namespace kx::test
