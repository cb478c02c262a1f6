// Two local users on one shared sticky folder (as /tmp or a shared
// download folder): whatever journal or temporary file one plants beside
// the other's archive, the other's kestrix refuses it and changes nothing
// of the victim's files. The accounts are made for the test (as root) and
// removed after it.
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>

#include "zip/records.h"
#include "zip/replace_journal.h"
#include "zip/zip_writer_support.h"

namespace kx::zip::test {
namespace {

using kx::test::ProgramPath;
using kx::test::RunCommand;
using kx::test::TempDir;

struct Account {
    std::string name;
    uid_t uid = 0;
    gid_t gid = 0;
    fs::path data;  // its XDG_DATA_HOME
};

class SharedFolder : public ::testing::Test {
protected:
    void SetUp() override {
        if (geteuid() != 0) GTEST_SKIP() << "needs root to make the attacker and victim accounts";
        if (!kx::test::HaveProgram("useradd") || !kx::test::HaveProgram("runuser"))
            GTEST_SKIP() << "needs useradd and runuser";
        fs::permissions(top_.path(), fs::perms::owner_all | fs::perms::others_exec | fs::perms::group_exec);
        for (Account* a : {&victim_, &attacker_}) {
            a->name = std::string(a == &victim_ ? "kxv" : "kxa") + std::to_string(getpid());
            auto made = RunCommand({"useradd", "-M", "-N", "-s", "/usr/sbin/nologin", a->name});
            ASSERT_EQ(made.exit_code, 0) << made.output;
            made_.push_back(a->name);
            const passwd* pw = getpwnam(a->name.c_str());
            ASSERT_NE(pw, nullptr);
            a->uid = pw->pw_uid;
            a->gid = pw->pw_gid;
            a->data = top_ / (a->name + "-data");
            fs::create_directories(a->data);
            ASSERT_EQ(chown(a->data.c_str(), a->uid, a->gid), 0);
        }
        shared_ = top_ / "shared";
        fs::create_directories(shared_);
        chmod(shared_.c_str(), 01777);
    }
    void TearDown() override {
        for (const std::string& name : made_) RunCommand({"userdel", name});
    }

    // kestrix ARGS as the victim, in the shared folder.
    kx::test::CommandResult AsVictim(std::vector<std::string> args) {
        std::vector<std::string> argv = {"runuser", "-u", victim_.name, "--", "env",
                                         "XDG_DATA_HOME=" + victim_.data.string(),
                                         "KESTRIX_REGISTRY_DIR=" + (victim_.data / "registry").string(),
                                         ProgramPath("kestrix").string()};
        argv.insert(argv.end(), args.begin(), args.end());
        return RunCommand(argv, "", {}, shared_);
    }
    // Runs `plant` in a child process as the attacker; true when it succeeded.
    bool AsAttacker(const std::function<bool()>& plant) {
        pid_t pid = fork();
        if (pid == 0) {
            if (setgroups(0, nullptr) != 0 || setgid(attacker_.gid) != 0 || setuid(attacker_.uid) != 0) _exit(2);
            setenv("XDG_DATA_HOME", attacker_.data.c_str(), 1);
            _exit(plant() ? 0 : 1);
        }
        int status = 0;
        waitpid(pid, &status, 0);
        return WIFEXITED(status) && WEXITSTATUS(status) == 0;
    }
    // A file of the victim's.
    void VictimFile(const fs::path& path, const std::string& data, mode_t mode) {
        Write(path, data);
        ASSERT_EQ(chown(path.c_str(), victim_.uid, victim_.gid), 0);
        ASSERT_EQ(chmod(path.c_str(), mode), 0);
    }

