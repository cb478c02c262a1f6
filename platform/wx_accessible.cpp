#include "platform/wx_accessible.h"

#include <gtk/gtk.h>
#include <wx/window.h>

namespace kx::platform {

namespace {

AtkObject* AccessibleOf(wxWindow* window) {
    if (!window) return nullptr;
    GtkWidget* widget = window->GetHandle();
    return widget ? gtk_widget_get_accessible(widget) : nullptr;
}

}  // namespace

void SetAccessibleName(wxWindow* window, const std::string& name) {
    if (AtkObject* a = AccessibleOf(window)) atk_object_set_name(a, name.c_str());
}

void SetStatusBarRole(wxWindow* window) {
    if (AtkObject* a = AccessibleOf(window)) atk_object_set_role(a, ATK_ROLE_STATUSBAR);
}

void AnnounceStatus(wxWindow* window, const std::string& text) {
    AtkObject* a = AccessibleOf(window);
    if (!a) return;
    atk_object_set_name(a, text.c_str());  // a name change of a status bar is read out as well
    // The announcement signal is newer than some ATK versions.
    if (g_signal_lookup("announcement", G_OBJECT_TYPE(a))) g_signal_emit_by_name(a, "announcement", text.c_str());
}

}  // namespace kx::platform
