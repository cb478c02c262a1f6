/*
 * Realizes a window's GTK widget without showing it; a null handle does nothing.
 */
#include "platform/wx_native_window.h"

#include <gtk/gtk.h>
#include <wx/window.h>

namespace kx::platform {

void PrepareHiddenWindow(wxWindow* window) {
    if (auto* widget = static_cast<GtkWidget*>(window->GetHandle())) gtk_widget_realize(widget);
}

}  // namespace kx::platform
