/*
 * Gives a wxStatusBar's GTK widget an accessible object whose children are the widget's own
 * children followed by one label per pane. StatusPanes is the widget's AccessibleSource: it makes
 * the container object and the pane objects when they are first asked for, and keeps a reference
 * to each. The ATK callbacks go back to it through `owner` for counts, rectangles and visibility,
 * while a pane's text is copied into its ATK name when it is made and again by Changed.
 * ExposeStatusPanes ties its life to the bar; its destructor nulls the owners, since a screen
 * reader may hold the objects longer.
 */
#include "platform/wx_accessible_status_bar.h"

#include <gtk/gtk-a11y.h>
#include <gtk/gtk.h>
#include <wx/statusbr.h>

#include <string>
#include <vector>

#include "platform/wx_accessible_hook.h"

namespace kx::platform {
class StatusPanes;
}

extern "C" {
struct KxPanes {
    // Has to be the first member, as GObject's casts between a type and its parent need.
    GtkContainerAccessible parent;
    kx::platform::StatusPanes* owner;
};
struct KxPanesClass {
    GtkContainerAccessibleClass parent_class;
};
struct KxPane {
    AtkObject parent;
    kx::platform::StatusPanes* owner;  // null once the bar is gone
    int index;
};
struct KxPaneClass {
    AtkObjectClass parent_class;
};
}

namespace kx::platform {

class StatusPanes : public AccessibleSource {
public:
    explicit StatusPanes(wxStatusBar* bar);
    ~StatusPanes() override;
    AtkObject* Accessible() override;
    int Count() const { return bar_->GetFieldsCount(); }
    wxRect ScreenRect(int pane) const;
    bool Showing() const { return bar_->IsShownOnScreen(); }
    // The bar's own children (a progress bar) come first, as GTK counts them.
    int OwnChildren() const;
    AtkObject* Pane(int pane);
    void Changed(int pane);

private:
    wxStatusBar* bar_;
    GtkWidget* widget_;
    KxPanes* accessible_ = nullptr;
    // Indexed by pane number and filled on demand: null until somebody asks for that pane. Each
    // non-null entry is a reference held here.
    std::vector<KxPane*> panes_;
};

}  // namespace kx::platform

using kx::platform::StatusPanes;

namespace {

void kx_pane_component_init(AtkComponentIface* iface);

G_DEFINE_TYPE_WITH_CODE(KxPane, kx_pane, ATK_TYPE_OBJECT,
                        G_IMPLEMENT_INTERFACE(ATK_TYPE_COMPONENT, kx_pane_component_init))

KxPane* AsPane(gpointer p) { return G_TYPE_CHECK_INSTANCE_CAST(p, kx_pane_get_type(), KxPane); }

// With one progress bar in the bar, pane 2 reports index 3, the same number PanesChild takes for
// it.
gint PaneIndex(AtkObject* object) {
    KxPane* p = AsPane(object);
    return p->owner ? p->owner->OwnChildren() + p->index : -1;
}

AtkStateSet* PaneStates(AtkObject* object) {
    KxPane* p = AsPane(object);
    AtkStateSet* set = atk_state_set_new();
    // The bar may have been given fewer fields since the pane was made, so a set owner alone does
    // not prove that the pane still exists.
    if (!p->owner || p->index >= p->owner->Count()) {
        atk_state_set_add_state(set, ATK_STATE_DEFUNCT);
        return set;
    }
    atk_state_set_add_state(set, ATK_STATE_ENABLED);
    atk_state_set_add_state(set, ATK_STATE_VISIBLE);
    if (p->owner->Showing()) atk_state_set_add_state(set, ATK_STATE_SHOWING);
    return set;
}

void kx_pane_class_init(KxPaneClass* klass) {
    AtkObjectClass* atk = ATK_OBJECT_CLASS(klass);
    atk->get_index_in_parent = PaneIndex;
    atk->ref_state_set = PaneStates;
}

void kx_pane_init(KxPane* p) {
    p->owner = nullptr;
    p->index = 0;
}

void PaneExtents(AtkComponent* component, gint* x, gint* y, gint* width, gint* height, AtkCoordType coords) {
    KxPane* p = AsPane(component);
    *x = *y = *width = *height = 0;
    if (!p->owner) return;
    const wxRect r = p->owner->ScreenRect(p->index);
    // Stay zero for screen coordinates, so the subtraction below leaves those as they are.
    gint wx = 0, wy = 0;
    if (coords == ATK_XY_WINDOW) {
        // Relative to the top-level window, as GTK's own objects count it.
        AtkObject* parent = atk_object_get_parent(ATK_OBJECT(component));
        GtkWidget* widget = parent ? gtk_accessible_get_widget(GTK_ACCESSIBLE(parent)) : nullptr;
        if (GdkWindow* top = widget ? gtk_widget_get_window(gtk_widget_get_toplevel(widget)) : nullptr)
            gdk_window_get_origin(top, &wx, &wy);
    }
    *x = r.x - wx;
    *y = r.y - wy;
    *width = r.width;
    *height = r.height;
}

void kx_pane_component_init(AtkComponentIface* iface) { iface->get_extents = PaneExtents; }

G_DEFINE_TYPE(KxPanes, kx_panes, GTK_TYPE_CONTAINER_ACCESSIBLE)

KxPanes* AsPanes(gpointer p) { return G_TYPE_CHECK_INSTANCE_CAST(p, kx_panes_get_type(), KxPanes); }

gint PanesChildren(AtkObject* object) {
    StatusPanes* s = AsPanes(object)->owner;
    const gint own = ATK_OBJECT_CLASS(kx_panes_parent_class)->get_n_children(object);
    return own + (s ? s->Count() : 0);
}

AtkObject* PanesChild(AtkObject* object, gint i) {
    StatusPanes* s = AsPanes(object)->owner;
    const gint own = ATK_OBJECT_CLASS(kx_panes_parent_class)->get_n_children(object);
    // With one child of GTK's own and three panes, i = 0 goes to the parent class, i = 3 becomes
    // pane 2, and i = 4 is past the end and gives null.
    if (i < own) return ATK_OBJECT_CLASS(kx_panes_parent_class)->ref_child(object, i);
    if (!s || i - own >= s->Count()) return nullptr;
    // ref_child must give the caller a reference of its own; Pane() only lends the one kept in
    // panes_.
    return ATK_OBJECT(g_object_ref(s->Pane(i - own)));
}

void PanesInitialize(AtkObject* object, gpointer data) {
    ATK_OBJECT_CLASS(kx_panes_parent_class)->initialize(object, data);
    object->role = ATK_ROLE_STATUSBAR;
}

void kx_panes_class_init(KxPanesClass* klass) {
    AtkObjectClass* atk = ATK_OBJECT_CLASS(klass);
    atk->get_n_children = PanesChildren;
    atk->ref_child = PanesChild;
    atk->initialize = PanesInitialize;
}

void kx_panes_init(KxPanes* p) { p->owner = nullptr; }

}  // namespace

