// A report list as a table on the accessibility bus: its rows, its columns
// with their header names, each cell's text, the selection and the focused
// row, with events when they change. Everything is read from the list when
// a screen reader asks, and cell objects exist only for the cells it asked
// about, so a list of any length costs nothing until one looks at it.
#pragma once
#include <string>

class wxListCtrl;

namespace kx::platform {

class AccessibleTable;

// Makes the report-mode `list` (virtual or not) a table named `name`; an
// empty name follows the first column's title. The table lives as long as
// the list. Returns nullptr where the list is not laid out as expected.
AccessibleTable* ExposeAsTable(wxListCtrl* list, const std::string& name = {});

// For changes the list does not announce itself: a virtual list's new rows
// or new order, new columns. The cells a screen reader holds become defunct.
void TableRowsChanged(AccessibleTable* table);
// A selection set without the list's own events (all rows at once).
void TableSelectionChanged(AccessibleTable* table);

}  // namespace kx::platform
