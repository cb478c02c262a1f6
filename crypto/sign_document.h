// Signing a document as the user does it, for Save As and `kestrix sign`
// alike: the signature's certificate list goes into the C block when it
// loads, else its signer information into the U block, else nothing (N);
// the document is signed as a copy beside the target that replaces it only
// when complete; the Sign encounter is recorded and "MySerialNum" moves on.
#pragma once
#include <cstdint>
#include <string>

#include "crypto/key_record.h"
#include "crypto/md5.h"
#include "crypto/signature_settings.h"
#include "crypto/signed_file.h"

namespace kx::crypto {

enum class SignBlock {
    kAuto,        // certificates when the list loads, else signer information when there is some
    kCertified,   // the certificate list or nothing
    kSignerInfo,  // signer information: the ".nci" file, else the trust record's or the owner's name
};

// SignDocument's results beyond SignFile's.
constexpr int kSignNoCertificates = -20;  // kCertified without a valid certificate list
constexpr int kSignNoSignerInfo = -21;    // kSignerInfo with no name to attach
constexpr int kSignCannotReplace = -22;   // the signed copy could not be made or moved into place

struct SignRequest {
    const KeyRecord* key = nullptr;  // unlocked
    std::string key_id;
    std::string source;              // the document's file
    std::string target;              // may be the source itself
    std::string original_name;       // empty: the source's file name
    const OriginalStamp* stamp = nullptr;  // a signed document's original: its recorded attributes and times
    bool text_mode = false;
    SignBlock block = SignBlock::kAuto;
    std::string temp_folder;         // where the signer-information block is written for the trailer
    DigestProgress progress;
    uint32_t now = 0;                // the signing time; 0: the current time
};

struct SignOutcome {
    int32_t serial = 0;
    uint32_t signing_time = 0;
    char block_kind = 'N';  // 'C', 'U' or 'N'
};

// Stores the key as "DefKeyID" in `settings` (and, in text mode, the
// target's extension in the text-mode list) before signing; 0 when the
// target holds the signed file, else a SignFile code, 600 when aborted, or
// one of the codes above, with the target as it was.
int SignDocument(const SignRequest& request, SignatureSettings& settings, SignOutcome* outcome);

}  // namespace kx::crypto