namespace kx::platform {

StatusPanes::StatusPanes(wxStatusBar* bar) : bar_(bar), widget_(GTK_WIDGET(bar->GetHandle())) {
    HandOutAccessible(widget_, this);
}

StatusPanes::~StatusPanes() {
    HandOutAccessible(widget_, nullptr);
    for (KxPane* p : panes_)
        if (p) {
            // Nulled before the unref, which may not be the last one: an object still held
            // elsewhere then answers as defunct instead of calling into the deleted StatusPanes.
            p->owner = nullptr;
            g_object_unref(p);
        }
    if (accessible_) {
        accessible_->owner = nullptr;
        g_object_unref(accessible_);
    }
}

AtkObject* StatusPanes::Accessible() {
    if (!accessible_) {
        accessible_ = AsPanes(g_object_new(kx_panes_get_type(), "widget", widget_, nullptr));
        accessible_->owner = this;
        atk_object_initialize(ATK_OBJECT(accessible_), widget_);
    }
    return ATK_OBJECT(accessible_);
}

int StatusPanes::OwnChildren() const {
    // The returned list is a copy to be freed here; the widgets in it are not ours to release.
    GList* children = gtk_container_get_children(GTK_CONTAINER(widget_));
    const int n = int(g_list_length(children));
    g_list_free(children);
    return n;
}

wxRect StatusPanes::ScreenRect(int pane) const {
    wxRect r;
    if (!bar_->GetFieldRect(pane, r)) return {};
    r.SetPosition(bar_->ClientToScreen(r.GetPosition()));
    return r;
}

AtkObject* StatusPanes::Pane(int pane) {
    // If pane 2 is the first one asked for, the vector grows to three entries, with 0 and 1 left
    // null.
    if (size_t(pane) >= panes_.size()) panes_.resize(size_t(pane) + 1, nullptr);
    KxPane*& p = panes_[size_t(pane)];
    if (!p) {
        p = AsPane(g_object_new(kx_pane_get_type(), nullptr));
        p->owner = this;
        p->index = pane;
        AtkObject* object = ATK_OBJECT(p);
        object->role = ATK_ROLE_LABEL;
        atk_object_set_parent(object, Accessible());
        atk_object_set_name(object, bar_->GetStatusText(pane).utf8_string().c_str());
    }
    return ATK_OBJECT(p);
}

void StatusPanes::Changed(int pane) {
    // Only a pane a screen reader has met has a name to change.
    if (size_t(pane) < panes_.size() && panes_[size_t(pane)])
        atk_object_set_name(ATK_OBJECT(panes_[size_t(pane)]), bar_->GetStatusText(pane).utf8_string().c_str());
}

void ExposeStatusPanes(wxStatusBar* bar) {
    if (!bar || !GTK_IS_CONTAINER(bar->GetHandle())) return;
    auto* panes = new StatusPanes(bar);
    bar->Bind(wxEVT_DESTROY, [bar, panes](wxWindowDestroyEvent& e) {
        // Destroy events of child windows propagate up to the bar as well, and must not end the
        // panes early.
        if (e.GetEventObject() == bar) delete panes;
        e.Skip();
    });
}

void StatusPaneChanged(wxStatusBar* bar, int pane) {
    if (!bar || !bar->GetHandle()) return;
    // The widget's source may be of another kind, or null if the bar was never exposed; the cast
    // yields null for both.
    if (auto* panes = dynamic_cast<StatusPanes*>(AccessibleSourceOf(GTK_WIDGET(bar->GetHandle()))))
        panes->Changed(pane);
}

}  // namespace kx::platform
