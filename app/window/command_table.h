// The main window's command table: every command's number, menu text,
// accelerator, prompt, toolbar icon and enable rule, and the layout of the
// menu bar, the toolbar and the two context menus. Plain data; the frame
// builds its wxWidgets menus and toolbar from it.
#pragma once
#include <cstdint>
#include <span>
#include <string>

#include <wx/defs.h>

#include "app/window/doc_flags.h"

namespace kx::app {

// Menu ids must stay below 0x7fff, so the program's command numbers (32774
// and up) are kept as number - kCommandIdBase. The framework's commands
// (new, open, exit, recent files, help, about, toolbar and status-bar
// toggles, context help, pane switching) use the toolkit's own ids.
constexpr int kCommandIdBase = 20000;
constexpr int CommandNumber(int id) { return id + kCommandIdBase; }

enum CommandId : int {
    ID_FILE_NEW = wxID_NEW,
    ID_FILE_OPEN = wxID_OPEN,
    ID_FIND_ZIP = 32774 - kCommandIdBase,
    ID_FILE_SAVE_AS = 32815 - kCommandIdBase,
    ID_GET_FROM_WEB = 32817 - kCommandIdBase,
    ID_PROPERTIES = 32775 - kCommandIdBase,
    ID_CREATE_SHORTCUT = 32776 - kCommandIdBase,
    ID_WIZARD = 32810 - kCommandIdBase,
    ID_APP_EXIT = wxID_EXIT,
    ID_FILE_MRU_FIRST = wxID_FILE1,
    ID_ADD = 32778 - kCommandIdBase,
    ID_DELETE = 32779 - kCommandIdBase,
    ID_EXTRACT = 32780 - kCommandIdBase,
    ID_VIEW_RUN = 32781 - kCommandIdBase,
    ID_VIEW_WITH_KESTRIX = 32826 - kCommandIdBase,
    ID_SELECT_ALL = 32782 - kCommandIdBase,
    ID_INVERT_SELECTION = 32783 - kCommandIdBase,
    ID_CHECKOUT = 32785 - kCommandIdBase,
    ID_INSTALL = 32786 - kCommandIdBase,
    ID_RUN_SFX = 32799 - kCommandIdBase,
    ID_UNSIGN = 32800 - kCommandIdBase,
    ID_TEST = 32784 - kCommandIdBase,
    ID_ABORT = 32813 - kCommandIdBase,
    ID_NEW_SIGNATURE = 32787 - kCommandIdBase,
    ID_SUBMIT_ID = 32789 - kCommandIdBase,
    ID_ADD_CERTIFICATE = 32790 - kCommandIdBase,
    ID_MARK_TRUSTED = 32792 - kCommandIdBase,
    ID_MARK_UNKNOWN = 32794 - kCommandIdBase,
    ID_MARK_DISTRUSTED = 32793 - kCommandIdBase,
    ID_LIST_SIGNATURE_IDS = 32795 - kCommandIdBase,
    ID_VIEW_CERTIFICATES = 32821 - kCommandIdBase,
    ID_LOOKUP_ID = 32797 - kCommandIdBase,
    ID_SIGNATURE_DETAILS = 32822 - kCommandIdBase,
    ID_VIEW_TOOLBAR = 32830 - kCommandIdBase,
    ID_VIEW_STATUS_BAR = 32831 - kCommandIdBase,
    ID_VERIFIER_PANE = 32811 - kCommandIdBase,
    ID_FILE_LOCATIONS = 32814 - kCommandIdBase,
    ID_CHECK_ID_SERVER = 32840 - kCommandIdBase,  // ours: ask the ID server about each signer
    ID_SORT_NAME = 32791 - kCommandIdBase,
    ID_SORT_PATH = 32796 - kCommandIdBase,
    ID_SORT_TYPE = 32798 - kCommandIdBase,
    ID_SORT_SIZE = 32802 - kCommandIdBase,
    ID_SORT_PACKED = 32803 - kCommandIdBase,
    ID_SORT_RATIO = 32804 - kCommandIdBase,
    ID_SORT_DATE = 32805 - kCommandIdBase,
    ID_SORT_ORIGINAL = 32806 - kCommandIdBase,
    ID_VIEW_LAST_OUTPUT = 32812 - kCommandIdBase,
    ID_HELP_TOPICS = wxID_HELP_CONTENTS,
    ID_APP_ABOUT = wxID_ABOUT,
    ID_HELP_CONTEXT = wxID_HELP_CONTEXT,  // F1
    ID_HELP_WHATS_THIS = 32832 - kCommandIdBase,           // Shift+F1
    ID_NEXT_PANE = 32833 - kCommandIdBase,                 // F6
    ID_PREV_PANE = 32834 - kCommandIdBase,                 // Shift+F6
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
    uint32_t paneButtons = 0;  // the verifier pane's button set enables its commands (`bit`)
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

}  // namespace kx::app
