// Taking a signer's public key from a signed file fetched from the web: the
// file is read as a signed file, its signer's key goes into the trust
// records (status UNKNOWN when new, as for any signature met), and the
// notary certificates it carries join that signer's certificate list. The
// public-key encryption dialog then offers the signer as a recipient.
#pragma once
#include <cstdint>
#include <string>

#include "crypto/signed_file.h"

namespace kx::crypto {

struct WebSigner {
    std::string id;            // the signer's Signature ID
    std::string name;          // first certificate's subject, or the signer information's name
    std::string organisation;  // the signer information's other lines ("(Not Available)" without)
    int certificates = 0;      // certificates added to the signer's list
};

// Reads `signed_file` (its certificate block written to `certificate_path`,
// which is removed again), stores the signer's key with the note
// "Web File: " + the original's recorded name in `encounter_file`, and adds
// each certificate of the block to the list in `sig_folder`. Returns the
// reader's result (0 to 2, the key stored) or, outside 0 to 2, that result
// with nothing stored.
int StoreWebSigner(const std::string& signed_file, const std::string& certificate_path,
                   const std::string& encounter_file, const std::string& sig_folder, uint32_t now, WebSigner* signer,
                   const DigestProgress& progress = {});

}  // namespace kx::crypto
