/*
 * Presents a wxListCtrl to ATK as a table with selectable rows and column headers. Text, selection
 * and geometry are read from the list on request through AccessibleTable, which makes the table
 * object and its cells on demand and caches the cells by row and column. List events, key and
 * mouse releases and focus lead to ScheduleAnnouncement, which folds them into one
 * AnnounceSelection per turn of the event loop, comparing the list with what was announced last.
 * Changed rows discard the cached cells. A null `owner` marks an ATK object cut off from the
 * table, and nothing is announced before the table object exists.
 */
#include "platform/wx_accessible_table.h"

#include "platform/wx_accessible_hook.h"

#include <gtk/gtk-a11y.h>
#include <gtk/gtk.h>
#include <wx/listctrl.h>

#include <map>
#include <utility>
#include <vector>

// The toolkit's list is drawn by a window of its own, which takes the
// keyboard focus, so its GTK accessible is the one a screen reader follows:
// that window hands out the table (wx_accessible_hook.h), a
// GtkWidgetAccessible of the same widget, so that focus, extents and the
// parent work as for any widget.

extern "C" {
struct KxTable {
    GtkWidgetAccessible parent;
    kx::platform::AccessibleTable* owner;
    // The string TableName returned last. ATK callers only borrow a name, so it has to stay alive
    // here after the call.
    gchar* name;
};
struct KxTableClass {
    GtkWidgetAccessibleClass parent_class;
};
// A cell, or with row -1 a column header.
struct KxCell {
    AtkObject parent;
    kx::platform::AccessibleTable* owner;  // null once defunct
    int row, column;
    // The string CellName returned last, owned by the cell until the next request for the name or
    // finalize.
    gchar* text;
    bool selected, focused;  // as last announced
};
struct KxCellClass {
    AtkObjectClass parent_class;
};
}

namespace kx::platform {

// Both an event handler on the list's windows and the source of the rows window's accessible.
// ExposeAsTable makes it and the list's destroy event deletes it, so the list pointer is good for
// as long as this object is in use.
class AccessibleTable : public wxEvtHandler, public AccessibleSource {
public:
    AccessibleTable(wxListCtrl* list, wxWindow* rows, wxWindow* header, std::string name);
    ~AccessibleTable() override;

    // The list's contents, read when asked.
    int Rows() const { return int(list_->GetItemCount()); }
    int Columns() const { return list_->GetColumnCount(); }
    std::string Name() const { return name_.empty() ? ColumnTitle(0) : name_; }
    std::string ColumnTitle(int column) const;
    std::string CellText(int row, int column) const;
    bool RowSelected(int row) const;
    std::vector<int> SelectedRows() const;
    int FocusedRow() const;
    bool RowShowing(int row) const;
    bool HasFocus() const;
    bool MultipleSelection() const { return !list_->HasFlag(wxLC_SINGLE_SEL); }
    void SelectRow(int row, bool on);
    void SelectAll(bool on);
    // The cell's rectangle on the screen; row -1: the header.
    wxRect ScreenRect(int row, int column) const;
    GdkWindow* TopWindow() const { return gtk_widget_get_window(gtk_widget_get_toplevel(widget_)); }

    AtkObject* Accessible() override;
    // Borrowed from the cache; row -1 is the header row.
    AtkObject* Cell(int row, int column);
    // The header row takes the first Columns() indexes, which is why rows are shifted by one. With
    // 3 columns, header column 2 is child 2 and row 0, column 1 is child (0 + 1) * 3 + 1 = 4.
    // TableChild, RowAtIndex and ChildRow undo this sum and must change together with it.
    int ChildIndex(int row, int column) const { return (row + 1) * Columns() + column; }

    void RowsChanged();
    // Compares with what was announced last and announces the difference;
    // `force`: a selection event of the list's own came, announce it even
    // when the count and the first row stayed the same.
    void AnnounceSelection(bool force);
    void ScheduleAnnouncement(bool force);

private:
    // A screen reader reading row after row (a whole listing read out)
    // would otherwise keep a cell object for every cell it passed; past
    // this many, those of rows neither shown nor focused go, and a reader
    // still holding one finds it defunct and asks the table again.
    static constexpr size_t kKeptCells = 4096;
    void DropCellsOutOfSight();
    void OnListSelection(wxListEvent& e);
    void OnListRows(wxListEvent& e);
    void OnKeyUp(wxKeyEvent& e);
    void OnLeftUp(wxMouseEvent& e);
    void OnSetFocus(wxFocusEvent& e);

