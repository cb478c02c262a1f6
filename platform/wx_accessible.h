// What the accessibility bus says of a window where the toolkit's own
// description falls short: a name, the status-bar role, and announcements.
#pragma once
#include <string>

class wxWindow;

namespace kx::platform {

void SetAccessibleName(wxWindow* window, const std::string& name);
// Marks `window` as a status bar, so that screen readers read its name as the status.
void SetStatusBarRole(wxWindow* window);
// Gives `window` the accessible name `text` and asks screen readers to speak it now.
void AnnounceStatus(wxWindow* window, const std::string& text);

}  // namespace kx::platform
