/*
 * Translates numeric result codes into text for the user, one function for each family of codes.
 * The functions are plain switches without state. A code that has no case falls to the default,
 * which gives the number in ContainerError and SignFileError and a general sentence in the other
 * two.
 */
#include "cli/crypto_messages.h"

#include "crypto/container.h"
#include "crypto/keyfile.h"
#include "crypto/sign_document.h"
#include "crypto/signed_file.h"

namespace kx::cli {

// Open and read failures name `source`, create and write failures name `target`, so a caller that
// swaps the two would blame the wrong file.
std::string ContainerError(int code, const std::string& source, const std::string& target) {
    switch (code) {
        case crypto::kContainerCannotOpen: return "cannot open " + source;
        case crypto::kContainerCannotCreate: return "cannot create " + target;
        case crypto::kContainerReadError: return "error reading " + source;
        case crypto::kContainerWriteError: return "error writing " + target;
        case crypto::kContainerAborted: return "aborted";
        case crypto::kContainerDamaged: return source + " is damaged: its end does not match its start";
        default: return "error " + std::to_string(code);
    }
}

// Returns string literals, so the caller has nothing to free and may keep the pointer. RunVerify
// calls it for codes that its own Outcome function does not list.
const char* SignedFileError(int code) {
    switch (code) {
        case crypto::kSignedNoSize: return "cannot get the file's size";
        case crypto::kSignedCannotOpen: return "cannot open the file";
        case crypto::kSignedCannotSeek: return "cannot seek in the file";
        case crypto::kSignedNothingRead: case crypto::kSignedReadFailed: return "cannot read the file";
        default: return "file error";
    }
}

std::string SignFileError(int code, const std::string& source) {
    switch (code) {
        case crypto::kSignFailed: return "the signature could not be made";
        case crypto::kSignCertOpenFailed: return "cannot open the certificate block";
        case crypto::kSignCertReadFailed: return "cannot read the certificate block";
        case crypto::kSignCertWriteFailed: return "cannot write the certificate block";
        case crypto::kSignCannotAppend: case crypto::kSignShortWrite: case crypto::kSignSignatureWriteFailed:
            return "cannot write the signed copy";
        case crypto::kSignCannotRead: return "cannot read " + source;
        case crypto::kSignCannotReplace: return "the signed copy could not be made or moved into place";
        case crypto::kSignedAborted: return "aborted";
        default: return "error " + std::to_string(code);
    }
}

// A wrong pass phrase has its own case, apart from the three codes reported as corruption, so that
// a typing error does not tell the user to give up the key. `path` serves the cannot-open message.
std::string KeyFileError(int code, const std::string& folder, const std::string& id) {
    std::string path = crypto::SignatureFilePath(folder, id, ".key");
    switch (code) {
        case crypto::kKeyFileCannotOpen:
            return "Cannot open signature file:\n" + path + "\n\nFile does not exist or locked by another program.";
        case crypto::kKeyFileWrongPassPhrase: return "Pass phrase not correct.";
        case crypto::kKeyIdMismatch:
        case crypto::kKeyFileReadError:
        case crypto::kKeyFileNotKeyFile:
            return "Signature data is corrupted for:\n" + id + "\nThe signature file is corrupted.\nDo not use this signature.";
        default: return "Error reading signature file!";
    }
}

}  // namespace kx::cli
