// The signing commands end to end, as a user runs them: make keys, certify
// one with the other, sign with the certificate and with signer information,
// verify with trust and encounters, mark trust, encrypt and decrypt.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <map>
#include <regex>
#include <set>

#include "support/testsupport.h"

namespace {

using kx::test::CommandResult;
using kx::test::ReadFileBytes;
using kx::test::TempDir;
using kx::test::WriteFileBytes;

// Runs the real program in a temporary directory, with the registry, the user data and the
// passphrase all given through the environment. State lives in files between the runs of a test,
// so a later command sees the keys, trust and encounters left by earlier ones, and the order of
// the commands is part of what is tested. Each test gets a new fixture and therefore starts with
// no keys.
class SigningCommands : public ::testing::Test {
protected:
    // The arguments are taken by value so that the program's path can be put in front of them.
    // Commands run in dir_, which is why tests pass bare file names and then look for the results
    // under dir_.
    CommandResult Run(std::vector<std::string> args, const std::string& pass = "my pass phrase") {
        args.insert(args.begin(), kx::test::ProgramPath("kestrix").string());
        return kx::test::RunCommand(args, "",
                                    {"KESTRIX_REGISTRY_DIR=" + registry_.string(),
                                     "XDG_DATA_HOME=" + (dir_ / "data").string(), "KESTRIX_PASSPHRASE=" + pass},
                                    dir_.path());
    }
    // As Run, on a disk that takes no more bytes (a file-size limit of 0).
    CommandResult RunOnFullDisk(std::vector<std::string> args) {
        // With sh -c, the first argument after the script becomes $0, here the program, and the
        // rest become "$@". Ignoring XFSZ matters: a write over the limit would otherwise kill the
        // process, while now it fails with an error the program can report. The ignored signal and
        // the limit both survive exec.
        args.insert(args.begin(), {"sh", "-c", "trap '' XFSZ; ulimit -f 0; exec \"$0\" \"$@\"",
                                   kx::test::ProgramPath("kestrix").string()});
        return kx::test::RunCommand(args, "", {"KESTRIX_REGISTRY_DIR=" + registry_.string(),
                                               "XDG_DATA_HOME=" + (dir_ / "data").string(),
                                               "KESTRIX_PASSPHRASE=my pass phrase"},
                                    dir_.path());
    }
    // The ID the last "keygen" printed.
    static std::string IdOf(const CommandResult& r) {
        std::smatch m;
        // An ID is 32 characters of digits, capitals and dashes. When nothing matches, the result
        // is an empty string, which callers test for. The match is copied out with str(), so
        // passing a temporary result, as in IdOf(Run(...)), is fine.
        static const std::regex id(" ID = ([0-9A-Z-]{32})");
        return std::regex_search(r.output, m, id) ? m[1].str() : "";
    }
    // Searches for the folder instead of assuming the levels above it. The iterator throws if the
    // data folder does not exist, so call this only after a command such as keygen has made it.
    std::string SigFolder() {
        for (auto& e : std::filesystem::recursive_directory_iterator(dir_ / "data"))
            if (e.path().filename() == "sig") return e.path();
        return "";
    }
    TempDir dir_;
    // Not const, because some tests point it at a place that cannot be created to make storing
    // fail. It is built from dir_ and so must stay declared after it.
    std::filesystem::path registry_ = dir_ / "registry";
};

TEST_F(SigningCommands, KeysSignVerifyTrustAndEncounters) {
    CommandResult made = Run({"keygen", "--name", "Alice", "--from", "2020-01-01", "--to", "2035-06-30 12:00"});
    ASSERT_EQ(made.exit_code, 0) << made.output;
    std::string alice = IdOf(made);
    ASSERT_EQ(alice.size(), 32u) << made.output;
    struct stat st;
    ASSERT_EQ(stat((SigFolder() + "/" + alice + ".key").c_str(), &st), 0);
    // The private key file must be for its owner only, and the next check makes sure that the
    // passphrase was not written into it as plain text.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(ReadFileBytes(SigFolder() + "/" + alice + ".key").find("my pass phrase"), std::string::npos);

    WriteFileBytes(dir_ / "pass", "notary secret\n");
    CommandResult notary_made = Run({"keygen", "--name", "Notary", "--passphrase-file", "pass"});
    ASSERT_EQ(notary_made.exit_code, 0) << notary_made.output;
    std::string notary = IdOf(notary_made);
    CommandResult keys = Run({"keys"});
    // The star is expected on the key made last, and the earlier key is listed with two blanks in
    // its place.
    EXPECT_NE(keys.output.find("* " + notary), std::string::npos) << keys.output;
    EXPECT_NE(keys.output.find("  " + alice), std::string::npos);

    WriteFileBytes(dir_ / "statement.txt", "The key <SIGNATUREID> is Alice's.\n");
    // The notary certifies Alice's public .txt file, so her private key and passphrase are not
    // involved; the passphrase file is the one for the notary's key.
    CommandResult certified = Run({"certify", SigFolder() + "/" + alice + ".txt", "--notary-key", notary,
                                   "--subject", "Alice Example", "--statement", "statement.txt", "-o", "alice.cer",
                                   "--passphrase-file", "pass"});
    ASSERT_EQ(certified.exit_code, 0) << certified.output;
    // Searching backwards from position 0 can match only at the very start, so this is a test for
    // a prefix.
    EXPECT_EQ(ReadFileBytes(dir_ / "alice.cer").rfind("-----Vellamark: Digital Certificate-----V.1.0\r\n", 0), 0u);
    ASSERT_EQ(Run({"add-cert", "alice.cer"}).exit_code, 0);
    EXPECT_EQ(Run({"add-cert", "alice.cer"}).exit_code, 1) << "the same notary again is not replaced without consent";

    // The length is given because the text begins with a zero byte, at which a plain C string
    // would end. Two control bytes, a blank, six letters and the line end make 11.
    WriteFileBytes(dir_ / "report.bin", std::string("\x00\x01 binary\r\n", 11));
    // A wrong passphrase must fail before any output file appears. This attempt must not count as
    // an encounter either: further down, Sign stands at 1 although two sign commands were run by
    // then.
    EXPECT_EQ(Run({"sign", "report.bin", "-o", "signed.bin", "--key", alice}, "wrong").exit_code, 2);
    EXPECT_FALSE(std::filesystem::exists(dir_ / "signed.bin"));
    CommandResult signed_ = Run({"sign", "report.bin", "-o", "signed.bin", "--key", alice});
    ASSERT_EQ(signed_.exit_code, 0) << signed_.output;
    EXPECT_NE(signed_.output.find("with notary certificates"), std::string::npos);

    CommandResult verified = Run({"verify", "signed.bin"});
    EXPECT_EQ(verified.exit_code, 0) << verified.output;
    EXPECT_NE(verified.output.find("Name:          Alice Example"), std::string::npos) << verified.output;
    EXPECT_NE(verified.output.find("Trust:         TRUSTED, CERTIFIED"), std::string::npos);
    // The second verification is there for the count: the encounters below must show Verify 2.
    EXPECT_EQ(Run({"verify", "signed.bin"}).exit_code, 0);
    CommandResult seen = Run({"encounters", alice});
    EXPECT_NE(seen.output.find("Verify        2"), std::string::npos) << seen.output;
    EXPECT_NE(seen.output.find("Sign          1"), std::string::npos);

    EXPECT_EQ(Run({"trust", alice, "distrusted"}).exit_code, 0);
    // The file has not changed since it verified with 0. The exit code is now 1 only because of
    // the trust setting, so scripts can rely on the code to notice a distrusted signer.
    EXPECT_EQ(Run({"verify", "signed.bin"}).exit_code, 1);
    CommandResult ids = Run({"ids"});
    EXPECT_NE(ids.output.find(alice + "  DISTRUSTED  *Alice"), std::string::npos) << ids.output;
    EXPECT_NE(ids.output.find("Ostrevin Signature Notarization Service"), std::string::npos);
    EXPECT_EQ(Run({"trust", alice, "unknown"}).exit_code, 0);
    // Alice's own trust is now unknown, so --trusted can pass only through the notary's
    // certificate. Once the notary is set to unknown as well, the same command on the same file
    // has to exit with 1.
    CommandResult unknown = Run({"verify", "--trusted", "signed.bin"});
    EXPECT_EQ(unknown.exit_code, 0) << "a TRUSTED notary's valid certificate makes the signer TRUSTED: " << unknown.output;
    EXPECT_EQ(Run({"trust", notary, "unknown"}).exit_code, 0);
    EXPECT_EQ(Run({"verify", "--trusted", "signed.bin"}).exit_code, 1);

    // Signer information instead of the certificates.
    ASSERT_EQ(Run({"sign", "report.bin", "-o", "info.bin", "--key", alice, "--signer-info"}).exit_code, 0);
    // The name now comes from the key, Alice, and not from the certificate's subject, Alice
    // Example, which shows that the certificates were really left out.
    CommandResult info = Run({"verify", "info.bin"});
    EXPECT_NE(info.output.find("Name:          Alice (not certified)"), std::string::npos) << info.output;
    // The notary's passphrase is the right one here, but no certificate was ever added for that
    // key, so a signature that must be certified is refused.
    EXPECT_EQ(Run({"sign", "report.bin", "-o", "x.bin", "--key", notary, "--certified"}, "notary secret").exit_code, 2);
}

// A trust decision or a new key whose records cannot be stored is never
// reported as made: the command says why and exits 2.
TEST_F(SigningCommands, EverythingAfterTwoDashesIsAFileName) {
    ASSERT_EQ(Run({"keygen", "--name", "Dash"}).exit_code, 0);
    WriteFileBytes(dir_ / "-dash.txt", "a name like an option\n");
    // A name with a leading dash is accepted directly as the value of -o, while an input file with
    // such a name needs the two dashes before it.
    CommandResult r = Run({"sign", "-o", "-signed", "--", "-dash.txt"});
    ASSERT_EQ(r.exit_code, 0) << r.output;
    r = Run({"verify", "--", "-signed"});
    EXPECT_EQ(r.exit_code, 0) << r.output;
    r = Run({"unsign", "-o", "-original", "--", "-signed"});
    EXPECT_EQ(r.exit_code, 0) << r.output;
    EXPECT_EQ(ReadFileBytes(dir_ / "-original"), "a name like an option\n");
    // The word after the two dashes is not taken for an option, yet the limit on the number of
    // files still applies to it.
    EXPECT_EQ(Run({"verify", "--", "-signed", "second"}).exit_code, 2) << "one file only";
}

TEST_F(SigningCommands, SettingsThatCannotBeStoredFailTheCommand) {
    std::string id = IdOf(Run({"keygen", "--name", "Carol"}));
    ASSERT_FALSE(id.empty());
    CommandResult refused = RunOnFullDisk({"trust", id, "distrusted"});
    EXPECT_EQ(refused.exit_code, 2) << refused.output;
    // The line that would announce the new trust must not appear when saving failed. The ids
    // command below then confirms that the stored record still says TRUSTED, as keygen left it.
    EXPECT_EQ(refused.output.find(id + " DISTRUSTED"), std::string::npos) << refused.output;
    EXPECT_NE(refused.output.find("could not be saved"), std::string::npos) << refused.output;
    EXPECT_NE(Run({"ids"}).output.find(id + "  TRUSTED"), std::string::npos);

    // A folder below a plain file cannot be created by any user, root included, so this makes
    // storing fail without depending on permissions.
    WriteFileBytes(dir_ / "plain-file", "x");
    registry_ = dir_ / "plain-file" / "registry";  // a folder that cannot be made
    CommandResult made = Run({"keygen", "--name", "Dave"});
    EXPECT_EQ(made.exit_code, 2) << made.output;
    EXPECT_NE(made.output.find("could not be stored"), std::string::npos) << made.output;
    EXPECT_NE(made.output.find("plain-file/registry/HKEY_CURRENT_USER.txt"), std::string::npos) << made.output;
}

// Names from a trust record, a signed file and an archive reach the terminal
// with their control and bidirectional characters made visible.
TEST_F(SigningCommands, UntrustedTextIsShownEscaped) {
    // Reports whether the output still holds an escape, a bell, a right-to-left override (U+202E,
    // three bytes in UTF-8) or a carriage return. Line feeds are left out because normal output is
    // full of them.
    const auto raw = [](const std::string& out) {
        return out.find('\x1b') != std::string::npos || out.find('\x07') != std::string::npos ||
               out.find("\xe2\x80\xae") != std::string::npos || out.find('\r') != std::string::npos;
    };
    // The escape character is shown in caret notation, where 0x1b plus 0x40 gives "[". So it
    // prints as ^[ and the "[2J" after it stays as it was, which makes "^[[2J" in the expected
    // text. The override is printed as its code point.
    std::string id = IdOf(Run({"keygen", "--name", "Eve\x1b[2J\xe2\x80\xae"}));
    ASSERT_FALSE(id.empty());
    CommandResult ids = Run({"ids"});
    EXPECT_FALSE(raw(ids.output)) << ids.output;
    EXPECT_NE(ids.output.find("Eve^[[2J<U+202E>"), std::string::npos) << ids.output;

    // The hostile text is in the name of the signed file. The output has a harmless name, so
    // verify can only get the text from inside the signature. Bell and backspace must come out as
    // ^G and ^H.
    const std::string name = "tampered\x1b]0;x\x07\x08.txt";
    WriteFileBytes(dir_ / name, "text");
    ASSERT_EQ(Run({"sign", name, "-o", "signed.txt"}).exit_code, 0);
    CommandResult verified = Run({"verify", "signed.txt"});
    EXPECT_EQ(verified.exit_code, 0) << verified.output;
    EXPECT_FALSE(raw(verified.output)) << verified.output;
    EXPECT_NE(verified.output.find("Original name: tampered^[]0;x^G^H.txt"), std::string::npos) << verified.output;

    // The backslashes are doubled so that Python, not C++, turns the escapes into characters in
    // the entry name.
    ASSERT_EQ(kx::test::RunPython("import zipfile, sys\n"
                                  "with zipfile.ZipFile(sys.argv[1], 'w') as z:\n"
                                  "    z.writestr('red\\x1b[31m\\u202e.txt', b'x')\n",
                                  {(dir_ / "names.zip").string()})
                  .exit_code,
              0);
    for (const char* command : {"list", "test"}) {
        CommandResult listed = Run({command, "names.zip"});
        EXPECT_EQ(listed.exit_code, 0) << listed.output;
        EXPECT_FALSE(raw(listed.output)) << command << listed.output;
        EXPECT_NE(listed.output.find("red^[[31m"), std::string::npos) << command << listed.output;
    }
}

// Work files fit whatever the target's length, an interrupted command leaves
// neither its work file nor part of its output, and what the commands create
// gets owner-only folders and fixed file modes whatever the umask.
TEST_F(SigningCommands, WorkFilesOutputsAndModes) {
    // With a umask of 000 nothing is masked out, so the modes checked below are the ones the
    // program asks for. Under a common umask such as 022, a file created with 0666 would also end
    // up as 0644 and the check would prove nothing.
    CommandResult made = kx::test::RunCommand(
        {"sh", "-c", "umask 000; exec \"$0\" keygen --name Umask", kx::test::ProgramPath("kestrix").string()}, "",
        {"KESTRIX_REGISTRY_DIR=" + registry_.string(), "XDG_DATA_HOME=" + (dir_ / "data").string(),
         "KESTRIX_PASSPHRASE=my pass phrase"},
        dir_.path());
    std::string id = IdOf(made);
    ASSERT_FALSE(id.empty()) << made.output;
    const auto mode = [](const std::filesystem::path& p) {
        // A file that cannot be examined gives 01000, a value that no mode masked with 0777 can
        // have, so a missing file fails every comparison.
        struct stat st {};
        return stat(p.c_str(), &st) == 0 ? st.st_mode & 0777 : 01000u;
    };
    const std::filesystem::path sig = SigFolder();
    EXPECT_EQ(mode(sig), 0700u);
    EXPECT_EQ(mode(sig.parent_path()), 0700u);  // the user-data folder
    EXPECT_EQ(mode(sig / (id + ".key")), 0600u);
    EXPECT_EQ(mode(sig / (id + ".txt")), 0644u);

    // File names on Linux are usually limited to 255 bytes. At 250 characters the name itself is
    // valid, but a work file named by adding more than five characters to it could not be created.
    const std::string long_name(250, 'n');
    WriteFileBytes(dir_ / "doc.txt", "a document\n");
    ASSERT_EQ(Run({"sign", "doc.txt", "-o", long_name}).exit_code, 0);
    // Started through sh for the umask again, and without a passphrase, because verifying does not
    // need one. It also writes ENCOUNT.DAT, whose mode is checked next.
    CommandResult verified = kx::test::RunCommand(
        {"sh", "-c", "umask 000; exec \"$0\" verify \"$1\" --original \"$2\"", kx::test::ProgramPath("kestrix").string(),
         long_name, long_name + ".o"},
        "", {"KESTRIX_REGISTRY_DIR=" + registry_.string(), "XDG_DATA_HOME=" + (dir_ / "data").string()}, dir_.path());
    EXPECT_EQ(verified.exit_code, 0) << verified.output;
    EXPECT_EQ(ReadFileBytes(dir_ / (long_name + ".o")), "a document\n");
    EXPECT_EQ(mode(sig.parent_path() / "ENCOUNT.DAT"), 0644u);
    ASSERT_EQ(Run({"encrypt", "doc.txt", "-o", long_name + ".x", "--password"}, "long enough").exit_code, 0);
    ASSERT_EQ(Run({"decrypt", long_name + ".x", "-o", long_name + ".y"}, "long enough").exit_code, 0);
    EXPECT_EQ(ReadFileBytes(dir_ / (long_name + ".y")), "a document\n");

    // Ctrl+C at the first progress line of each long command.
    std::string data(3 << 20, '\0');
    // The shifted term changes the pattern every 2048 bytes, so the data is not one 256-byte block
    // repeated over and over.
    for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>(i * 7 + (i >> 11));
    WriteFileBytes(dir_ / "big", data);
    ASSERT_EQ(Run({"encrypt", "big", "-o", "big.kxe", "--password"}, "long enough").exit_code, 0);
    WriteFileBytes(dir_ / "huge", std::string(50 << 20, 'h'));  // the digest and the copy are fast
    ASSERT_EQ(Run({"sign", "huge", "-o", "big.sig"}).exit_code, 0);
    // The checks below read the output's name from command[3], so a command added here must have
    // it in the same position.
    const std::vector<std::vector<std::string>> commands = {
        {"encrypt", "big", "-o", "out.kxe", "--password"},
        {"decrypt", "big.kxe", "-o", "out.plain"},
        {"verify", "big.sig", "--original", "out.original"},
    };
    for (const auto& command : commands) {
        SCOPED_TRACE(command[0]);
        std::vector<std::string> args = {"python3",
                                         (kx::test::SourceDir() / "tests/support/ctrl_c_at_progress.py").string(),
                                         kx::test::ProgramPath("kestrix").string()};
        args.insert(args.end(), command.begin(), command.end());
        // Run cannot be used, because the Python helper has to be the process that starts the
        // program and interrupts it. The helper gets the program's path first and then the
        // command's own arguments.
        CommandResult r = kx::test::RunCommand(args, "",
                                               {"KESTRIX_REGISTRY_DIR=" + registry_.string(),
                                                "XDG_DATA_HOME=" + (dir_ / "data").string(),
                                                "KESTRIX_PASSPHRASE=long enough"},
                                               dir_.path());
        EXPECT_NE(r.output.find("status 2"), std::string::npos) << r.output;  // aborted, not killed, not done
        EXPECT_FALSE(std::filesystem::exists(dir_ / command[3]));
        // The work file's full name is not known in advance, so every name in the folder is tested
        // for the prefix.
        for (const auto& e : std::filesystem::directory_iterator(dir_.path()))
            EXPECT_EQ(e.path().filename().string().rfind(".kxwork-", 0), std::string::npos) << e.path();
    }
    // A decrypt killed outright leaves no plaintext under any name.
    const auto files = [&] {
        std::set<std::string> names;
        for (const auto& e : std::filesystem::directory_iterator(dir_.path())) names.insert(e.path().filename());
        return names;
    };
    // Taken after the interrupted commands, so the comparison covers only what the killed run
    // adds, under whatever name.
    const std::set<std::string> before = files();
    CommandResult killed = kx::test::RunCommand(
        {"python3", (kx::test::SourceDir() / "tests/support/ctrl_c_at_progress.py").string(), "--kill",
         kx::test::ProgramPath("kestrix").string(), "decrypt", "big.kxe", "-o", "out.plain"},
        "", {"KESTRIX_REGISTRY_DIR=" + registry_.string(), "XDG_DATA_HOME=" + (dir_ / "data").string(),
             "KESTRIX_PASSPHRASE=long enough"},
        dir_.path());
    // Python reports a process ended by signal 9 as -9. That signal cannot be caught, so the
    // program has no chance to clean up: the plaintext must not have had a name in the folder at
    // that moment.
    EXPECT_NE(killed.output.find("status -9"), std::string::npos) << killed.output;
    EXPECT_EQ(files(), before);
}

// The work file of a signing that was killed is removed by the next run
// that makes one in the same folder, which says so; a live process's stays.
TEST_F(SigningCommands, WorkFilesOfStoppedRunsAreRemoved) {
    ASSERT_FALSE(IdOf(Run({"keygen", "--name", "Erin"})).empty());
    // Produces a process ID that is no longer in use. The child must be waited for, since until
    // then its ID still exists as a zombie. It leaves with _exit so that it does not run the test
    // program's exit handlers or flush its copied buffers.
    pid_t gone = fork();
    if (gone == 0) _exit(0);
    waitpid(gone, nullptr, 0);
    // The process ID in the name tells whose work file it is: for process 4321 it would be
    // .kxwork-4321-AbCdEf. The second name carries the ID of this test, which keeps running while
    // the command decides what to remove.
    const std::string stale = ".kxwork-" + std::to_string(gone) + "-AbCdEf";
    const std::string live = ".kxwork-" + std::to_string(getpid()) + "-AbCdEf";
    WriteFileBytes(dir_ / stale, "half a signed file");
    WriteFileBytes(dir_ / live, "being written");
    WriteFileBytes(dir_ / "doc.txt", "a document\n");
    CommandResult signed_ = Run({"sign", "doc.txt", "-o", "doc.sig"});
    EXPECT_EQ(signed_.exit_code, 0) << signed_.output;
    EXPECT_NE(signed_.output.find("kestrix: removed ./" + stale + ", the work file of a run that was stopped"),
              std::string::npos)
        << signed_.output;
    EXPECT_FALSE(std::filesystem::exists(dir_ / stale));
    EXPECT_TRUE(std::filesystem::exists(dir_ / live));
}

// A key whose files cannot all be written, or whose trust record cannot be
// stored, leaves no file behind.
TEST_F(SigningCommands, AKeygenThatFailsLeavesNothing) {
    // A first key is needed so that the sig folder exists and can be listed before and after the
    // failures.
    ASSERT_FALSE(IdOf(Run({"keygen", "--name", "First"})).empty());
    const std::filesystem::path sig = SigFolder();
    const auto files = [&] {
        std::set<std::string> names;
        for (const auto& e : std::filesystem::directory_iterator(sig)) names.insert(e.path().filename());
        return names;
    };
    const std::set<std::string> before = files();
    CommandResult full = RunOnFullDisk({"keygen", "--name", "Full"});
    EXPECT_EQ(full.exit_code, 2) << full.output;
    EXPECT_EQ(files(), before);

    // Kept so that the working registry can be put back at the end, after the failing one has been
    // used.
    const std::filesystem::path registry = registry_;
    WriteFileBytes(dir_ / "plain-file", "x");
    registry_ = dir_ / "plain-file" / "registry";  // the trust record cannot be stored
    // The data folder can still be written, so the key files themselves can be made, and the
    // failure comes from the trust record. The command must then take those files away again.
    CommandResult unstored = Run({"keygen", "--name", "Unstored"});
    EXPECT_EQ(unstored.exit_code, 2) << unstored.output;
    EXPECT_NE(unstored.output.find("so its key files were not kept"), std::string::npos) << unstored.output;
    EXPECT_EQ(files(), before);
    registry_ = registry;
}

// keygen on a file system that is full (a small tmpfs under the user-data
// folder): with no room for the private file, and with room for it but not
// for the public one, it fails naming the file and the system's reason,
// leaves no part of the new key, and the earlier key stays byte for byte.
// With room again it works.
TEST_F(SigningCommands, AKeygenOnAFullFileSystemKeepsTheEarlierKeys) {
    if (geteuid() != 0) GTEST_SKIP() << "mounting a full tmpfs needs root: keygen on a full disk not tested";
    const std::filesystem::path data = dir_ / "data";
    std::filesystem::create_directories(data);
    // Mounted before the first keygen, so that all user data lands on the small file system. The
    // registry lies outside it and keeps its space, so only the key files can run out of room.
    if (mount("tmpfs", data.c_str(), "tmpfs", 0, "size=256k") != 0)
        GTEST_SKIP() << "cannot mount a tmpfs here (" << std::strerror(errno) << "): keygen on a full disk not tested";
    // The destructor unmounts even when an ASSERT leaves the test early, and as a local object it
    // runs before the fixture's dir_ is destroyed. MNT_DETACH lets the unmount succeed even if
    // something still has the file system in use.
    struct Unmount {
        std::filesystem::path at;
        ~Unmount() { umount2(at.c_str(), MNT_DETACH); }
    } unmount{data};
    const std::string first = IdOf(Run({"keygen", "--name", "First"}));
    ASSERT_FALSE(first.empty());
    const std::filesystem::path sig = SigFolder();
    // Contents are kept as well as names, so a key file that was cut short or rewritten is
    // noticed, not just one that is missing or extra.
    std::map<std::string, std::string> before;
    for (const auto& e : std::filesystem::directory_iterator(sig)) before[e.path().filename()] = ReadFileBytes(e.path());
    const std::string ids = Run({"ids"}).output;

    // The rest of the file system taken by one file, then given back a page at a time.
    const std::filesystem::path filler = data / "filler";
    off_t full = 0;
    {
        int fd = open(filler.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        ASSERT_GE(fd, 0);
        const std::string block(65536, 'x');
        // Writes until the system refuses. The last write may be a partial one, so the bytes
        // actually written are added up, and full becomes the exact size of the filler.
        for (ssize_t n; (n = write(fd, block.data(), block.size())) > 0;) full += n;
        close(fd);
    }
    // room is the number of bytes given back before the attempt. A tmpfs hands out whole pages, so
    // with 4096-byte pages the second case leaves one page: the private file takes it and nothing
    // remains for the public one.
    struct Case {
        off_t room;
        const char* message;
    } cases[] = {{0, "Error writing the private signature file:\n"}, {4096, "Error writing public signature file:\n"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.room);
        // The size is always counted from full, not from the previous case. The first case leaves
        // the filler as it is, and the second cuts exactly 4096 bytes off its end.
        ASSERT_EQ(truncate(filler.c_str(), full - c.room), 0);
        CommandResult failed = Run({"keygen", "--name", "Second"});
        EXPECT_EQ(failed.exit_code, 2) << failed.output;
        // The message has to go on with the path of the sig folder, which shows that the failing
        // file is named in full.
        EXPECT_NE(failed.output.find(c.message + sig.string()), std::string::npos) << failed.output;
        EXPECT_NE(failed.output.find("(No space left on device)"), std::string::npos) << failed.output;
        std::map<std::string, std::string> after;
        for (const auto& e : std::filesystem::directory_iterator(sig)) after[e.path().filename()] = ReadFileBytes(e.path());
        EXPECT_EQ(after, before);
        EXPECT_EQ(Run({"ids"}).output, ids);
    }
    std::filesystem::remove(filler);
    // The same name as in the failed attempts is used, so nothing they left may stand in the way
    // of the new key.
    EXPECT_FALSE(IdOf(Run({"keygen", "--name", "Second"})).empty());
}

TEST_F(SigningCommands, EncryptToAKeyOrAPasswordAndDecrypt) {
    std::string id = IdOf(Run({"keygen"}));
    ASSERT_FALSE(id.empty());
    std::string data(300000, '\0');
    for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>(i * 131 + (i >> 9));
    WriteFileBytes(dir_ / "plain", data);

    ASSERT_EQ(Run({"encrypt", "plain", "-o", "to-key.kxe", "--to", id}).exit_code, 0);
    // The output already exists, so the next command shows that a failed decrypt leaves an old
    // file alone; the one after it, with the right passphrase, replaces it.
    WriteFileBytes(dir_ / "out", "keep me");
    EXPECT_EQ(Run({"decrypt", "to-key.kxe", "-o", "out"}, "not it").exit_code, 2);
    EXPECT_EQ(ReadFileBytes(dir_ / "out"), "keep me");
    ASSERT_EQ(Run({"decrypt", "to-key.kxe", "-o", "out"}).exit_code, 0);
    EXPECT_EQ(ReadFileBytes(dir_ / "out"), data);
    CommandResult seen = Run({"encounters", id});
    EXPECT_NE(seen.output.find("Encrypt"), std::string::npos);
    EXPECT_NE(seen.output.find("Decrypt"), std::string::npos);

    ASSERT_EQ(Run({"encrypt", "plain", "-o", "pw.kxe", "--password"}, "a long enough password").exit_code, 0);
    // Only the case of the last letter differs, so a comparison that ignored case or cut the
    // password short would let this through.
    EXPECT_EQ(Run({"decrypt", "pw.kxe", "-o", "out2"}, "a long enough passworD").exit_code, 2);
    EXPECT_FALSE(std::filesystem::exists(dir_ / "out2"));
    ASSERT_EQ(Run({"decrypt", "pw.kxe", "-o", "out2"}, "a long enough password").exit_code, 0);
    EXPECT_EQ(ReadFileBytes(dir_ / "out2"), data);
    // A damaged container with the right password is damaged, not a wrong password.
    std::string damaged = ReadFileBytes(dir_ / "pw.kxe");
    // One bit of the last byte is flipped, far from the start of the file, so the password can
    // still be recognised as right and the damage reported separately.
    damaged.back() ^= 1;
    WriteFileBytes(dir_ / "damaged.kxe", damaged);
    CommandResult broken = Run({"decrypt", "damaged.kxe", "-o", "out3"}, "a long enough password");
    EXPECT_EQ(broken.exit_code, 2);
    EXPECT_NE(broken.output.find("damaged.kxe is damaged"), std::string::npos) << broken.output;
    EXPECT_EQ(broken.output.find("password is not correct"), std::string::npos) << broken.output;
    EXPECT_FALSE(std::filesystem::exists(dir_ / "out3"));

    // This ID has the full 32 characters and a valid form but belongs to no key. The lines after
    // it leave out both kinds of recipient, and decrypt a file that is not a container.
    EXPECT_EQ(Run({"encrypt", "plain", "-o", "x.kxe", "--to", "0000-0000-00000--0000-0000-00000"}).exit_code, 2);
    EXPECT_EQ(Run({"encrypt", "plain", "-o", "x.kxe"}).exit_code, 2);
    EXPECT_EQ(Run({"decrypt", "plain", "-o", "x"}).exit_code, 2);
    EXPECT_FALSE(std::filesystem::exists(dir_ / "x.kxe"));
}

}  // namespace

namespace {

// A user who never started the window program: no user-data folder yet.
TEST_F(SigningCommands, VerifyAndUnsignForAFreshUserLeaveNothingBehind) {
    std::string id = IdOf(Run({"keygen", "--name", "Bob"}));
    ASSERT_FALSE(id.empty());
    WriteFileBytes(dir_ / "doc.txt", "hello\r\n");
    ASSERT_EQ(Run({"sign", "doc.txt", "-o", "doc.sig"}).exit_code, 0);
    std::filesystem::create_directories(dir_ / "tmp");
    // Like Run, but with a registry and data folder that do not exist yet and no passphrase. Only
    // the signed file is shared with the user who made the key. TMPDIR is set so that leftovers
    // can be looked for in a folder of its own.
    auto run = [&](std::vector<std::string> args) {
        args.insert(args.begin(), kx::test::ProgramPath("kestrix").string());
        return kx::test::RunCommand(args, "",
                                    {"KESTRIX_REGISTRY_DIR=" + (dir_ / "fresh-registry").string(),
                                     "XDG_DATA_HOME=" + (dir_ / "fresh-data").string(),
                                     "TMPDIR=" + (dir_ / "tmp").string()},
                                    dir_.path());
    };
    CommandResult verified = run({"verify", "doc.sig"});
    EXPECT_EQ(verified.exit_code, 0) << verified.output;
    CommandResult seen = run({"encounters", id});
    EXPECT_NE(seen.output.find("Verify        1"), std::string::npos) << seen.output;
    // A file without a signature is a negative answer, so verify exits with 1. For unsign, further
    // down, the same file is an error and gives 2.
    EXPECT_EQ(run({"verify", "doc.txt"}).exit_code, 1);
    EXPECT_TRUE(std::filesystem::is_empty(dir_ / "tmp")) << "no cert*.tmp is left after a good or an unsigned file";

    CommandResult unsigned_ = run({"unsign", "doc.sig", "-o", "back.txt"});
    EXPECT_EQ(unsigned_.exit_code, 0) << unsigned_.output;
    EXPECT_EQ(ReadFileBytes(dir_ / "back.txt"), "hello\r\n");
    struct stat back, doc;
    ASSERT_EQ(stat((dir_ / "back.txt").c_str(), &back), 0);
    ASSERT_EQ(stat((dir_ / "doc.txt").c_str(), &doc), 0);
    EXPECT_EQ(back.st_mtim.tv_sec, doc.st_mtim.tv_sec);
    // Nanoseconds are divided by 100 before comparing because finer digits are not kept: 123456789
    // and 123456700 both give 1234567 and count as equal.
    EXPECT_EQ(back.st_mtim.tv_nsec / 100, doc.st_mtim.tv_nsec / 100) << "the file time keeps 100-ns units";
    EXPECT_EQ(run({"unsign", "doc.txt", "-o", "x.txt"}).exit_code, 2);
    EXPECT_FALSE(std::filesystem::exists(dir_ / "x.txt"));
    EXPECT_EQ(run({"unsign", "doc.sig"}).exit_code, 2) << "-o is required";
}

// Eight signings at once take eight consecutive serial numbers; 64
// verifications at once by a user who has never met the signature leave
// one trust record and every encounter in its chain.
TEST_F(SigningCommands, ParallelSigningsAndVerificationsLoseNothing) {
    std::string id = IdOf(Run({"keygen", "--name", "Carol"}));
    ASSERT_FALSE(id.empty());
    // This becomes part of a shell command, so the values are in single quotes, which hold as long
    // as no path contains such a quote itself.
    const std::string env = "KESTRIX_REGISTRY_DIR='" + registry_.string() + "' XDG_DATA_HOME='" +
                            (dir_ / "data").string() + "' KESTRIX_PASSPHRASE='my pass phrase'";
    const std::string kestrix = "'" + kx::test::ProgramPath("kestrix").string() + "'";
    for (int i = 0; i < 8; ++i) WriteFileBytes(dir_ / ("doc" + std::to_string(i) + ".txt"), "document " + std::to_string(i));
    // Each background process is waited for by its own ID, because a plain wait returns 0 whatever
    // the children returned. One failed signing therefore makes the whole command fail.
    CommandResult signing = kx::test::RunCommand(
        {"bash", "-c", "for i in 0 1 2 3 4 5 6 7; do env " + env + " " + kestrix +
                         " sign doc$i.txt -o doc$i.sig & pids=\"$pids $!\"; done; fail=0; for p in $pids; do "
                         "wait $p || fail=1; done; exit $fail"},
        "", {}, dir_.path());
    ASSERT_EQ(signing.exit_code, 0) << signing.output;
    CommandResult own = Run({"encounters", id});
    // The serial number is expected at the start of a line, padded to ten columns and followed by
    // two blanks. For serial 0 that is one digit and eleven blanks, so a digit elsewhere in the
    // output does not match.
    for (int serial = 0; serial < 8; ++serial)
        EXPECT_NE(own.output.find("\n" + std::to_string(serial) + std::string(10 - std::to_string(serial).size(), ' ') +
                                  "  "),
                  std::string::npos)
            << serial << "\n" << own.output;
    EXPECT_NE(own.output.find("8 encounters in 8 records"), std::string::npos) << own.output;

    const std::string fresh = "KESTRIX_REGISTRY_DIR='" + (dir_ / "fresh-registry").string() + "' XDG_DATA_HOME='" +
                              (dir_ / "fresh-data").string() + "'";
    // Eight rounds over eight files make 64 processes, all started while the user's folders may
    // still be missing, so creating the files is part of the race as well as adding to them.
    CommandResult verifying = kx::test::RunCommand(
        {"bash", "-c", "for k in 0 1 2 3 4 5 6 7; do for i in 0 1 2 3 4 5 6 7; do env " + fresh + " " + kestrix +
                         " verify doc$i.sig >/dev/null & pids=\"$pids $!\"; done; done; fail=0; for p in $pids; "
                         "do wait $p || fail=1; done; exit $fail"},
        "", {}, dir_.path());
    ASSERT_EQ(verifying.exit_code, 0) << verifying.output;
    CommandResult seen = kx::test::RunCommand(
        {kx::test::ProgramPath("kestrix").string(), "encounters", id}, "",
        {"KESTRIX_REGISTRY_DIR=" + (dir_ / "fresh-registry").string(), "XDG_DATA_HOME=" + (dir_ / "fresh-data").string()},
        dir_.path());
    // Verifying the same file again adds to its existing record, so 64 encounters fit in 8
    // records. An update lost between two processes would make the first number smaller.
    EXPECT_NE(seen.output.find("64 encounters in 8 records"), std::string::npos) << seen.output;
}

}  // namespace
