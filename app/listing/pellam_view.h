// CPellamView: the archive list, the lower pane of the main window. A
// virtual report list over the entry table, so that a listing of a hundred
// thousand entries shows at once and sorts without rebuilding rows. Screen
// readers read it as a table (platform/wx_accessible_table.h).
#pragma once
#include <functional>
#include <string>
#include <vector>

#include <wx/listctrl.h>

#include "app/listing/file_icons.h"
#include "app/listing/list_entries.h"
#include "app/listing/list_sort.h"
#include "app/window/paced_updates.h"

namespace kx::platform {
class AccessibleTable;
}

namespace kx::app {

// The single descriptive row of a file that is not a ZIP archive.
struct SingleFileRow {
    std::string caption;  // column 0's title
    std::string name, date, size, path, note;
};

class CPellamView : public wxListCtrl {
public:
    CPellamView(wxWindow* parent, int sortType);

    // Clear: rows, table, totals and installer data. Reset: Clear and remove the columns.
    void Clear();
    void Reset();
    void ShowArchiveColumns();
    // The keyboard focus to the list, the first row current (not selected).
    void FocusFirstRow();
    void ShowSingleFileRow(const SingleFileRow& row);

    // The engine's listing, one entry at a time (the full year). Shows the
    // rows so far and pumps pending messages on the pace clock.
    void AddListEntry(const char* name, uint64_t size, uint64_t packed, int month, int day, int year, int hour,
                      int minute, bool encrypted = false);
    // Shows every row added so far.
    void FinishListing();

    void Sort(int key);
    void SelectAll();
    void InvertSelection();

    bool archiveMode() const { return mode_ == Mode::Archive; }
    size_t rowCount() const { return mode_ == Mode::Archive ? order_.size() : mode_ == Mode::SingleFile ? 1 : 0; }
    bool anySelected() const { return GetSelectedItemCount() > 0; }
    // Element indices of the selected rows, in display order.
    std::vector<uint32_t> SelectedEntries() const;
    // The selected entries with every entry below a selected folder row.
    std::vector<uint32_t> SelectedEntriesWithContents() const { return WithEntriesBelowFolders(table_, SelectedEntries()); }
    // The element shown in a display row.
    uint32_t EntryAt(long row) const { return order_[row]; }
    const EntryTable& table() const { return table_; }
    const SortState& sortState() const { return sort_; }
    FileIconCache& icons() { return icons_; }
    std::string CellText(long row, long column) const;  // what a cell shows

    // Called on a double-click with the display row under the mouse.
    std::function<void(long row)> onActivate;
    // Called when the user starts dragging selected rows out of the list.
    std::function<void()> onBeginDrag;
    // Called before a context menu opens so that the enable state is current.
    std::function<void()> beforeContextMenu;

protected:
    wxString OnGetItemText(long item, long column) const override;
    int OnGetItemColumnImage(long item, long column) const override;

private:
    enum class Mode { None, Archive, SingleFile };
    void OnColumnClick(wxListEvent& e);
    void OnActivated(wxListEvent& e);
    void OnContextMenu(wxContextMenuEvent& e);
    void ShowSortArrow();
    // The name column takes the width the other columns leave.
    void FitNameColumn();
    void Select(const std::vector<bool>& selected);

    Mode mode_ = Mode::None;
    EntryTable table_;
    std::vector<uint32_t> order_;  // display row -> element index
    SortState sort_;
    SingleFileRow single_;
    int singleIcon_ = 0;
    FileIconCache icons_;
    PaceClock listingClock_;
    platform::AccessibleTable* accessible_ = nullptr;  // rows, headers and selection on the accessibility bus
};

}  // namespace kx::app
