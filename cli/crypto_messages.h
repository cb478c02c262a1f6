// The messages for the crypto module's result codes: every subcommand turns
// a signature, key-file or container failure into text here, through the
// names the module gives its codes.
#pragma once
#include <string>

namespace kx::cli {

// A container function's failure (crypto/container.h).
std::string ContainerError(int code, const std::string& source, const std::string& target);

// A ReadSignedFile file error (crypto/signed_file.h).
const char* SignedFileError(int code);

// A SignFile or SignDocument failure (crypto/signed_file.h, crypto/sign_document.h).
std::string SignFileError(int code, const std::string& source);

// A key-file reader's failure for the key `id` in `folder` (crypto/keyfile.h).
std::string KeyFileError(int code, const std::string& folder, const std::string& id);

}  // namespace kx::cli