    wxListCtrl* list_;
    wxWindow* rows_;
    wxWindow* header_;  // may be null
    GtkWidget* widget_;
    std::string name_;
    KxTable* accessible_ = nullptr;
    // Keyed by row and column, headers under row -1. Each entry is one reference held here,
    // dropped whenever the entry goes.
    std::map<std::pair<int, int>, KxCell*> cells_;
    // The two scheduled flags keep at most one call of each kind queued. `forced_` collects
    // whether a request since the last announcement was a forced one.
    bool scheduled_ = false, forced_ = false, rowsChangeScheduled_ = false;
    long announcedCount_ = 0, announcedFirst_ = -1;
    // -1 is what FocusedRow returns for no row. -2 is a value it does not return, so storing it
    // makes the next comparison see a change even when the same row is still focused.
    int announcedFocus_ = -1;
};

}  // namespace kx::platform

using kx::platform::AccessibleTable;

namespace {

// ---------------------------------------------------------------------------
// Cells and headers
// ---------------------------------------------------------------------------

void kx_cell_component_init(AtkComponentIface* iface);
void kx_cell_table_cell_init(AtkTableCellIface* iface);
void kx_table_table_init(AtkTableIface* iface);
void kx_table_selection_init(AtkSelectionIface* iface);

G_DEFINE_TYPE_WITH_CODE(KxCell, kx_cell, ATK_TYPE_OBJECT,
                        G_IMPLEMENT_INTERFACE(ATK_TYPE_COMPONENT, kx_cell_component_init)
                            G_IMPLEMENT_INTERFACE(ATK_TYPE_TABLE_CELL, kx_cell_table_cell_init))

KxCell* AsCell(gpointer p) { return G_TYPE_CHECK_INSTANCE_CAST(p, kx_cell_get_type(), KxCell); }

// The list can shrink before the deferred RowsChanged has cut off the cells, so the position is
// checked as well as the owner. A header, at row -1, passes the row test even in an empty list and
// depends on its column alone.
bool CellLive(const KxCell* c) {
    return c->owner && c->row < c->owner->Rows() && c->column < c->owner->Columns();
}

const gchar* CellName(AtkObject* object) {
    KxCell* c = AsCell(object);
    if (!CellLive(c)) return "";
    // The text is read afresh for each request, so a cell needs no notice when the list's contents
    // change. The string handed out before is released here.
    g_free(c->text);
    const std::string text = c->row < 0 ? c->owner->ColumnTitle(c->column) : c->owner->CellText(c->row, c->column);
    c->text = g_strdup(text.c_str());
    return c->text;
}

gint CellIndex(AtkObject* object) {
    KxCell* c = AsCell(object);
    return CellLive(c) ? c->owner->ChildIndex(c->row, c->column) : -1;
}

AtkStateSet* CellStates(AtkObject* object) {
    KxCell* c = AsCell(object);
    AtkStateSet* set = atk_state_set_new();
    if (!CellLive(c)) {
        atk_state_set_add_state(set, ATK_STATE_DEFUNCT);
        return set;
    }
    // TRANSIENT goes with the table's MANAGES_DESCENDANTS: cell objects come and go with the
    // cache, and are not a lasting tree of children.
    for (AtkStateType s : {ATK_STATE_ENABLED, ATK_STATE_SENSITIVE, ATK_STATE_VISIBLE, ATK_STATE_TRANSIENT})
        atk_state_set_add_state(set, s);
    // Headers end here: they are neither selectable nor focusable, and the list must not be asked
    // about the state of row -1.
    if (c->row < 0) {
        atk_state_set_add_state(set, ATK_STATE_SHOWING);
        return set;
    }
    atk_state_set_add_state(set, ATK_STATE_SELECTABLE);
    atk_state_set_add_state(set, ATK_STATE_FOCUSABLE);
    if (c->owner->RowShowing(c->row)) atk_state_set_add_state(set, ATK_STATE_SHOWING);
    if (c->owner->RowSelected(c->row)) atk_state_set_add_state(set, ATK_STATE_SELECTED);
    // The list focuses whole rows, so every cell of the current row is ACTIVE. FOCUSED is added
    // only while the rows window has the keyboard focus.
    if (c->row == c->owner->FocusedRow()) {
        atk_state_set_add_state(set, ATK_STATE_ACTIVE);
        if (c->owner->HasFocus()) atk_state_set_add_state(set, ATK_STATE_FOCUSED);
    }
    return set;
}

void CellFinalize(GObject* object) {
    g_free(AsCell(object)->text);
    G_OBJECT_CLASS(kx_cell_parent_class)->finalize(object);
}

void kx_cell_class_init(KxCellClass* klass) {
    AtkObjectClass* atk = ATK_OBJECT_CLASS(klass);
    atk->get_name = CellName;
    atk->get_index_in_parent = CellIndex;
    atk->ref_state_set = CellStates;
    G_OBJECT_CLASS(klass)->finalize = CellFinalize;
}

void kx_cell_init(KxCell* c) {
    c->owner = nullptr;
    c->row = c->column = 0;
    c->text = nullptr;
    c->selected = c->focused = false;
}

void CellExtents(AtkComponent* component, gint* x, gint* y, gint* width, gint* height, AtkCoordType coords) {
    KxCell* c = AsCell(component);
    *x = *y = *width = *height = 0;
    if (!CellLive(c)) return;
    wxRect r = c->owner->ScreenRect(c->row, c->column);
    if (coords == ATK_XY_WINDOW) {
        // Relative to the top-level window, as GTK's own objects count it.
        gint wx = 0, wy = 0;
        if (GdkWindow* top = c->owner->TopWindow()) gdk_window_get_origin(top, &wx, &wy);
        r.x -= wx;
        r.y -= wy;
    }
    *x = r.x;
    *y = r.y;
    *width = r.width;
    *height = r.height;
}

void kx_cell_component_init(AtkComponentIface* iface) { iface->get_extents = CellExtents; }

gint One(AtkTableCell*) { return 1; }

// The position is filled in for a defunct cell too; the return value says whether it still counts.
// For a header the row is -1.
gboolean CellPosition(AtkTableCell* cell, gint* row, gint* column) {
    KxCell* c = AsCell(cell);
    *row = c->row;
    *column = c->column;
    return CellLive(c);
}

GPtrArray* ColumnHeaderCells(AtkTableCell* cell) {
    KxCell* c = AsCell(cell);
    GPtrArray* out = g_ptr_array_new_with_free_func(g_object_unref);
    // The array unrefs its elements when it is freed, so the cell borrowed from the cache needs a
    // reference of its own. A header has none above it and gets an empty array.
    if (CellLive(c) && c->row >= 0) g_ptr_array_add(out, g_object_ref(c->owner->Cell(-1, c->column)));
    return out;
}

GPtrArray* NoCells(AtkTableCell*) { return g_ptr_array_new_with_free_func(g_object_unref); }

AtkObject* CellTable(AtkTableCell* cell) {
    KxCell* c = AsCell(cell);
    // Only the owner is tested, not CellLive: a cell whose row has just gone can still lead a
    // screen reader back to the table.
    return c->owner ? ATK_OBJECT(g_object_ref(c->owner->Accessible())) : nullptr;
}

void kx_cell_table_cell_init(AtkTableCellIface* iface) {
    iface->get_column_span = One;
    iface->get_row_span = One;
    iface->get_position = CellPosition;
    iface->get_column_header_cells = ColumnHeaderCells;
    iface->get_row_header_cells = NoCells;
    iface->get_table = CellTable;
}

// ---------------------------------------------------------------------------
// The table
// ---------------------------------------------------------------------------

G_DEFINE_TYPE_WITH_CODE(KxTable, kx_table, GTK_TYPE_WIDGET_ACCESSIBLE,
                        G_IMPLEMENT_INTERFACE(ATK_TYPE_TABLE, kx_table_table_init)
                            G_IMPLEMENT_INTERFACE(ATK_TYPE_SELECTION, kx_table_selection_init))

KxTable* AsTable(gpointer p) { return G_TYPE_CHECK_INSTANCE_CAST(p, kx_table_get_type(), KxTable); }
AccessibleTable* OwnerOf(gpointer p) { return AsTable(p)->owner; }

gint TableChildren(AtkObject* object) {
    AccessibleTable* t = OwnerOf(object);
    // One more row for the headers: 10 rows of 3 columns make 33 children, and an empty list still
    // has its 3 headers.
    return t ? (t->Rows() + 1) * t->Columns() : 0;
}

AtkObject* TableChild(AtkObject* object, gint i) {
    AccessibleTable* t = OwnerOf(object);
    // This also guards the division below: without columns TableChildren is 0, so every index is
    // refused before `columns` is used.
    if (!t || i < 0 || i >= TableChildren(object)) return nullptr;
    const int columns = t->Columns();
    // With 3 columns, child 7 is row 7 / 3 - 1 = 1, column 7 % 3 = 1, and children 0 to 2 come out
    // as row -1, the headers.
    return ATK_OBJECT(g_object_ref(t->Cell(i / columns - 1, i % columns)));
}

const gchar* TableName(AtkObject* object) {
    KxTable* table = AsTable(object);
    if (object->name) return object->name;  // a name set by hand wins
    if (!table->owner) return "";
    g_free(table->name);
    // Made anew each time, because an unnamed list goes by its first column's title, which is read
    // from the list.
    table->name = g_strdup(table->owner->Name().c_str());
    return table->name;
}

AtkStateSet* TableStates(AtkObject* object) {
    AtkStateSet* set = ATK_OBJECT_CLASS(kx_table_parent_class)->ref_state_set(object);
    // Screen readers and the bus bridge do not walk the children of such a
    // table; they ask for the cells they show.
    atk_state_set_add_state(set, ATK_STATE_MANAGES_DESCENDANTS);
    if (AccessibleTable* t = OwnerOf(object); t && t->MultipleSelection())
        atk_state_set_add_state(set, ATK_STATE_MULTISELECTABLE);
    return set;
}

void TableInitialize(AtkObject* object, gpointer data) {
    ATK_OBJECT_CLASS(kx_table_parent_class)->initialize(object, data);
    // Set after the parent class's initialize, so that a role given there does not replace it.
    object->role = ATK_ROLE_TABLE;
}

void TableFinalize(GObject* object) {
    g_free(AsTable(object)->name);
    G_OBJECT_CLASS(kx_table_parent_class)->finalize(object);
}

void kx_table_class_init(KxTableClass* klass) {
    AtkObjectClass* atk = ATK_OBJECT_CLASS(klass);
    atk->get_n_children = TableChildren;
    atk->ref_child = TableChild;
    atk->get_name = TableName;
    atk->ref_state_set = TableStates;
    atk->initialize = TableInitialize;
    G_OBJECT_CLASS(klass)->finalize = TableFinalize;
}

void kx_table_init(KxTable* t) {
    t->owner = nullptr;
    t->name = nullptr;
}

// Takes a null table as out of range, and refuses the header row: in the AtkTable calls rows start
// at 0. Callers that only care about the row pass column 0, which then also requires the list to
// have a column.
bool InRange(AccessibleTable* t, gint row, gint column) {
    return t && row >= 0 && row < t->Rows() && column >= 0 && column < t->Columns();
}

AtkObject* RefAt(AtkTable* table, gint row, gint column) {
    AccessibleTable* t = OwnerOf(table);
    return InRange(t, row, column) ? ATK_OBJECT(g_object_ref(t->Cell(row, column))) : nullptr;
}

gint IndexAt(AtkTable* table, gint row, gint column) {
    AccessibleTable* t = OwnerOf(table);
    return InRange(t, row, column) ? t->ChildIndex(row, column) : -1;
}

gint ColumnAtIndex(AtkTable* table, gint index) {
    AccessibleTable* t = OwnerOf(table);
    return t && t->Columns() > 0 && index >= 0 ? index % t->Columns() : -1;
}

// Undoes ChildIndex: with 3 columns, index 3 is row 0. A header index such as 2 gives 2 / 3 - 1 =
// -1, the same answer as for an invalid one.
gint RowAtIndex(AtkTable* table, gint index) {
    AccessibleTable* t = OwnerOf(table);
    return t && t->Columns() > 0 && index >= 0 ? index / t->Columns() - 1 : -1;
}

gint RowCount(AtkTable* table) { return OwnerOf(table) ? OwnerOf(table)->Rows() : 0; }
gint ColumnCount(AtkTable* table) { return OwnerOf(table) ? OwnerOf(table)->Columns() : 0; }

AtkObject* ColumnHeader(AtkTable* table, gint column) {
    AccessibleTable* t = OwnerOf(table);
    return t && column >= 0 && column < t->Columns() ? t->Cell(-1, column) : nullptr;  // not a new reference
}

const gchar* ColumnDescription(AtkTable* table, gint column) {
    AtkObject* header = ColumnHeader(table, column);
    // The name comes from CellName, so the string belongs to the header cell, which stays in the
    // cache after this call.
    return header ? atk_object_get_name(header) : nullptr;
}

gboolean RowIsSelected(AtkTable* table, gint row) {
    AccessibleTable* t = OwnerOf(table);
    return InRange(t, row, 0) && t->RowSelected(row);
}

// The list selects whole rows, so the column makes no difference to the answer.
gboolean CellIsSelected(AtkTable* table, gint row, gint column) { return RowIsSelected(table, row); }

gint SelectedRowsOf(AtkTable* table, gint** selected) {
    AccessibleTable* t = OwnerOf(table);
    const std::vector<int> rows = t ? t->SelectedRows() : std::vector<int>();
    // SelectionCount passes null because it wants only the number. Otherwise the caller gets an
    // array to free with g_free, or null when no row is selected.
    if (selected) {
        *selected = rows.empty() ? nullptr : g_new(gint, rows.size());
        for (size_t i = 0; i < rows.size(); ++i) (*selected)[i] = rows[i];
    }
    return gint(rows.size());
}

gboolean AddRow(AtkTable* table, gint row) {
    AccessibleTable* t = OwnerOf(table);
    if (!InRange(t, row, 0)) return FALSE;
    // The list changes at once, but the bus hears of it on a later turn of the event loop, through
    // the announcement SelectRow schedules.
    t->SelectRow(row, true);
    return TRUE;
}

gboolean RemoveRow(AtkTable* table, gint row) {
    AccessibleTable* t = OwnerOf(table);
    if (!InRange(t, row, 0)) return FALSE;
    t->SelectRow(row, false);
    return TRUE;
}

void kx_table_table_init(AtkTableIface* iface) {
    iface->ref_at = RefAt;
    iface->get_index_at = IndexAt;
    iface->get_column_at_index = ColumnAtIndex;
    iface->get_row_at_index = RowAtIndex;
    iface->get_n_columns = ColumnCount;
    iface->get_n_rows = RowCount;
    iface->get_column_header = ColumnHeader;
    iface->get_column_description = ColumnDescription;
    iface->is_row_selected = RowIsSelected;
    iface->is_selected = CellIsSelected;
    iface->get_selected_rows = SelectedRowsOf;
    iface->add_row_selection = AddRow;
    iface->remove_row_selection = RemoveRow;
}

// The selection as the bus knows it: a selected row is its first cell.
gint ChildRow(AtkSelection* selection, gint child) {
    AccessibleTable* t = OwnerOf(selection);
    // Any cell stands for its row: with 3 columns, children 6 to 8 are all row 1. A header child
    // gives -1, which InRange refuses, so headers cannot be selected.
    return t && t->Columns() > 0 && child >= 0 ? child / t->Columns() - 1 : -1;
}

gboolean AddChild(AtkSelection* selection, gint child) { return AddRow(ATK_TABLE(selection), ChildRow(selection, child)); }

gboolean ClearSelection(AtkSelection* selection) {
    AccessibleTable* t = OwnerOf(selection);
    if (!t) return FALSE;
    t->SelectAll(false);
    return TRUE;
}

AtkObject* RefSelection(AtkSelection* selection, gint i) {
    AccessibleTable* t = OwnerOf(selection);
    if (!t || i < 0) return nullptr;
    const std::vector<int> rows = t->SelectedRows();
    // `i` counts selected rows, not children: with rows 2 and 5 selected, i = 1 is the first cell
    // of row 5.
    return size_t(i) < rows.size() ? ATK_OBJECT(g_object_ref(t->Cell(rows[i], 0))) : nullptr;
}

gint SelectionCount(AtkSelection* selection) { return SelectedRowsOf(ATK_TABLE(selection), nullptr); }

gboolean ChildSelected(AtkSelection* selection, gint child) {
    return RowIsSelected(ATK_TABLE(selection), ChildRow(selection, child));
}

gboolean RemoveSelection(AtkSelection* selection, gint i) {
    AccessibleTable* t = OwnerOf(selection);
    if (!t || i < 0) return FALSE;
    const std::vector<int> rows = t->SelectedRows();
    if (size_t(i) >= rows.size()) return FALSE;
    // `i` is numbered as in RefSelection. Once a row is deselected the ones after it move down by
    // one, so a caller removing several has to count again.
    t->SelectRow(rows[i], false);
    return TRUE;
}

gboolean SelectAllRows(AtkSelection* selection) {
    AccessibleTable* t = OwnerOf(selection);
    // A list limited to one selected row cannot select all, and the caller is told so with FALSE.
    if (!t || !t->MultipleSelection()) return FALSE;
    t->SelectAll(true);
    return TRUE;
}

void kx_table_selection_init(AtkSelectionIface* iface) {
    iface->add_selection = AddChild;
    iface->clear_selection = ClearSelection;
    iface->ref_selection = RefSelection;
    iface->get_selection_count = SelectionCount;
    iface->is_child_selected = ChildSelected;
    iface->remove_selection = RemoveSelection;
    iface->select_all_selection = SelectAllRows;
}

std::string Squeezed(const wxString& s) {
    // Header titles are spaced out to line up on the screen: "   Date         Time".
    std::string out;
    for (char c : s.utf8_string()) {
        // Drops leading spaces and all but the first of each run, so the title above becomes "Date
        // Time". Working on bytes is enough, as a space byte never occurs inside a longer UTF-8
        // character.
        if (c == ' ' && (out.empty() || out.back() == ' ')) continue;
        out += c;
    }
    while (!out.empty() && out.back() == ' ') out.pop_back();
    return out;
}

// The list's window with the rows, which takes the focus (the other is the header).
wxWindow* RowsWindowOf(wxListCtrl* list) {
    // Compared as plain addresses, which needs no conversion between the two pointer types.
    for (wxWindow* child : list->GetChildren())
        if (static_cast<const void*>(child) == static_cast<const void*>(list->m_mainWin)) return child;
    return nullptr;
}

}  // namespace

