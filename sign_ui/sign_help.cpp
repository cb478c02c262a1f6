#include "sign_ui/sign_help.h"

#include "platform/help.h"
#include "platform/wx_dialog_help.h"

namespace kx::sign_ui {

static std::function<void(uint32_t)>& Opener() {
    static std::function<void(uint32_t)> opener;
    return opener;
}

void SetHelpOpener(std::function<void(uint32_t context)> opener) { Opener() = std::move(opener); }

void OpenSignHelp(int templateNumber) {
    if (Opener()) Opener()(platform::kHelpDialogBase + uint32_t(templateNumber));
}

void BindSignHelp(wxWindow* dialog, int templateNumber) {
    platform::BindDialogHelp(dialog, [templateNumber] { OpenSignHelp(templateNumber); });
}

}  // namespace kx::sign_ui
