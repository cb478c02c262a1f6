// Pass phrases and passwords for the signing commands: from the file named
// by --passphrase-file (its first line), else the environment variable
// KESTRIX_PASSPHRASE, else a prompt on the terminal with echo off. Never
// from an argument, so they stay out of process listings and shell history.
#pragma once
#include <string>

#include "crypto/secret_entry.h"

namespace kx::cli {

struct SecretSource {
    std::string file;  // --passphrase-file; empty when not given
};

// Handles "--passphrase-file FILE" at argv[*i]; true when it consumed it.
// Sets *error (and returns true) when FILE is missing.
bool TakeSecretOption(int argc, char** argv, int* i, SecretSource* source, std::string* error);

// One secret (to unlock a key or a container). False with *error set when
// none can be had.
bool ReadSecret(const SecretSource& source, const char* prompt, std::string* secret, std::string* error);

// A new secret, entered twice on a terminal as `entry` demands (a file or the
// environment gives it once). Leaves `entry` accepted.
bool ReadNewSecret(const SecretSource& source, crypto::SecretEntry* entry, std::string* error);

// The password of an encrypted ZIP archive: the first line of
// --password-file FILE, else KESTRIX_ZIP_PASSWORD, else asked on the
// terminal with echo off (again after a wrong one). A file or the
// environment gives one password: after a wrong one there is none.
struct ZipPasswordSource {
    std::string file;  // --password-file; empty when not given
};
// Handles "--password-file FILE" at argv[*i] as TakeSecretOption does.
bool TakeZipPasswordOption(int argc, char** argv, int* i, ZipPasswordSource* source, std::string* error);
// A new password: from the file or the environment, else entered twice on
// the terminal (three tries to make them match).
bool ReadNewZipPassword(const ZipPasswordSource& source, std::string* password, std::string* error);
// False (with *error set when something failed) when there is no password.
bool ReadZipPassword(const ZipPasswordSource& source, const char* archive, bool after_wrong, std::string* password,
                     std::string* error);

}  // namespace kx::cli
