#include "platform/wx_accessible.h"

#include <gtk/gtk.h>
#include <wx/control.h>
#include <wx/statbox.h>
#include <wx/window.h>

#include <vector>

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

void SetDialogRole(wxWindow* dialog) {
    if (AtkObject* a = AccessibleOf(dialog)) atk_object_set_role(a, ATK_ROLE_DIALOG);
}

namespace {

void BindGroupLabelsNow(wxWindow* top) {
    for (wxWindow* child : top->GetChildren()) {
        BindGroupLabelsNow(child);
        auto* box = dynamic_cast<wxStaticBox*>(child);
        if (!box || !GTK_IS_FRAME(box->GetHandle())) continue;
        GtkWidget* label = gtk_frame_get_label_widget(GTK_FRAME(box->GetHandle()));
        if (!GTK_IS_LABEL(label)) continue;
        if (gtk_label_get_mnemonic_widget(GTK_LABEL(label))) gtk_label_set_mnemonic_widget(GTK_LABEL(label), nullptr);
        AtkObject* group = AccessibleOf(box);
        AtkObject* text = gtk_widget_get_accessible(label);
        atk_object_add_relationship(group, ATK_RELATION_LABELLED_BY, text);  // once: a second add is refused
        atk_object_add_relationship(text, ATK_RELATION_LABEL_FOR, group);
    }
}

}  // namespace

void BindGroupLabels(wxWindow* top) {
    BindGroupLabelsNow(top);
    // The toolkit points the labels at the next control again whenever it
    // orders the tab stops, which it does when idle after the window's
    // own idle work, before anyone can read the window in between.
    top->Bind(wxEVT_IDLE, [top](wxIdleEvent& e) {
        BindGroupLabelsNow(top);
        e.Skip();
    });
}

void SetLabelledBy(wxWindow* window, wxWindow* label) {
    AtkObject* by = AccessibleOf(label);
    GtkWidget* widget = window ? window->GetHandle() : nullptr;
    if (!by || !widget) return;
    const auto* control = dynamic_cast<wxControl*>(label);
    const std::string name = control ? control->GetLabelText().utf8_string() : std::string();
    // A combo box's entry and a multi-line field's text view inside its
    // scrolled window are what take the keyboard: they are labelled too.
    std::vector<GtkWidget*> targets = {widget};
    if (GTK_IS_COMBO_BOX(widget) || GTK_IS_SCROLLED_WINDOW(widget))
        if (GtkWidget* inner = gtk_bin_get_child(GTK_BIN(widget))) targets.push_back(inner);
    for (GtkWidget* w : targets) {
        AtkObject* a = gtk_widget_get_accessible(w);
        atk_object_add_relationship(a, ATK_RELATION_LABELLED_BY, by);
        atk_object_add_relationship(by, ATK_RELATION_LABEL_FOR, a);
        if (!name.empty()) atk_object_set_name(a, name.c_str());
    }
}

void AnnounceStatus(wxWindow* window, const std::string& text) {
    AtkObject* a = AccessibleOf(window);
    if (!a) return;
    atk_object_set_name(a, text.c_str());  // a name change of a status bar is read out as well
    // The announcement signal is newer than some ATK versions.
    if (g_signal_lookup("announcement", G_OBJECT_TYPE(a))) g_signal_emit_by_name(a, "announcement", text.c_str());
}

}  // namespace kx::platform
