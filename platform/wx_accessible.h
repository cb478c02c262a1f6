// What the accessibility bus says of a window where the toolkit's own
// description falls short: a name, the status-bar and dialog roles, labels
// bound to what they label, and announcements.
#pragma once
#include <string>

class wxWindow;

namespace kx::platform {

void SetAccessibleName(wxWindow* window, const std::string& name);
// Marks `window` as a status bar, so that screen readers read its name as the status.
void SetStatusBarRole(wxWindow* window);
// Marks a dialog as one: the toolkit gives every top-level window the frame role.
void SetDialogRole(wxWindow* dialog);
// Binds the label of every static box under `top` to its own box, now and
// whenever the toolkit undoes it: the toolkit makes a box's label the label
// of the control after the box, which screen readers then read as that
// control's name.
void BindGroupLabels(wxWindow* top);
// `window` is labelled by the control `label`: both relations, and the
// label's text as the name. The toolkit binds a text label to the control
// after it only when idle, so a screen reader may read the window first.
void SetLabelledBy(wxWindow* window, wxWindow* label);
// Gives `window` the accessible name `text` and asks screen readers to speak it now.
void AnnounceStatus(wxWindow* window, const std::string& text);

}  // namespace kx::platform
