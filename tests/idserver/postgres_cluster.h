// A private PostgreSQL server for the tests: initdb in a temporary folder,
// started by pg_ctl on a free loopback port, stopped and removed at the end.
// PostgreSQL refuses to run as root, so as root the cluster belongs to the
// "postgres" account. Available() is false, with the reason, where the
// PostgreSQL programs are missing.
#pragma once
#include <netinet/in.h>
#include <pwd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "support/testsupport.h"

namespace kx::test {

class PostgresCluster {
public:
    PostgresCluster() {
        for (const char* v : {"17", "16", "15", "14", "13"}) {
            const std::filesystem::path bin = std::string("/usr/lib/postgresql/") + v + "/bin";
            if (std::filesystem::exists(bin / "initdb")) bin_ = bin;
            if (!bin_.empty()) break;
        }
        if (bin_.empty()) {
            why_ = "no PostgreSQL server programs (/usr/lib/postgresql/*/bin/initdb)";
            return;
        }
        std::vector<std::string> as;
        if (geteuid() == 0) {
            passwd* pw = getpwnam("postgres");
            if (!pw) {
                why_ = "running as root and there is no postgres account to run PostgreSQL as";
                return;
            }
            std::filesystem::permissions(dir_.path(), std::filesystem::perms::all);
            chown(dir_.path().c_str(), pw->pw_uid, pw->pw_gid);
            as_ = {"runuser", "-u", "postgres", "--"};
        }
        port_ = FreePort();
        auto init = Run({(bin_ / "initdb").string(), "-D", (dir_ / "db").string(), "-A", "trust", "-U", "kx",
                         "--no-sync", "-E", "UTF8"});
        if (init.exit_code != 0) {
            why_ = "initdb failed: " + init.output;
            return;
        }
        auto start = Run({(bin_ / "pg_ctl").string(), "-D", (dir_ / "db").string(), "-w", "-l", (dir_ / "log").string(),
                          "-o",
                          "-p " + std::to_string(port_) + " -k " + dir_.path().string() +
                              " -c listen_addresses=127.0.0.1 -c fsync=off -c max_connections=300",
                          "start"});
        if (start.exit_code != 0) {
            why_ = "pg_ctl start failed: " + start.output;
            return;
        }
        running_ = true;
    }
    ~PostgresCluster() {
        if (running_) Run({(bin_ / "pg_ctl").string(), "-D", (dir_ / "db").string(), "-m", "immediate", "stop"});
    }
    PostgresCluster(const PostgresCluster&) = delete;
    PostgresCluster& operator=(const PostgresCluster&) = delete;

    bool Available() const { return running_; }
    const std::string& why() const { return why_; }
    // A new empty database on the cluster, as a store address.
    std::string NewDatabase(const std::string& name) {
        Run({(bin_ / "createdb").string(), "-h", "127.0.0.1", "-p", std::to_string(port_), "-U", "kx", name});
        return Url(name);
    }
    // pg_dump of database `name` into `file` (custom format), as the README tells operators.
    CommandResult Dump(const std::string& name, const std::filesystem::path& file) {
        return Run({(bin_ / "pg_dump").string(), "--format=custom", "--file", file.string(), Url(name)});
    }
    // pg_restore of `file` into the new, empty database `name`.
    CommandResult Restore(const std::filesystem::path& file, const std::string& name) {
        NewDatabase(name);
        return Run({(bin_ / "pg_restore").string(), "--dbname", Url(name), file.string()});
    }
    // A folder the cluster's account can write, for its dump files.
    std::filesystem::path folder() const { return dir_.path(); }
    std::string Url(const std::string& name) const {
        return "postgresql://kx@127.0.0.1:" + std::to_string(port_) + "/" + name;
    }

private:
    CommandResult Run(std::vector<std::string> argv) {
        argv.insert(argv.begin(), as_.begin(), as_.end());
        return RunCommand(argv);
    }
    static int FreePort() {
        int s = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof a;
        bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a);
        getsockname(s, reinterpret_cast<sockaddr*>(&a), &len);
        close(s);
        return ntohs(a.sin_port);
    }

    TempDir dir_;
    std::filesystem::path bin_;
    std::vector<std::string> as_;
    std::string why_;
    int port_ = 0;
    bool running_ = false;
};

}  // namespace kx::test