namespace kx::platform {

AccessibleTable::AccessibleTable(wxListCtrl* list, wxWindow* rows, wxWindow* header, std::string name)
    : list_(list), rows_(rows), header_(header), widget_(GTK_WIDGET(rows->GetHandle())), name_(std::move(name)) {
    HandOutAccessible(widget_, this);
    // Bound with the table as their handler, so that they go with it.
    list_->Bind(wxEVT_LIST_ITEM_SELECTED, &AccessibleTable::OnListSelection, this);
    list_->Bind(wxEVT_LIST_ITEM_DESELECTED, &AccessibleTable::OnListSelection, this);
    list_->Bind(wxEVT_LIST_ITEM_FOCUSED, &AccessibleTable::OnListSelection, this);
    list_->Bind(wxEVT_LIST_INSERT_ITEM, &AccessibleTable::OnListRows, this);
    list_->Bind(wxEVT_LIST_DELETE_ITEM, &AccessibleTable::OnListRows, this);
    list_->Bind(wxEVT_LIST_DELETE_ALL_ITEMS, &AccessibleTable::OnListRows, this);
    rows_->Bind(wxEVT_KEY_UP, &AccessibleTable::OnKeyUp, this);
    rows_->Bind(wxEVT_LEFT_UP, &AccessibleTable::OnLeftUp, this);
    rows_->Bind(wxEVT_SET_FOCUS, &AccessibleTable::OnSetFocus, this);
}

void AccessibleTable::OnListSelection(wxListEvent& e) {
    ScheduleAnnouncement(true);
    e.Skip();
}

void AccessibleTable::OnListRows(wxListEvent& e) {
    // Once the list has changed, not while it is changing: deleting every
    // row may send an event per row.
    if (accessible_ && !rowsChangeScheduled_) {
        rowsChangeScheduled_ = true;
        // The call is queued on this handler, and a wxEvtHandler drops its pending events when
        // destroyed, so `this` is alive when the lambda runs.
        CallAfter([this] {
            // Cleared before the work, so that a row event raised during RowsChanged can schedule
            // another round.
            rowsChangeScheduled_ = false;
            RowsChanged();
        });
    }
    e.Skip();
}

// A virtual list selects a range of rows without an event of its own.
void AccessibleTable::OnKeyUp(wxKeyEvent& e) {
    ScheduleAnnouncement(false);
    e.Skip();
}

void AccessibleTable::OnLeftUp(wxMouseEvent& e) {
    ScheduleAnnouncement(false);
    e.Skip();
}

// Coming to the list, a screen reader is told which row is current.
void AccessibleTable::OnSetFocus(wxFocusEvent& e) {
    announcedFocus_ = -2;
    ScheduleAnnouncement(false);
    e.Skip();
}

AccessibleTable::~AccessibleTable() {
    // The source is withdrawn before anything is released, so that a request to the widget no
    // longer reaches this object. The cells and the table are then cut off before their unref, as
    // a screen reader may keep them longer.
    HandOutAccessible(widget_, nullptr);
    for (auto& [key, cell] : cells_) {
        cell->owner = nullptr;
        g_object_unref(cell);
    }
    if (accessible_) {
        accessible_->owner = nullptr;
        g_object_unref(accessible_);
    }
}

std::string AccessibleTable::ColumnTitle(int column) const {
    wxListItem item;
    item.SetMask(wxLIST_MASK_TEXT);
    return list_->GetColumn(column, item) ? Squeezed(item.GetText()) : std::string();
}

std::string AccessibleTable::CellText(int row, int column) const {
    return list_->GetItemText(row, column).utf8_string();
}

bool AccessibleTable::RowSelected(int row) const {
    return list_->GetItemState(row, wxLIST_STATE_SELECTED) != 0;
}

std::vector<int> AccessibleTable::SelectedRows() const {
    std::vector<int> out;
    // GetNextItem searches after the given row, and -1 starts at the top. The rows therefore come
    // out in ascending order, on which the numbering in RefSelection and RemoveSelection rests.
    for (long row = list_->GetNextItem(-1, wxLIST_NEXT_ALL, wxLIST_STATE_SELECTED); row != -1;
         row = list_->GetNextItem(row, wxLIST_NEXT_ALL, wxLIST_STATE_SELECTED))
        out.push_back(int(row));
    return out;
}

int AccessibleTable::FocusedRow() const { return int(list_->GetNextItem(-1, wxLIST_NEXT_ALL, wxLIST_STATE_FOCUSED)); }

bool AccessibleTable::RowShowing(int row) const {
    const long top = list_->GetTopItem();
    // The upper bound is inclusive to take in a row cut off at the bottom edge: with top row 10
    // and 20 per page, rows 10 to 30 count as showing.
    return list_->IsShownOnScreen() && row >= top && row <= top + list_->GetCountPerPage();
}

bool AccessibleTable::HasFocus() const { return wxWindow::FindFocus() == rows_; }

void AccessibleTable::SelectRow(int row, bool on) {
    // The last argument limits the change to the selected bit, so the row's focus stays as it is.
    list_->SetItemState(row, on ? wxLIST_STATE_SELECTED : 0, wxLIST_STATE_SELECTED);
    ScheduleAnnouncement(true);
}

void AccessibleTable::SelectAll(bool on) {
    // Row -1 stands for every row of the list here.
    list_->SetItemState(-1, on ? wxLIST_STATE_SELECTED : 0, wxLIST_STATE_SELECTED);
    ScheduleAnnouncement(true);
}

wxRect AccessibleTable::ScreenRect(int row, int column) const {
    if (row < 0) {
        // The header's cells are as wide as the columns below them.
        if (!header_) return {};
        wxRect r = header_->GetScreenRect();
        // The widths of the columns to the left give the offset: with widths 50, 80 and 60, header
        // 2 starts 130 to the right of the header window's edge and is 60 wide.
        for (int c = 0; c < column; ++c) r.x += list_->GetColumnWidth(c);
        r.width = list_->GetColumnWidth(column);
        return r;
    }
    wxRect r;
    // The rectangle is relative to the list, hence the conversion to the screen below. A cell the
    // list has no rectangle for gets an empty one.
    if (!list_->GetSubItemRect(row, column, r)) return {};
    r.SetPosition(list_->ClientToScreen(r.GetPosition()));
    return r;
}

AtkObject* AccessibleTable::Accessible() {
    if (!accessible_) {
        accessible_ = AsTable(g_object_new(kx_table_get_type(), "widget", widget_, nullptr));
        accessible_->owner = this;
        atk_object_initialize(ATK_OBJECT(accessible_), widget_);
        // The state at this moment counts as already announced, so the first announcement reports
        // only what changes after the object was made.
        announcedFocus_ = FocusedRow();
        announcedCount_ = list_->GetSelectedItemCount();
        announcedFirst_ = list_->GetNextItem(-1, wxLIST_NEXT_ALL, wxLIST_STATE_SELECTED);
    }
    return ATK_OBJECT(accessible_);
}

AtkObject* AccessibleTable::Cell(int row, int column) {
    if (auto it = cells_.find({row, column}); it != cells_.end()) return ATK_OBJECT(it->second);
    // Done before the new cell enters the map, or it could be dropped itself when its row is out
    // of sight. A body cell lent earlier may go here, so anyone keeping one takes a reference.
    if (cells_.size() >= kKeptCells) DropCellsOutOfSight();
    KxCell* cell = AsCell(g_object_new(kx_cell_get_type(), nullptr));
    cells_[{row, column}] = cell;
    cell->owner = this;
    cell->row = row;
    cell->column = column;
    AtkObject* object = ATK_OBJECT(cell);
    object->role = row < 0 ? ATK_ROLE_TABLE_COLUMN_HEADER : ATK_ROLE_TABLE_CELL;
    atk_object_set_parent(object, Accessible());
    // A new cell starts with the current state as announced; AnnounceSelection notifies only when
    // it differs later.
    cell->selected = row >= 0 && RowSelected(row);
    cell->focused = row >= 0 && row == FocusedRow();
    return object;
}

void AccessibleTable::DropCellsOutOfSight() {
    const long top = list_->GetTopItem();
    const long last = top + list_->GetCountPerPage();
    const int focus = FocusedRow();
    for (auto it = cells_.begin(); it != cells_.end();) {
        KxCell* cell = it->second;
        // Headers stay because there are few of them and ColumnHeader lends them without a
        // reference. The row bounds are those of RowShowing. If no cell is out of sight nothing
        // goes, and the cache grows past kKeptCells.
        if (cell->row < 0 || cell->row == focus || (cell->row >= top && cell->row <= last)) {
            ++it;
            continue;
        }
        // The owner goes first, so a listener asking for the states during the notification
        // already sees a defunct cell. The unref comes last, since it may free the cell.
        cell->owner = nullptr;
        atk_object_notify_state_change(ATK_OBJECT(cell), ATK_STATE_DEFUNCT, TRUE);
        g_object_unref(cell);
        it = cells_.erase(it);
    }
}

void AccessibleTable::RowsChanged() {
    if (!accessible_) return;
    for (auto& [key, cell] : cells_) {
        cell->owner = nullptr;
        atk_object_notify_state_change(ATK_OBJECT(cell), ATK_STATE_DEFUNCT, TRUE);
        g_object_unref(cell);
    }
    // Emptied before the signals, so that a listener asking for cells in answer to them gets new
    // ones, made from the list as it is now.
    cells_.clear();
    g_signal_emit_by_name(accessible_, "model-changed");
    g_signal_emit_by_name(accessible_, "visible-data-changed");
    // The cell announced as current has been discarded with the others, so the row is announced
    // again even if its number is the same.
    announcedFocus_ = -2;
    AnnounceSelection(false);
}

void AccessibleTable::ScheduleAnnouncement(bool force) {
    if (!accessible_) return;
    // A forced request is not lost to a later plain one: when a selection event and a key release
    // fall in the same turn, the single announcement is forced.
    forced_ = forced_ || force;
    if (scheduled_) return;
    scheduled_ = true;
    // Once per turn of the event loop: selecting every row sends an event per row.
    CallAfter([this] {
        // Reset before announcing, so that a change made by a listener during the announcement
        // gets a turn of its own.
        scheduled_ = false;
        AnnounceSelection(std::exchange(forced_, false));
    });
}

void AccessibleTable::AnnounceSelection(bool force) {
    if (!accessible_) return;
    const long count = list_->GetSelectedItemCount();
    const long first = list_->GetNextItem(-1, wxLIST_NEXT_ALL, wxLIST_STATE_SELECTED);
    const int focus = FocusedRow();
    // If rows 2 and 5 were selected and now 2 and 7 are, the count is still 2 and the first row
    // still 2; only `force` gets this change announced.
    if (force || count != announcedCount_ || first != announcedFirst_) {
        announcedCount_ = count;
        announcedFirst_ = first;
        for (auto& [key, cell] : cells_) {
            // Headers have no selection, and a cell past the end is waiting for RowsChanged, so
            // the list is not asked about either.
            if (cell->row < 0 || cell->row >= Rows()) continue;
            const bool selected = RowSelected(cell->row);
            if (selected != cell->selected)
                atk_object_notify_state_change(ATK_OBJECT(cell), ATK_STATE_SELECTED, cell->selected = selected);
        }
        g_signal_emit_by_name(accessible_, "selection-changed");
    }
    if (focus != announcedFocus_) {
        announcedFocus_ = focus;
        // Covers every cached column: cells of the old row report the focus lost and those of the
        // new row report it gained, each at most once.
        for (auto& [key, cell] : cells_) {
            const bool focused = cell->row >= 0 && cell->row == focus;
            if (focused != cell->focused)
                atk_object_notify_state_change(ATK_OBJECT(cell), ATK_STATE_FOCUSED, cell->focused = focused);
        }
        // Cell may add to or drop from cells_, so it is called after the loop over the map has
        // ended. The first cell stands for the whole row.
        if (focus >= 0 && focus < Rows()) g_signal_emit_by_name(accessible_, "active-descendant-changed", Cell(focus, 0));
    }
}

AccessibleTable* ExposeAsTable(wxListCtrl* list, const std::string& name) {
    wxWindow* rows = list ? RowsWindowOf(list) : nullptr;
    if (!rows || !rows->GetHandle()) return nullptr;
    wxWindow* header = nullptr;
    // Any other child with a native window is taken for the header. Without one `header` stays
    // null, and ScreenRect gives empty rectangles for the column headers.
    for (wxWindow* child : list->GetChildren())
        if (child != rows && child->GetHandle()) header = child;
    // The header repeats what the table's column headers say.
    if (header) atk_object_set_role(gtk_widget_get_accessible(GTK_WIDGET(header->GetHandle())), ATK_ROLE_REDUNDANT_OBJECT);
    // The list's destroy event deletes the table, so the pointer returned is borrowed and good
    // only while the list lives.
    auto* table = new AccessibleTable(list, rows, header, name);
    list->Bind(wxEVT_DESTROY, [list, table](wxWindowDestroyEvent& e) {
        // Destroy events of the list's own child windows propagate here too, and must not delete
        // the table.
        if (e.GetEventObject() == list) delete table;
        e.Skip();
    });
    return table;
}

// Acts at once, unlike the deferred path from the list's events, so the list must already hold its
// new rows. Null, as ExposeAsTable may return, is ignored.
void TableRowsChanged(AccessibleTable* table) {
    if (table) table->RowsChanged();
}

// Goes through the scheduler, so several calls in one turn of the event loop make a single
// announcement.
void TableSelectionChanged(AccessibleTable* table) {
    if (table) table->ScheduleAnnouncement(true);
}

}  // namespace kx::platform
