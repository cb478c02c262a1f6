// The name typed into the system's file dialog while it is open, which the
// toolkit only hands out once the dialog has closed.
#pragma once
#include <string>

class wxFileDialog;

namespace kx::platform {

std::string TypedFileName(wxFileDialog* dialog);
void SetTypedFileName(wxFileDialog* dialog, const std::string& name);

}  // namespace kx::platform
