// New Signature: the validity period, gathering randomness from the mouse
// and keyboard, generation on a worker thread with progress and Cancel
// while the pass phrase is entered twice, and saving the key with its
// trust record. Add Digital Certificate: a notary certificate read from a
// file, shown, and added to the certified signature's list.
#pragma once
#include <wx/window.h>

#include <cstdint>
#include <functional>
#include <string>

#include "crypto/key_record.h"
#include "crypto/signature_settings.h"

namespace kx::sign_ui {

// The randomness dialog's count: key-down, key-up and mouse-move events.
// At the 512th the pool is copied into the prime search's start values; at
// the 600th the dialog closes.
class RandomGathering {
public:
    static constexpr int kTotal = 600;
    static constexpr int kCapture = 512;
    explicit RandomGathering(std::function<void()> capture) : capture_(std::move(capture)) {}
    // One event; true once the count is complete.
    bool Count();
    int count() const { return count_; }
    bool done() const { return count_ >= kTotal; }

private:
    std::function<void()> capture_;
    int count_ = 0;
};

struct NewSignatureContext {
    crypto::SignatureSettings* settings = nullptr;  // "SigFolder" may be changed by a Retry; "DefKeyID" is set
    std::string* sigFolderSetting = nullptr;        // the window's copy of "SigFolder"
    int submitCommand = 0;                          // the main window's Submit to ID Server
    wxWindow* commandTarget = nullptr;
};

// The whole command; true when a new key was saved.
bool RunNewSignature(wxWindow* parent, NewSignatureContext& context);

struct AddCertificateContext {
    crypto::SignatureSettings* settings = nullptr;
    std::string* addNotaryDir = nullptr;  // "AddNotaryDir"
    // The open-file dialog; none: the toolkit's own.
    std::function<std::string()> chooseFile;
};
void RunAddCertificate(wxWindow* parent, AddCertificateContext& context);

}  // namespace kx::sign_ui
