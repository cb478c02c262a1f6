// The Help buttons of the signature dialogs: each opens the program's help
// at 0x20000 plus its dialog's template number, through the opener the main
// program installs.
#pragma once
#include <cstdint>
#include <functional>

class wxButton;
class wxSizer;
class wxWindow;

namespace kx::sign_ui {

void SetHelpOpener(std::function<void(uint32_t context)> opener);
void OpenSignHelp(int templateNumber);
// Makes the dialog's wxID_HELP button, and F1 in it, open its topic.
void BindSignHelp(wxWindow* dialog, int templateNumber);
// Adds the dialog's row of OK (the default), Cancel and "&Help" at the foot
// of `top`, its Help bound to the topic; returns OK.
wxButton* AddOkCancelHelp(wxWindow* dialog, wxSizer* top, int templateNumber);

// Template numbers of the signature dialogs. Those after the pane's lie
// apart from the main program's dialogs, since one help file serves both.
enum : int {
    kVerifierPaneTemplate = 133, kDetailsTemplate = 200, kCertifiedDetailsTemplate = 201, kTrustListTemplate = 202,
    kEncounterTemplate = 203, kCertificateTemplate = 204, kSignTemplate = 205, kPasswordTemplate = 206,
    kRecipientTemplate = 207, kDecryptTemplate = 208, kValidityTemplate = 209, kRandomTemplate = 210,
    kGenerationTemplate = 211, kAddCertificateTemplate = 212, kSaveAsTemplate = 213,
};

}  // namespace kx::sign_ui
