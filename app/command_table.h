// The main window's command table: every command's number, menu text,
// accelerator, prompt, toolbar icon and enable rule, and the layout of the
// menu bar, the toolbar and the two context menus. Plain data; the frame
// builds its wxWidgets menus and toolbar from it.
#pragma once
#include <cstdint>
#include <span>
#include <string>

#include "app/doc_flags.h"

namespace kx {

enum CommandId : int {
    ID_FILE_NEW = 57600,
    ID_FILE_OPEN = 57601,
    ID_FIND_ZIP = 32774,
    ID_FILE_SAVE_AS = 32815,
    ID_GET_FROM_WEB = 32817,
    ID_PROPERTIES = 32775,
    ID_CREATE_SHORTCUT = 32776,
    ID_WIZARD = 32810,
    ID_APP_EXIT = 57665,
    ID_FILE_MRU_FIRST = 57616,
    ID_ADD = 32778,
    ID_DELETE = 32779,
    ID_EXTRACT = 32780,
    ID_VIEW_RUN = 32781,
    ID_VIEW_WITH_KESTRIX = 32826,
    ID_SELECT_ALL = 32782,
    ID_INVERT_SELECTION = 32783,
    ID_CHECKOUT = 32785,
    ID_INSTALL = 32786,
    ID_RUN_SFX = 32799,
    ID_UNSIGN = 32800,
    ID_TEST = 32784,
    ID_ABORT = 32813,
    ID_NEW_SIGNATURE = 32787,
    ID_SUBMIT_ID = 32789,
    ID_ADD_CERTIFICATE = 32790,
    ID_MARK_TRUSTED = 32792,
    ID_MARK_UNKNOWN = 32794,
    ID_MARK_DISTRUSTED = 32793,
    ID_LIST_SIGNATURE_IDS = 32795,
    ID_VIEW_CERTIFICATES = 32821,
    ID_LOOKUP_ID = 32797,
    ID_SIGNATURE_DETAILS = 32822,
    ID_VIEW_TOOLBAR = 59392,
    ID_VIEW_STATUS_BAR = 59393,
    ID_VERIFIER_PANE = 32811,
    ID_FILE_LOCATIONS = 32814,
    ID_SORT_NAME = 32791,
    ID_SORT_PATH = 32796,
    ID_SORT_TYPE = 32798,
    ID_SORT_SIZE = 32802,
    ID_SORT_PACKED = 32803,
    ID_SORT_RATIO = 32804,
    ID_SORT_DATE = 32805,
    ID_SORT_ORIGINAL = 32806,
    ID_VIEW_LAST_OUTPUT = 32812,
    ID_HELP_TOPICS = 57667,
    ID_APP_ABOUT = 57664,
    ID_HELP_CONTEXT = 57670,   // F1
    ID_HELP_WHATS_THIS = 57669,  // Shift+F1
    ID_NEXT_PANE = 57680,      // F6
    ID_PREV_PANE = 57681,      // Shift+F6
};

constexpr int kMaxRecentFiles = 4;

enum class EnableRule {
    Always,
    NotBusy,
    FrameBit,         // `bit` of the frame word
    FrameBitAndFile,  // `bit` of the frame word and the current file exists
    ViewBit,          // `bit` of the view word
    DefaultKey,       // a default signature is set
    PaneState,        // the verifier pane decides (signature commands)
    SortRows,         // the listing has more than one row
    LastOutput,       // the last-output text is not empty
};

struct CommandInfo {
    int id;
    const char* menuText;     // exactly as shown, "\t" and the accelerator's shown name included
    const char* accelerator;  // wxWidgets accelerator text, or nullptr
    const char* prompt;       // status-bar text "\n" tool tip; nullptr for the framework's own
    const char* icon;         // toolbar icon name in resources/icons, or nullptr
    EnableRule rule;
    uint32_t bit;
};

const CommandInfo* FindCommand(int id);
std::span<const CommandInfo> AllCommands();

// The prompt's two halves.
std::string CommandStatusText(const CommandInfo& c);
std::string CommandToolTip(const CommandInfo& c);
// The menu text without its shown accelerator, with the wxWidgets one.
std::string CommandMenuLabel(const CommandInfo& c);

// Everything an enable rule may look at.
struct EnableContext {
    EnableWords words;
    bool busy = false;
    bool currentFileExists = false;
    bool defaultKeySet = false;
    bool paneAllows = false;  // the verifier pane's trust state enables its commands
    size_t rowCount = 0;
    bool lastOutput = false;
};

bool IsCommandEnabled(const CommandInfo& c, const EnableContext& ctx);

// Menu and toolbar layout. An id of 0 is a separator; kSubmenuSort opens the
// "S&ort" submenu; kRecentFiles is where the recent files go.
constexpr int kSeparator = 0;
constexpr int kSubmenuSort = -1;
constexpr int kRecentFiles = -2;

struct MenuLayout {
    const char* title;
    std::span<const int> items;
};

std::span<const MenuLayout> MenuBarLayout();
std::span<const int> SortMenuItems();       // the eight sort commands in menu order
std::span<const int> ToolbarItems();
std::span<const int> SelectionContextMenu();  // rows selected (menu 193)
std::span<const int> ListContextMenu();       // nothing selected (menu 192)

// The sort key of a sort command, or -1.
int SortKeyOfCommand(int id);

}  // namespace kx