    TempDir top_;
    fs::path shared_;
    Account victim_, attacker_;
    std::vector<std::string> made_;
};

uint64_t CentralStart(const std::string& archive) {
    return Get32(reinterpret_cast<const uint8_t*>(archive.data() + archive.size() - 22) + 16);
}

TEST_F(SharedFolder, NothingAnotherUserPlantsIsApplied) {
    // The victim's archive (0644) and a private file of the victim's.
    TempDir made;
    Write(made / "a.txt", "the victim's entry\n");
    Write(made / "b.bin", RandomBytes(70000, 3));
    ASSERT_EQ(Zip(made.path(), "v.zip", {"a.txt", "b.bin"}).result, 0);
    const std::string archive = Read(made / "v.zip");
    const std::string secret = "the victim's private words\n";
    const fs::path journal = JournalPath((shared_ / "v.zip").string());

    struct Case {
        const char* what;
        std::function<bool(const fs::path& shared, const std::string& archive)> plant;
        const char* said;
    } cases[] = {
        {"a grow journal made for the archive",
         [](const fs::path& shared, const std::string& archive) {
             ReplaceJournal j;
             std::string why;
             const uint64_t start = CentralStart(archive);
             return j.BeginGrow((shared / "v.zip").string(), start, "attacker's bytes" + archive.substr(start), why);
         },
         "not a private file of this user"},
        {"a copy-over journal naming the attacker's archive",
         [](const fs::path& shared, const std::string&) {
             kx::test::WriteFileBytes(shared / "zi-1-AAAAAA", "PK\5\6 the attacker's archive");
             ReplaceJournal j;
             std::string why;
             return j.BeginCopy((shared / "v.zip").string(), (shared / "zi-1-AAAAAA").string(), why);
         },
         "not a private file of this user"},
        {"a complete copy-over journal naming the victim's private file",
         [](const fs::path& shared, const std::string&) {
             ReplaceJournal j;
             std::string why;
             if (!j.BeginCopy((shared / "v.zip").string(), (shared / "secret.txt").string(), why)) return false;
             std::string image = kx::test::ReadFileBytes(JournalPath((shared / "v.zip").string()));
             image[8] = 'C';
             kx::test::WriteFileBytes(JournalPath((shared / "v.zip").string()), image);
             return true;
         },
         "not a private file of this user"},
        {"a grow journal with an empty check range",
         [](const fs::path& shared, const std::string& archive) {
             ReplaceJournal j;
             std::string why;
             const uint64_t start = CentralStart(archive);
             if (!j.BeginGrow((shared / "v.zip").string(), start, archive.substr(start), why)) return false;
             std::string image = kx::test::ReadFileBytes(JournalPath((shared / "v.zip").string()));
             for (int i = 0; i < 8; ++i) image[48 + i] = image[40 + i];  // the range starts where it ends
             kx::test::WriteFileBytes(JournalPath((shared / "v.zip").string()), image);
             return true;
         },
         "not a private file of this user"},
        {"a symbolic link to the victim's private file",
         [](const fs::path& shared, const std::string&) {
             return symlink((shared / "secret.txt").c_str(), JournalPath((shared / "v.zip").string()).c_str()) == 0;
         },
         "it is a symbolic link"},
    };
    for (const Case& c : cases) {
        for (const auto& e : fs::directory_iterator(shared_)) fs::remove(e.path());
        VictimFile(shared_ / "v.zip", archive, 0644);
        VictimFile(shared_ / "secret.txt", secret, 0600);
        ASSERT_TRUE(AsAttacker([&] { return c.plant(shared_, archive); })) << c.what;
        ASSERT_TRUE(fs::exists(fs::symlink_status(journal))) << c.what;
        const std::string planted = fs::is_symlink(journal) ? "" : Read(journal);

        auto list = AsVictim({"list", "v.zip"});
        EXPECT_NE(list.output.find(c.said), std::string::npos) << c.what << "\n" << list.output;
        EXPECT_NE(list.output.find("it is not applied and is left as it is"), std::string::npos) << list.output;
        Write(shared_ / "new.txt", "new\n");
        chmod((shared_ / "new.txt").c_str(), 0644);
        auto add = AsVictim({"add", "v.zip", "new.txt"});
        EXPECT_EQ(add.exit_code, 1) << c.what << "\n" << add.output;
        EXPECT_EQ(Read(shared_ / "v.zip"), archive) << c.what;
        EXPECT_EQ(Read(shared_ / "secret.txt"), secret) << c.what;
        struct stat st;
        ASSERT_EQ(stat((shared_ / "secret.txt").c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, 0600u) << c.what;
        EXPECT_EQ(st.st_uid, victim_.uid) << c.what;
        // Left as it is: never deleted, never changed.
        ASSERT_TRUE(fs::exists(fs::symlink_status(journal))) << c.what;
        if (!planted.empty()) {
            EXPECT_EQ(Read(journal), planted) << c.what;
        }
        for (const auto& e : fs::directory_iterator(shared_)) {
            if (e.path().filename().string().rfind("zi-1-", 0) == 0) {
                EXPECT_TRUE(fs::exists(e.path()));
            }
        }
    }
}

// The attacker's "temporary file of a stopped run" beside the victim's
// archive stays: the victim's run removes only its own user's.
TEST_F(SharedFolder, AnotherUsersTemporaryFileIsNotRemoved) {
    pid_t gone = fork();
    if (gone == 0) _exit(0);
    waitpid(gone, nullptr, 0);
    const fs::path theirs = shared_ / ("zi-" + std::to_string(gone) + "-AbCdEf");
    ASSERT_TRUE(AsAttacker([&] {
        kx::test::WriteFileBytes(theirs, "the attacker's file");
        return true;
    }));
    Write(shared_ / "new.txt", "new\n");
    chmod((shared_ / "new.txt").c_str(), 0644);
    auto add = AsVictim({"add", "v.zip", "new.txt"});
    EXPECT_EQ(add.exit_code, 0) << add.output;
    EXPECT_TRUE(fs::exists(theirs));
    EXPECT_EQ(add.output.find("removed"), std::string::npos) << add.output;
}

}  // namespace
}  // namespace kx::zip::test
