// A hidden window's native side made ahead of time: the toolkit computes
// its styles and creates its windows on the display when asked, so that
// its first showing only maps them.
#pragma once

class wxWindow;

namespace kx::platform {

void PrepareHiddenWindow(wxWindow* window);

}  // namespace kx::platform
