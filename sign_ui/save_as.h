// Save As: the file dialog with its four kind options, then a plain copy,
// signing through the "Sign File:" dialog, encryption under a password or
// a recipient's public key, or signing then encrypting. The signing step is
// crypto::SignDocument, the same as `kestrix sign`.
#pragma once
#include <wx/window.h>

#include <functional>
#include <optional>
#include <string>

#include "crypto/md5.h"
#include "crypto/signature_settings.h"
#include "crypto/verify_on_open.h"

class wxDialog;

namespace kx::sign_ui {

struct SaveAsChoice {
    std::string path;
    int filter = 0;     // 0 the document's, 1 ".kxe", 2 all files
    int32_t mask = 1;   // SaveOption bits
};

struct SaveAsRequest {
    std::string document;    // the file saved: the document's file, or the original of a signed one
    std::string shownPath;   // the document as the user opened it
    bool zip = false;        // listed as a ZIP archive
    const crypto::VerifyOutcome* signedDocument = nullptr;  // opened from a signed file
    std::string tempFolder;  // "sgnd.tmp" and the signer-information block go here
    std::string* saveAsDir = nullptr;   // "SaveAsDir"
    int32_t* optionMask = nullptr;      // "SaveAsOptionMask"
    crypto::SignatureSettings* signing = nullptr;  // "DefKeyID", "DefTextModeExts", ...
    crypto::DigestProgress progress;
    std::function<void(const std::string&)> status;
    // The file dialog; none: the toolkit's own.
    std::function<std::optional<SaveAsChoice>(const std::string& wildcard, int32_t mask)> chooseTarget;
};

struct SaveAsResult {
    bool saved = false;
    bool signedOrEncrypted = false;  // not a plain copy
    std::string target;
};

SaveAsResult RunSaveAs(wxWindow* parent, const SaveAsRequest& request);

// "Sign File:" + path. True with the unlocked key, its ID and the text mode.
struct SignChoice {
    std::string id;
    crypto::KeyRecord key{};
    bool textMode = false;
    ~SignChoice();
};
bool RunSignDialog(wxWindow* parent, const std::string& path, bool textMode, crypto::SignatureSettings& settings,
                   SignChoice* choice);

// "Enter Password for Triple-DES Encryption" twice; true with the key.
bool AskEncryptionPassword(wxWindow* parent, const std::string& target, uint8_t key[24]);

// "Save File As Public-Key Encrypted ": the trust records as recipients;
// true with the chosen Signature ID.
bool ChooseRecipient(wxWindow* parent, const std::string& encounter_file, std::string* id);
// A further button of the recipient dialog (for example one that fetches a
// signer's public key); the list is read again after it ran, and the row of
// the Signature ID it returns (if any) is selected.
void AddRecipientButton(const std::string& label, std::function<std::string(wxWindow* dialog)> action);

}  // namespace kx::sign_ui
