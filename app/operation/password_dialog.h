// The password of an archive's encrypted entries in the window: asked in a
// dialog (masked, with "Show password") the first time an entry needs it,
// and remembered for that archive until another archive is opened or the
// window closes.
#pragma once
#include <string>

class wxWindow;

namespace kx::app {

// One archive's password, wiped when it is replaced or forgotten.
class ArchivePasswords {
public:
    ~ArchivePasswords() { Forget(); }
    // The password remembered for `archive`; false when there is none.
    bool Recall(const std::string& archive, std::string& password) const;
    void Remember(const std::string& archive, const std::string& password);
    void Forget();

private:
    std::string archive_;
    std::string password_;
};

// The engine's GetPassword for the window: the remembered password, else
// the dialog (again after a wrong one). False when the user cancels.
bool AskArchivePassword(wxWindow* parent, ArchivePasswords& passwords, const char* archive, const char* entry,
                        bool after_wrong, std::string& password);

// The password of new encrypted entries, entered twice in the dialog
// (masked, with "Show password"); asked again while the two differ or are
// empty. False when the user cancels.
bool AskNewArchivePassword(wxWindow* parent, std::string& password);

}  // namespace kx::app
