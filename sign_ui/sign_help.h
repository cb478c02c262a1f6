// The Help buttons of the signature dialogs: each opens the program's help
// at 0x20000 plus its dialog's template number, through the opener the main
// program installs.
#pragma once
#include <cstdint>
#include <functional>

class wxWindow;

namespace kx::sign_ui {

void SetHelpOpener(std::function<void(uint32_t context)> opener);
void OpenSignHelp(int templateNumber);
// Makes the dialog's wxID_HELP button open its topic.
void BindSignHelp(wxWindow* dialog, int templateNumber);

// Template numbers of the signature dialogs.
enum : int {
    kVerifierPaneTemplate = 133, kDetailsTemplate = 150, kCertifiedDetailsTemplate = 151, kTrustListTemplate = 152,
    kEncounterTemplate = 153, kCertificateTemplate = 154, kSignTemplate = 155, kPasswordTemplate = 156,
    kRecipientTemplate = 157, kDecryptTemplate = 158, kValidityTemplate = 159, kRandomTemplate = 160,
    kGenerationTemplate = 161, kAddCertificateTemplate = 162, kSaveAsTemplate = 163,
};

}  // namespace kx::sign_ui
