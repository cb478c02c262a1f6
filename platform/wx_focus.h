// Keyboard focus inside a window whose parts are the toolkit's own widgets
// rather than windows of their own (the toolbar's buttons).
#pragma once

class wxWindow;

namespace kx::platform {

// Whether the keyboard focus is on `window` or on one of its widgets.
bool HasFocusWithin(const wxWindow* window);
// Moves the keyboard focus to the first widget inside `window` that takes
// it; false when none does.
bool FocusFirstWidget(wxWindow* window);

}  // namespace kx::platform
