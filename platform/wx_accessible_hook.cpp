/*
 * Reroutes a widget class's get_accessible to a lookup of the one widget's source, kept as qdata
 * on that widget. HandOutAccessible swaps the class's function once and stores the old one in a
 * map. The replacement asks the source first and falls back to the map, so widgets of the same
 * class without a source keep their former accessible.
 */
#include "platform/wx_accessible_hook.h"

#include <map>

namespace kx::platform {

namespace {

GQuark SourceQuark() {
    static const GQuark q = g_quark_from_static_string("kx-accessible-source");
    return q;
}

using GetAccessible = AtkObject* (*)(GtkWidget*);
std::map<GtkWidgetClass*, GetAccessible>& WrappedClasses() {
    static std::map<GtkWidgetClass*, GetAccessible> classes;
    return classes;
}

AtkObject* SourceOrOwnAccessible(GtkWidget* widget) {
    if (AccessibleSource* s = AccessibleSourceOf(widget)) return s->Accessible();
    // A class derived after the wrapping inherited it: the nearest wrapped class's own function.
    for (gpointer k = GTK_WIDGET_GET_CLASS(widget); k; k = g_type_class_peek_parent(k)) {
        auto it = WrappedClasses().find(static_cast<GtkWidgetClass*>(k));
        if (it != WrappedClasses().end()) return it->second(widget);
    }
    return nullptr;
}

}  // namespace

void HandOutAccessible(GtkWidget* widget, AccessibleSource* source) {
    GtkWidgetClass* klass = GTK_WIDGET_GET_CLASS(widget);
    // A second widget of the class finds the replacement already in place; storing it as the old
    // function would make the fallback call itself forever.
    if (klass->get_accessible != SourceOrOwnAccessible) {
        WrappedClasses()[klass] = klass->get_accessible;
        klass->get_accessible = SourceOrOwnAccessible;
    }
    g_object_set_qdata(G_OBJECT(widget), SourceQuark(), source);
}

AccessibleSource* AccessibleSourceOf(GtkWidget* widget) {
    return static_cast<AccessibleSource*>(g_object_get_qdata(G_OBJECT(widget), SourceQuark()));
}

}  // namespace kx::platform
