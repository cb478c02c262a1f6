// Inside kx_platform_wx only: giving one widget an accessible object of our
// own. GTK makes a widget's accessible through its class's get_accessible;
// that function is wrapped, for the classes of the widgets given one here,
// to hand out the object of the widget's source and otherwise call the
// class's own function.
#pragma once
#include <gtk/gtk.h>

namespace kx::platform {

class AccessibleSource {
public:
    virtual ~AccessibleSource() = default;
    // Made on the first request, when a screen reader or the bus bridge asks.
    virtual AtkObject* Accessible() = 0;
};

// `source` (nullptr: none again) answers for `widget` from now on.
void HandOutAccessible(GtkWidget* widget, AccessibleSource* source);
// The source answering for `widget`, or nullptr.
AccessibleSource* AccessibleSourceOf(GtkWidget* widget);

}  // namespace kx::platform
