// A dialog's help: its "&Help" button (wxID_HELP) and F1 while the dialog
// has the keyboard both ask for the dialog's page. The main window's own F1
// (an accelerator) does not reach a modal dialog, so the dialog takes it.
#pragma once

#include <functional>

class wxWindow;

namespace kx::platform {

void BindDialogHelp(wxWindow* dialog, std::function<void()> open);

}  // namespace kx::platform
