/*
 * Gets pass phrases and passwords from a file named on the command line, else from an environment
 * variable, else from the controlling terminal with echo off. The Take functions only note the
 * file's name while options are parsed; the Read functions fetch the secret afterwards. A file or
 * variable is read once, while a new secret is asked for twice on the terminal, in up to three
 * rounds. False can come with an empty error text, so a caller needs words of its own for that.
 */
#include "cli/secret_input.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include "crypto/wipe.h"

namespace kx::cli {
namespace {

constexpr char kEnvName[] = "KESTRIX_PASSPHRASE";
// Separate from the pass-phrase variable, so a signing pass phrase set in the environment is not
// tried as a ZIP password.
constexpr char kZipEnvName[] = "KESTRIX_ZIP_PASSWORD";

// The first line of the file, without its line end.
bool ReadSecretFile(const std::string& path, std::string* secret, std::string* error) {
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) {
        *error = "cannot open pass-phrase file " + path;
        return false;
    }
    secret->clear();
    // An int, so that EOF stays distinct from the byte 0xFF.
    int c;
    while ((c = std::fgetc(f)) != EOF && c != '\n') secret->push_back(static_cast<char>(c));
    std::fclose(f);
    // A line "abc" ended by CR LF gives "abc". An empty first line is no failure here: the secret
    // is empty and the result true.
    if (!secret->empty() && secret->back() == '\r') secret->pop_back();
    return true;
}

// Prompts on the controlling terminal with echo off.
bool ReadFromTerminal(const char* prompt, std::string* secret, std::string* error,
                      const char* no_terminal = "no terminal to ask for the pass phrase: use --passphrase-file FILE "
                                                "or KESTRIX_PASSPHRASE") {
    // The terminal is opened directly, so the prompt works with standard input or output
    // redirected.
    int fd = ::open("/dev/tty", O_RDWR | O_CLOEXEC);
    if (fd < 0) {
        *error = no_terminal;
        return false;
    }
    termios old{};
    bool restore = tcgetattr(fd, &old) == 0;
    if (restore) {
        termios quiet = old;
        quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
        // Only echo is turned off; line editing stays with the terminal. The flush drops keys
        // typed before the prompt.
        tcsetattr(fd, TCSAFLUSH, &quiet);
    }
    std::string text = std::string(prompt) + " ";
    ssize_t ignored = ::write(fd, text.data(), text.size());
    (void)ignored;
    secret->clear();
    char c;
    while (::read(fd, &c, 1) == 1 && c != '\n') secret->push_back(c);
    if (restore) tcsetattr(fd, TCSAFLUSH, &old);
    // The user's Enter was not echoed, so the line is ended here.
    ignored = ::write(fd, "\n", 1);
    ::close(fd);
    return true;
}

// The return value tells of errors and *found whether a source was given: true with *found false
// means ask the terminal. A variable set to nothing still counts as found.
bool FromFileOrEnvironment(const SecretSource& source, std::string* secret, std::string* error, bool* found) {
    *found = true;
    if (!source.file.empty()) return ReadSecretFile(source.file, secret, error);
    if (const char* env = std::getenv(kEnvName)) {
        *secret = env;
        return true;
    }
    *found = false;
    return true;
}

}  // namespace

// True means the option was recognised, not that it was complete: with the value missing, *error
// is set and *i stays put. Otherwise *i ends on the value and the caller's loop steps past it.
bool TakeSecretOption(int argc, char** argv, int* i, SecretSource* source, std::string* error) {
    if (std::strcmp(argv[*i], "--passphrase-file") != 0) return false;
    if (*i + 1 >= argc) {
        *error = "--passphrase-file needs a file";
        return true;
    }
    source->file = argv[++*i];
    return true;
}

bool TakeZipPasswordOption(int argc, char** argv, int* i, ZipPasswordSource* source, std::string* error) {
    if (std::strcmp(argv[*i], "--password-file") != 0) return false;
    if (*i + 1 >= argc) {
        *error = "--password-file needs a file";
        return true;
    }
    source->file = argv[++*i];
    return true;
}

bool ReadZipPassword(const ZipPasswordSource& source, const char* archive, bool after_wrong, std::string* password,
                     std::string* error) {
    if (!source.file.empty() || std::getenv(kZipEnvName)) {
        // A file or variable would give the same wrong answer again, so a repeated call gives up.
        if (after_wrong) return false;
        if (!source.file.empty()) return ReadSecretFile(source.file, password, error);
        *password = std::getenv(kZipEnvName);
        return true;
    }
    std::string prompt = std::string(after_wrong ? "Incorrect password. " : "") + "Password for " + archive + ":";
    if (!ReadFromTerminal(prompt.c_str(), password, error,
                          "no terminal to ask for the password: use --password-file FILE or KESTRIX_ZIP_PASSWORD"))
        return false;
    return !password->empty();  // an empty answer gives up
}

bool ReadNewZipPassword(const ZipPasswordSource& source, std::string* password, std::string* error) {
    if (!source.file.empty() || std::getenv(kZipEnvName)) {
        bool ok = ReadZipPassword(source, "", false, password, error);
        return ok && !password->empty();
    }
    const char* no_terminal = "no terminal to ask for the password: use --password-file FILE or KESTRIX_ZIP_PASSWORD";
    for (int tries = 0; tries < 3; ++tries) {
        std::string again;
        if (!ReadFromTerminal("New password:", password, error, no_terminal) ||
            !ReadFromTerminal("The password again:", &again, error, no_terminal)) {
            // The first answer may already be in *password when the second prompt fails.
            crypto::SecureWipe(password);
            return false;
        }
        const bool same = *password == again && !password->empty();
        crypto::SecureWipe(&again);
        if (same) return true;
        std::fprintf(stderr, "The passwords were empty or did not match.\n");
    }
    crypto::SecureWipe(password);
    *error = "the passwords did not match";
    return false;
}

bool ReadSecret(const SecretSource& source, const char* prompt, std::string* secret, std::string* error) {
    bool found;
    if (!FromFileOrEnvironment(source, secret, error, &found)) return false;
    return found || ReadFromTerminal(prompt, secret, error);
}

bool ReadNewSecret(const SecretSource& source, crypto::SecretEntry* entry, std::string* error) {
    std::string secret;
    bool found;
    if (!FromFileOrEnvironment(source, &secret, error, &found)) return false;
    if (found) {
        // Nobody can retype here, so the same secret is submitted twice. The copy is taken first,
        // so the second entry does not depend on what Submit leaves in the string.
        std::string again = secret;
        entry->Submit(&secret);
        return entry->Submit(&again) == crypto::SecretEntry::Outcome::kAccepted;
    }
    for (int tries = 0; tries < 3; ++tries) {
        bool read = ReadFromTerminal(entry->prompt(), &secret, error);
        if (read) entry->Submit(&secret);
        read = read && ReadFromTerminal(entry->prompt(), &secret, error);
        if (!read) {
            crypto::SecureWipe(&secret);
            return false;
        }
        if (entry->Submit(&secret) == crypto::SecretEntry::Outcome::kAccepted) return true;
        std::fprintf(stderr, "%s\n", entry->texts().mismatch_message);
    }
    *error = "the entries did not match";
    return false;
}

}  // namespace kx::cli
