// The logic of the dialogs that take a secret twice: the pass phrase of a
// new key and the password of an encryption. The first entry is kept, the
// second must match it exactly (case-sensitive), a mismatch starts over.
// The accepted text only ever leaves as a derived key; every entry is wiped.
#pragma once
#include <cstdint>
#include <string>

namespace kx::crypto {

class SecretEntry {
public:
    struct Texts {
        const char* first_prompt;
        const char* confirm_prompt;
        const char* retry_prompt;      // after a mismatch
        const char* mismatch_message;
        const char* mismatch_title;    // empty when shown in the dialog itself
    };
    static const Texts kPassPhrase;    // the New Signature generation dialog
    static const Texts kPassword;      // "Enter Password for Triple-DES Encryption"

    enum class Outcome { kConfirm, kMismatch, kAccepted };

    explicit SecretEntry(const Texts& texts) : texts_(texts) {}
    ~SecretEntry();
    SecretEntry(const SecretEntry&) = delete;
    SecretEntry& operator=(const SecretEntry&) = delete;

    const char* prompt() const;
    const Texts& texts() const { return texts_; }
    // Takes one entry (and wipes the caller's copy).
    Outcome Submit(std::string* entry);
    bool accepted() const { return accepted_; }
    // The keys of the accepted secret; each wipes it.
    void TakeDesKey(uint8_t des_key[8]);
    void TakePasswordKey(uint8_t key[24]);

private:
    const Texts& texts_;
    std::string first_;
    bool confirming_ = false, retried_ = false, accepted_ = false;
};

// The generation dialog's texts while the worker runs and the pass phrase is
// entered; whichever of the two completions comes second closes it.
class KeyGenDialogState {
public:
    void GenerationFinished() { generated_ = true; }
    void PassPhraseAccepted() { pass_phrase_ = true; }
    bool ShouldClose() const { return generated_ && pass_phrase_; }
    const char* status() const;   // "Signature Generation Status: ..."
    std::string text() const;     // the explanation above the entry
    const char* title() const;    // empty until generation finished first

private:
    bool generated_ = false, pass_phrase_ = false;
};

}  // namespace kx::crypto
