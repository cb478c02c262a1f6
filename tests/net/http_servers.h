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
        return scheme_ + "://" + host + ":" + std::to_string(port_) + path;
    }

protected:
    void SetScheme(const std::string& scheme) { scheme_ = scheme; }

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
    std::string scheme_ = "http";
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

// nginx speaking TLS with `cert` and `key` on its default server, with the
// directives of `extra` (locations, redirects) added to it; "https" URLs.
class NginxTlsServer : public ServerProcess {
public:
    NginxTlsServer(const TempDir& work, const std::filesystem::path& root, const std::filesystem::path& cert,
                   const std::filesystem::path& key, const std::string& extra = "")
        : ServerProcess(Args(work, root, cert, key, extra)) {
        SetScheme("https");
    }
private:
    static std::vector<std::string> Args(const TempDir& work, const std::filesystem::path& root,
                                         const std::filesystem::path& cert, const std::filesystem::path& key,
                                         const std::string& extra) {
        static int servers = 0;  // each its own prefix: several may share one folder
        const std::filesystem::path prefix = work / ("nginx-tls-" + std::to_string(++servers));
        std::filesystem::create_directories(prefix);
        WriteFileBytes(prefix / "extra.conf", extra);
        return {"python3", NetScript("nginx_server.py"), prefix.string(), root.string(), "--tls", cert.string(),
                key.string(), "--extra", (prefix / "extra.conf").string()};
    }
};

// nginx without TLS but with `extra` directives (the http side of redirects).
class NginxPlainServer : public ServerProcess {
public:
    NginxPlainServer(const TempDir& work, const std::filesystem::path& root, const std::string& extra)
        : ServerProcess(Args(work, root, extra)) {}
private:
    static std::vector<std::string> Args(const TempDir& work, const std::filesystem::path& root,
                                         const std::string& extra) {
        const std::filesystem::path prefix = work / "nginx-plain";
        std::filesystem::create_directories(prefix);
        WriteFileBytes(prefix / "extra.conf", extra);
        return {"python3", NetScript("nginx_server.py"), prefix.string(), root.string(), "--extra",
                (prefix / "extra.conf").string()};
    }
};

// openssl s_server -WWW serving `root` with `cert`, plus `options`.
class OpensslServer : public ServerProcess {
public:
    OpensslServer(const std::filesystem::path& root, const std::filesystem::path& cert,
                  const std::filesystem::path& key, const std::vector<std::string>& options = {})
        : ServerProcess(Args(root, cert, key, options)) {
        SetScheme("https");
    }
private:
    static std::vector<std::string> Args(const std::filesystem::path& root, const std::filesystem::path& cert,
                                         const std::filesystem::path& key, const std::vector<std::string>& options) {
        std::vector<std::string> args = {"python3", NetScript("s_server.py"), root.string(), cert.string(),
                                         key.string()};
        args.insert(args.end(), options.begin(), options.end());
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
// With `tls` = {CERT, KEY, "notify"|"cut"} it speaks TLS ("https" URLs).
class RawServer : public ServerProcess {
public:
    RawServer(const TempDir& work, const std::string& response, const std::string& mode = "send",
              const std::vector<std::string>& tls = {})
        : ServerProcess(Args(work, response, mode, tls)), log_(work / "request.log") {
        if (!tls.empty()) SetScheme("https");
    }
    std::string LastRequest() const { return ReadFileBytes(log_); }
private:
    static std::vector<std::string> Args(const TempDir& work, const std::string& response, const std::string& mode,
                                         const std::vector<std::string>& tls) {
        WriteFileBytes(work / "response.bin", response);
        std::vector<std::string> args = {"python3", NetScript("raw_server.py"), "--response",
                                         (work / "response.bin").string(), "--mode", mode, "--log",
                                         (work / "request.log").string()};
        if (tls.size() == 3) args.insert(args.end(), {"--tls", tls[0], tls[1], "--close", tls[2]});
        return args;
    }
    std::filesystem::path log_;
};

// Random bytes from Python into `path`; returns their MD5.
inline std::string WriteRandomFile(const std::filesystem::path& path, int megabytes) {
    auto r = RunPython(
        "import hashlib, os, sys\n"
        "h = hashlib.md5()\n"
        "with open(sys.argv[1], 'wb') as f:\n"
        "    for _ in range(int(sys.argv[2])):\n"
        "        b = os.urandom(1 << 20); h.update(b); f.write(b)\n"
        "print(h.hexdigest())\n",
        {path.string(), std::to_string(megabytes)});
    EXPECT_EQ(r.exit_code, 0) << r.output;
    return r.output.substr(0, 32);
}

inline std::string Md5Of(const std::filesystem::path& path) {
    auto r = RunPython(
        "import hashlib, sys\n"
        "h = hashlib.md5()\n"
        "with open(sys.argv[1], 'rb') as f:\n"
        "    for b in iter(lambda: f.read(1 << 20), b''): h.update(b)\n"
        "print(h.hexdigest())\n",
        {path.string()});
    EXPECT_EQ(r.exit_code, 0) << r.output;
    return r.output.substr(0, 32);
}

}  // namespace kx::test
