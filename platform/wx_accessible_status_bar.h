// A status bar's panes as children of its accessible object, each named
// with its text, so that a screen reader can read them one by one beside
// the bar's name (every pane's text together, wx_accessible.h).
#pragma once

class wxStatusBar;

namespace kx::platform {

// From now on, for as long as `bar` lives.
void ExposeStatusPanes(wxStatusBar* bar);
// Call after setting pane `pane`'s text: its name follows, with the bus's change event.
void StatusPaneChanged(wxStatusBar* bar, int pane);

}  // namespace kx::platform
