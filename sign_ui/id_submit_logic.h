// The "Submit to ID Server" form without its window: which signature, what
// is typed, and the steps of OK from the checks through the agreement and
// the pass phrase to the post or the ".ent" file and, after a revocation or
// an erasure, the move of the signature to the revoked folder.
// Messages go through the current prompter; what only a window can do (the
// agreement dialog, the save dialog, the caption and status line, running
// events while the post waits) comes in through IdFormHost.
#pragma once
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "net/id_request.h"
#include "net/id_server.h"

namespace kx::sign_ui {

// The settings the form reads and writes: "DefKeyID", "DefSaveEntryDir" and
// the remembered fields ("Defname", "DefAddress", ... "DefCaddress").
struct IdFormSettings {
    std::string defKeyId, saveEntryDir;
    net::IdEntryFields remembered;  // comments are not kept
};

struct IdFormHost {
    // The agreement dialog: the pass phrase, or none for Cancel.
    std::function<std::optional<std::string>(const std::string& agreement)> askPassPhrase;
    // The save dialog: the chosen path, or none for Cancel.
    std::function<std::optional<std::string>(const std::string& proposedName, const std::string& folder)> askSavePath;
    // The form's caption and status line while it works.
    std::function<void(const std::string& caption, const std::string& status)> showProgress;
    std::function<void()> pump;  // pending window events, while the post waits
};

// The texts of the form's caption and status line.
extern const char kFormCaption[];
extern const char kFormStatus[];

class IdSubmitForm {
public:
    IdSubmitForm(std::string sigFolder, std::string encounterFile, IdFormSettings& settings);

    // Lists the signatures and selects the default. False (after the
    // "Signature Not Found" message) when there is none: the form ends.
    bool Open();
    const std::vector<std::string>& ids() const { return ids_; }
    int selected() const { return selected_; }
    // Makes the signature the default, fills the details and the fields.
    void Select(int index);
    const std::string& details() const { return details_; }

    net::IdEntryFields fields;
    net::IdAction action = net::IdAction::kAdd;
    std::string conf1, conf2;
    bool saveToFile = false;  // delivery "Save to a File."

    // OK: true when the request was posted or saved and the form ends.
    bool Submit(IdFormHost& host);

private:
    bool Deliver(IdFormHost& host, const std::string& text);
    int Save(IdFormHost& host, const std::string& text);  // 0 saved, 1 cancelled, else failed
    std::string id() const { return selected_ >= 0 ? ids_[static_cast<size_t>(selected_)] : std::string(); }

    std::string sigFolder_, encounterFile_;
    IdFormSettings& settings_;
    std::vector<std::string> ids_;
    int selected_ = -1;
    std::string details_;
};

}  // namespace kx::sign_ui
