// Help of the main window and its dialogs: topics of the program's help
// file, a dialog's topic being 0x20000 plus its template number.
#pragma once
#include <cstdint>
#include <string>

class wxWindow;

namespace kx::app {

// The help file ("pellam.hlp" in the program folder); set once the folders are known.
void SetHelpFile(const std::string& path);
void OpenHelpTopic(uint32_t context);
// Makes the window's "&Help" button (wxID_HELP), and F1 in it, open the dialog's topic.
void BindHelpButton(wxWindow* dialog, int templateNumber);

// Template numbers of the dialogs built here.
enum : int { kExtractDialogTemplate = 137, kOverwriteDialogTemplate = 139, kLastOutputDialogTemplate = 145 };
enum : int { kDownloadDialogTemplate = 186 };

}  // namespace kx::app
