// The layout of the dialogs whose OK, Cancel and Help buttons stand in a
// column at the right of their fields.
#pragma once

class wxSizer;
class wxWindow;

namespace kx::app {

// Puts `fields` beside a column of OK (the default), Cancel and "&Help",
// `gap` apart, and fits the dialog to them.
void FitBesideButtonColumn(wxWindow* dialog, wxSizer* fields, int gap);

}  // namespace kx::app
