#include "platform/wx_focus.h"

#include <gtk/gtk.h>
#include <wx/window.h>

namespace kx::platform {

namespace {

// The first widget at or below `widget` that can take the focus now: a
// toolbar's items do not take it themselves, their buttons do.
GtkWidget* FirstFocusable(GtkWidget* widget) {
    if (!gtk_widget_get_visible(widget) || !gtk_widget_is_sensitive(widget)) return nullptr;
    if (gtk_widget_get_can_focus(widget)) return widget;
    if (!GTK_IS_CONTAINER(widget)) return nullptr;
    GtkWidget* found = nullptr;
    GList* children = gtk_container_get_children(GTK_CONTAINER(widget));
    for (GList* c = children; c && !found; c = c->next) found = FirstFocusable(GTK_WIDGET(c->data));
    g_list_free(children);
    return found;
}

}  // namespace

bool HasFocusWithin(const wxWindow* window) {
    GtkWidget* widget = window ? window->GetHandle() : nullptr;
    if (!widget) return false;
    GtkWidget* top = gtk_widget_get_toplevel(widget);
    GtkWidget* focus = GTK_IS_WINDOW(top) ? gtk_window_get_focus(GTK_WINDOW(top)) : nullptr;
    return focus && (focus == widget || gtk_widget_is_ancestor(focus, widget));
}

bool FocusFirstWidget(wxWindow* window) {
    GtkWidget* widget = window ? window->GetHandle() : nullptr;
    GtkWidget* first = widget ? FirstFocusable(widget) : nullptr;
    if (!first) return false;
    gtk_widget_grab_focus(first);
    return HasFocusWithin(window);
}

}  // namespace kx::platform
