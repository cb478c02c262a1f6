/*
 * Stores the entries once in table_ and shows them through order_, which maps a display row to an
 * entry index. The control holds no texts: it asks for a cell by row, and the callbacks look the
 * entry up through order_. Sorting rearranges order_ alone, so selection and focus, which the
 * control keeps by row, are carried over by entry. mode_ says what a row means and is tested
 * before rows are read. Changes to the rows are followed by TableRowsChanged, so that screen
 * readers keep up.
 */
#include "app/listing/pellam_view.h"

#include <wx/menu.h>

#include <algorithm>
#include <numeric>

#include "app/window/command_table.h"
#include "app/window/message_pump.h"
#include "platform/visible_text.h"
#include "platform/wx_accessible_table.h"

namespace kx::app {

namespace pf = kx::platform;

namespace {

struct Column {
    const char* title;
    int format;
    int width;  // device-independent pixels; wider than the old dialog units so GTK fonts fit
};

// The archive columns are sized from the window's font, so that all of them
// fit the default window: each is as wide as its title (with room for the
// sort arrow) or its widest usual text, and the name column takes the rest.
struct ArchiveColumn {
    const char* title;
    int format;
    const char* sample;  // a usual widest cell; nullptr for the name column
};

// The position here is also the column number in CellText, and OnColumnClick and ShowSortArrow use
// it as the sort key. Moving a column means changing all of these together.
const ArchiveColumn kArchiveColumns[] = {
    {"Files in ZIP Archive", wxLIST_FORMAT_LEFT, nullptr}, {"   Date         Time", wxLIST_FORMAT_LEFT, "2026-12-31 23:59"},
    {"Size  ", wxLIST_FORMAT_RIGHT, "88888888"},           {"Ratio", wxLIST_FORMAT_RIGHT, "100%"},
    {"Packed", wxLIST_FORMAT_RIGHT, "8888888"},            {"Path", wxLIST_FORMAT_LEFT, "folder/"},
};

constexpr int kCellPadding = 10;    // the list's margins around a cell's text
constexpr int kSortArrowRoom = 16;  // the header's sort arrow beside the title
// In a narrow window the name column stops shrinking here and the list scrolls sideways instead.
constexpr int kNameColumnMin = 90;

// The first title is null because the row's caption takes its place. The order must match the
// single-file cases in CellText.
const Column kSingleFileColumns[] = {
    {nullptr, wxLIST_FORMAT_LEFT, 200},   {"   Date         Time", wxLIST_FORMAT_LEFT, 124},
    {"Size  ", wxLIST_FORMAT_RIGHT, 84},  {"Path  ", wxLIST_FORMAT_LEFT, 160},
    {"Notes:", wxLIST_FORMAT_LEFT, 300},
};

}  // namespace

CPellamView::CPellamView(wxWindow* parent, int sortType)
    : wxListCtrl(parent, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxLC_REPORT | wxLC_VIRTUAL | wxBORDER_NONE),
      sort_(sortType) {
    SetName("CPellamView");
    SetImageList(icons_.images(), wxIMAGE_LIST_SMALL);
    order_.reserve(500);
    Bind(wxEVT_LIST_COL_CLICK, &CPellamView::OnColumnClick, this);
    Bind(wxEVT_LIST_BEGIN_DRAG, [this](wxListEvent&) {
        if (onBeginDrag && mode_ == Mode::Archive) onBeginDrag();
    });
    Bind(wxEVT_LIST_ITEM_ACTIVATED, &CPellamView::OnActivated, this);
    Bind(wxEVT_CONTEXT_MENU, &CPellamView::OnContextMenu, this);
    // A size event may come before there are columns, which FitNameColumn checks for. Skip passes
    // the event on, so that the list still lays itself out.
    Bind(wxEVT_SIZE, [this](wxSizeEvent& e) {
        FitNameColumn();
        e.Skip();
    });
    // Named after its first column: what the list shows.
    accessible_ = pf::ExposeAsTable(this);
}

// Empties the rows but keeps the columns, and archive mode if it was on. The control's count goes
// to zero first, so that it has no rows to ask for while the table is emptied.
void CPellamView::Clear() {
    SetItemCount(0);
    table_.Clear();
    order_.clear();
    listingClock_.Restart();
    single_ = {};
    // Single-file mode counts as one row whatever is stored, so it has to end here for the list to
    // be empty.
    if (mode_ == Mode::SingleFile) mode_ = Mode::None;
    Refresh();
    pf::TableRowsChanged(accessible_);
}

void CPellamView::Reset() {
    Clear();
    mode_ = Mode::None;
    RemoveSortIndicator();
    DeleteAllColumns();
    pf::TableRowsChanged(accessible_);
}

// The name column is added with width 0 and gets its real width from FitNameColumn, once the
// others are known.
void CPellamView::ShowArchiveColumns() {
    DeleteAllColumns();
    for (const ArchiveColumn& c : kArchiveColumns) {
        int width = 0;
        // At normal scaling a title 40 wide and a sample 60 wide give max(40 + 16, 60) + 10 = 70.
        if (c.sample)
            width = std::max(GetTextExtent(c.title).x + FromDIP(kSortArrowRoom), GetTextExtent(c.sample).x) +
                    FromDIP(kCellPadding);
        AppendColumn(c.title, static_cast<wxListColumnFormat>(c.format), width);
    }
    // Set before FitNameColumn, which does nothing outside archive mode.
    mode_ = Mode::Archive;
    FitNameColumn();
    pf::TableRowsChanged(accessible_);
}

// With 350 taken by the other columns, a client width of 600 leaves 250 for the names; a width of
// 400 would leave 50, which is raised to the minimum. The column count test skips size events that
// come while columns are still being added.
void CPellamView::FitNameColumn() {
    if (mode_ != Mode::Archive || GetColumnCount() != int(std::size(kArchiveColumns))) return;
    int others = 0;
    for (int i = 1; i < GetColumnCount(); ++i) others += GetColumnWidth(i);
    const int width = std::max(FromDIP(kNameColumnMin), GetClientSize().x - others);
    if (GetColumnWidth(0) != width) SetColumnWidth(0, width);
}

void CPellamView::FocusFirstRow() {
    SetFocus();
    if (rowCount() > 0) SetItemState(0, wxLIST_STATE_FOCUSED, wxLIST_STATE_FOCUSED);
}

void CPellamView::ShowSingleFileRow(const SingleFileRow& row) {
    Clear();
    DeleteAllColumns();
    RemoveSortIndicator();
    for (size_t i = 0; i < std::size(kSingleFileColumns); ++i) {
        const Column& c = kSingleFileColumns[i];
        AppendColumn(wxString::FromUTF8(i == 0 ? row.caption : c.title), static_cast<wxListColumnFormat>(c.format),
                     FromDIP(c.width));
    }
    single_ = row;
    size_t dot = row.name.rfind('.');
    // "a.tar.gz" is looked up as ".gz", and a name without a dot as ".".
    singleIcon_ = icons_.IconOf(dot == std::string::npos ? "." : row.name.substr(dot));
    // The row, its icon and the mode are in place before the count is raised, since the control
    // may then ask for the cell.
    mode_ = Mode::SingleFile;
    SetItemCount(1);
    Refresh();
    pf::TableRowsChanged(accessible_);
}

// Entries go into the table at once, but the control learns of them only when the clock is due.
// Between those moments its row count is behind order_.
void CPellamView::AddListEntry(const char* name, uint64_t size, uint64_t packed, int month, int day, int year,
                               int hour, int minute, bool encrypted) {
    size_t index = table_.Add(name, size, packed, uint16_t(month), uint16_t(day), uint16_t(year), uint16_t(hour),
                              uint16_t(minute));
    ListEntry& e = table_[index];
    e.encrypted = encrypted;
    e.icon = e.name.empty() ? icons_.FolderIcon() : icons_.IconOf(e.extension);
    // Appended in order of arrival, so the rows keep that order until Sort is called. This comes
    // before the pump below, where events may already ask for the new row.
    order_.push_back(uint32_t(index));
    if (listingClock_.Due()) {
        SetItemCount(long(order_.size()));
        PumpPendingMessages();
    }
}

// Rows added since the last clock interval appear only here: if the count last shown was 940 of
// 1000, this brings in the final 60.
void CPellamView::FinishListing() {
    SetItemCount(long(order_.size()));
    Refresh();
    pf::TableRowsChanged(accessible_);
}

// An unknown row or column gives an empty text and not an error, so a request that does not match
// the present rows does no harm.
std::string CPellamView::CellText(long row, long column) const {
    if (mode_ == Mode::SingleFile) {
        if (row != 0) return {};
        switch (column) {
        case 0: return pf::VisibleText(single_.name);
        case 1: return single_.date;
        case 2: return single_.size;
        case 3: return pf::VisibleText(single_.path);
        case 4: return single_.note;
        default: return {};
        }
    }
    if (mode_ != Mode::Archive || row < 0 || size_t(row) >= order_.size()) return {};
    const ListEntry& e = table_[order_[row]];
    switch (column) {
    case 0: return pf::VisibleText(EntryShownName(e)) + (e.encrypted ? " +" : "");  // names come from the archive
    case 1: return FormatEntryDate(e);
    case 2: return std::to_string(e.size);
    case 3: return FormatRatio(e);
    case 4: return std::to_string(e.packed);
    case 5: return pf::VisibleText(e.path);
    default: return {};
    }
}

wxString CPellamView::OnGetItemText(long item, long column) const {
    return wxString::FromUTF8(CellText(item, column));
}

int CPellamView::OnGetItemColumnImage(long item, long column) const {
    // -1 means no image; icons belong to the first column.
    if (column != 0) return -1;
    if (mode_ == Mode::SingleFile) return singleIcon_;
    if (mode_ != Mode::Archive || item < 0 || size_t(item) >= order_.size()) return -1;
    return table_[order_[item]].icon;
}

std::vector<uint32_t> CPellamView::SelectedEntries() const {
    std::vector<uint32_t> out;
    if (mode_ != Mode::Archive) return out;
    for (long row = GetNextItem(-1, wxLIST_NEXT_ALL, wxLIST_STATE_SELECTED); row != -1;
         row = GetNextItem(row, wxLIST_NEXT_ALL, wxLIST_STATE_SELECTED))
        if (size_t(row) < order_.size()) out.push_back(order_[row]);
    return out;
}

// The vector is indexed by entry, not by row, and needs one element for each entry in the table.
// Rows already in the wanted state are skipped, which spares needless changes in a long list.
void CPellamView::Select(const std::vector<bool>& selectedByEntry) {
    // The virtual list keeps selection by row: set it row by row after the reorder.
    for (long row = 0; row < long(order_.size()); ++row) {
        bool want = selectedByEntry[order_[row]];
        bool has = GetItemState(row, wxLIST_STATE_SELECTED) != 0;
        if (want != has) SetItemState(row, want ? wxLIST_STATE_SELECTED : 0, wxLIST_STATE_SELECTED);
    }
}

// The key is recorded even when no archive is shown. Otherwise selection and focus are noted by
// entry, order_ is sorted, and both are put back on the new rows: if entry 7 moves from row 2 to
// row 0, row 0 ends up selected.
void CPellamView::Sort(int key) {
    if (!IsSortKey(key)) return;
    sort_.Choose(key);
    if (mode_ != Mode::Archive) return;
    std::vector<bool> selected(table_.size(), false);
    bool any = false;
    for (uint32_t e : SelectedEntries()) selected[e] = any = true;
    long focused = GetNextItem(-1, wxLIST_NEXT_ALL, wxLIST_STATE_FOCUSED);
    // UINT32_MAX stands for no focused row, and the focus is then not restored.
    uint32_t focusedEntry = focused >= 0 && size_t(focused) < order_.size() ? order_[focused] : UINT32_MAX;
    if (any) SetItemState(-1, 0, wxLIST_STATE_SELECTED);  // -1: every row

    SortOrder(order_, table_, sort_.type(), sort_.direction(sort_.type()));

    if (any) Select(selected);
    if (focusedEntry != UINT32_MAX) {
        for (long row = 0; row < long(order_.size()); ++row)
            if (order_[row] == focusedEntry) {
                SetItemState(row, wxLIST_STATE_FOCUSED, wxLIST_STATE_FOCUSED);
                // Scrolls to the focused entry, which may have moved far from the part on view.
                EnsureVisible(row);
                break;
            }
    }
    ShowSortArrow();
    Refresh();
    pf::TableRowsChanged(accessible_);
}

void CPellamView::ShowSortArrow() {
    int key = sort_.type();
    if (key > kSortPath) {  // Type and Original Order have no column
        RemoveSortIndicator();
        return;
    }
    // Text keys run A to Z with direction +1; the number keys run largest first.
    bool textKey = key == kSortName || key == kSortPath;
    // For names, direction +1 gives true == true, an ascending arrow. For sizes, +1 gives true ==
    // false, a descending arrow, which fits largest first.
    bool ascending = (sort_.direction(key) > 0) == textKey;
    ShowSortIndicator(key, ascending);
}

void CPellamView::SelectAll() {
    SetFocus();
    if (rowCount() > 0) SetItemState(-1, wxLIST_STATE_SELECTED, wxLIST_STATE_SELECTED);
    pf::TableSelectionChanged(accessible_);  // the list sends no event for all rows at once
}

// Starts with each entry marked and clears the selected ones: of entries 0 to 3 with 1 selected,
// 0, 2 and 3 become selected.
void CPellamView::InvertSelection() {
    SetFocus();
    if (mode_ != Mode::Archive) return;
    std::vector<bool> flipped(table_.size(), true);
    for (uint32_t e : SelectedEntries()) flipped[e] = false;
    Select(flipped);
}

void CPellamView::OnColumnClick(wxListEvent& e) {
    int column = e.GetColumn();
    // The column can be -1 for a click beside the titles. With fewer than two rows a click is
    // ignored, so it does not change the stored sort either.
    if (mode_ == Mode::Archive && column >= 0 && column <= kSortPath && rowCount() > 1) Sort(column);
}

// The Enter key activates a row too, not just a double-click.
void CPellamView::OnActivated(wxListEvent& e) {
    if (onActivate && e.GetIndex() >= 0) onActivate(e.GetIndex());
}

void CPellamView::OnContextMenu(wxContextMenuEvent& e) {
    // Runs before the menu is built, and the selection is examined only afterwards.
    if (beforeContextMenu) beforeContextMenu();
    wxMenu menu;
    for (int id : anySelected() ? SelectionContextMenu() : ListContextMenu()) {
        if (id == kSeparator) {
            menu.AppendSeparator();
            continue;
        }
        // Each id in the two menu lists other than the separator must be known to FindCommand, as
        // its result is used directly.
        const CommandInfo* c = FindCommand(id);
        menu.Append(id, wxString::FromUTF8(CommandMenuLabel(*c)), wxString::FromUTF8(CommandStatusText(*c)));
    }
    wxPoint at = e.GetPosition();
    // A menu opened from the keyboard has no mouse position. The default value is passed on
    // unchanged, because ScreenToClient would turn it into an ordinary point.
    PopupMenu(&menu, at == wxDefaultPosition ? wxDefaultPosition : ScreenToClient(at));
}

}  // namespace kx::app
