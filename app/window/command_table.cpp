/*
 * Holds the main window's commands and layouts as constant tables and answers questions about
 * them. The layouts are plain lists of ids, so each id is turned into its row with FindCommand,
 * and the row into its label, status text and tool tip by the functions that take a CommandInfo.
 * IsCommandEnabled applies a row's rule to an EnableContext, whose two words are of the kind
 * ComputeEnableWords produces. Nothing here keeps state, and the pointers and spans returned point
 * into the tables, so they stay valid for the whole run.
 */
#include "app/window/command_table.h"

#include <array>

namespace kx::app {

namespace {

using R = EnableRule;

// Rows follow CommandInfo's field order: id, menu text, accelerator, prompt, icon, rule, bit. The
// bit counts only under FrameBit, FrameBitAndFile, ViewBit and PaneState; the other rules ignore
// it. It must belong to the word its rule reads: kFrameNew and kViewAdd are both 1, so a mix-up
// would compile and follow the wrong state. The last four rows have a key but no menu text.
constexpr CommandInfo kCommands[] = {
    {ID_FILE_NEW, "&New ZIP Archive\tCtrl+N", "Ctrl+N", "Create a new zip archive\nFile-New ZIP Archive (Ctrl+N)", "new", R::FrameBit, kFrameNew},
    {ID_FILE_OPEN, "&Open\tCtrl+O", "Ctrl+O", "Open an existing zip archive (or any file to verify signature)\nFile-Open (Ctrl+O)", "open", R::FrameBit, kFrameOpen},
    {ID_FIND_ZIP, "&Find ZIP Files\tCtrl+F", "Ctrl+F", "Search for zip archive files in your computer (Smart Search)\nFile-Find ZIP Files (Ctrl+F)", "find", R::FrameBit, kFrameFind},
    {ID_FILE_SAVE_AS, "&Save As...\tCtrl+S", "Ctrl+S", "Save, encrypt, or sign the current file (with a different name)\nFile-Save(Ctrl+S)", "saveas", R::FrameBit, kFrameSaveAs},
    {ID_GET_FROM_WEB, "&Get File From Web\tCtrl+G", "Ctrl+G", "Get a web page or other type of file from the Internet and open it.\nGet File From Web (Ctrl+G)", "web", R::FrameBit, kFrameOpen},
    {ID_PROPERTIES, "&Properties", nullptr, "Show information about the file opened\nProperties", nullptr, R::FrameBitAndFile, kFrameSaveAs},
    {ID_CREATE_SHORTCUT, "Create Shortcut", nullptr, "Create a Desktop shortcut for the file opened\nCreate Shortcut", nullptr, R::FrameBitAndFile, kFrameSaveAs},
    {ID_WIZARD, "&Wizard...\tCtrl+W", "Ctrl+W", "Activate the Unzip Wizard\nFile-Wizard (Ctrl+W)", "wizard", R::NotBusy, 0},
    {ID_APP_EXIT, "E&xit", nullptr, "Quit the program\nExit", nullptr, R::Always, 0},
    {ID_ADD, "&Add\tCtrl+A", "Ctrl+A", "Add files to zip archive\nAction-Add (Ctrl+A)", "add", R::ViewBit, kViewAdd},
    {ID_DELETE, "&Delete\tDelete key", "Del", "Delete selected files from zip archive\nAction-Delete (Delete key)", nullptr, R::ViewBit, kViewDelete},
    {ID_EXTRACT, "E&xtract\tCtrl+X", "Ctrl+X", "Extract files from the zip archive, or unsign a signed none-zip file.\nAction-Extract (Ctrl+X)", "extract", R::ViewBit, kViewExtract},
    {ID_VIEW_RUN, "&View/Run\tCtrl+V", "Ctrl+V", "View or run the selected file (or the first file if none is selected).\nAction-View/Run (Ctrl+V)", "viewrun", R::ViewBit, kViewView},
    {ID_VIEW_WITH_KESTRIX, "View with Kestrix\tCtrl+Z", "Ctrl+Z", "View the selected file with Kestrix (to verify signature etc.).", nullptr, R::ViewBit, kViewView},
    {ID_SELECT_ALL, "Select All\tAlt+S", "Alt+S", "Select all files in the archive\nAction-Select All (Alt+S)", nullptr, R::ViewBit, kViewSelectAll},
    {ID_INVERT_SELECTION, "Invert Selection\tAlt+I", "Alt+I", "Reverse which files are selected and which are not.\nAction-Deselect All (Alt+I)", nullptr, R::ViewBit, kViewInvert},
    {ID_CHECKOUT, "&Checkout\tCtrl+C", "Ctrl+C", "Extract all files and create a program group for them\nAction-Checkout (Ctrl+C)", "checkout", R::ViewBit, kViewCheckout},
    {ID_INSTALL, "&Install\tCtrl+I", "Ctrl+I", "Extract all files to a temporary folder and run setup.exe or install.exe\nAction-Install (Ctrl+I)", "install", R::ViewBit, kViewInstall},
    {ID_RUN_SFX, "&Run SFX\tCtrl+R", "Ctrl+R", "Run the file if it is an .exe file (e.g. a self-extractor)\nAction-Run SFX (Ctrl+R)", "runsfx", R::ViewBit, kViewRunSfx},
    {ID_UNSIGN, "&Unsign\tCtrl+U", "Ctrl+U", "Recover the original file from a signed file.\nAction-Unsign (Ctrl+U)", "unsign", R::ViewBit, kViewUnsign},
    {ID_TEST, "&Test\tCtrl+T", "Ctrl+T", "Test integrity of files inside the ZIP archive\nAction-Test (Ctrl+T)", nullptr, R::ViewBit, kViewTest},
    {ID_ABORT, "A&bort", nullptr, "Abort the action\nAbort the action", "abort", R::ViewBit, kViewAbort},
    {ID_NEW_SIGNATURE, "New Signature", nullptr, "Generate a new signature (a pair of public and private keys).\nNew Signature", nullptr, R::Always, 0},
    {ID_SUBMIT_ID, "Submit to ID Server", nullptr, "Submit your signature and other information to the ID Server\nSubmit to ID Server", nullptr, R::DefaultKey, 0},
    {ID_ADD_CERTIFICATE, "Add Digital Certificate", nullptr, "Attach a digital certificate to your signature.\nAdd Digital Certificate", nullptr, R::DefaultKey, 0},
    {ID_MARK_TRUSTED, "Mark Signature &Trusted", nullptr, "Mark the signature as Trusted (trust all files signed by it).", nullptr, R::PaneState, 1},
    {ID_MARK_UNKNOWN, "Mark Signature &Unknown", nullptr, "Mark the signature as Unknown (neither Trusted nor Distrusted)", nullptr, R::PaneState, 4},
    {ID_MARK_DISTRUSTED, "Mark Signature &Distrusted", nullptr, "Mark the signature as Distrusted (usually for revoked signatures).", nullptr, R::PaneState, 2},
    {ID_LIST_SIGNATURE_IDS, "&List All Signature IDs", nullptr, "List all signature IDs this program has so far encounterred.", nullptr, R::PaneState, 8},
    {ID_VIEW_CERTIFICATES, "View Digital Certificates", nullptr, nullptr, nullptr, R::PaneState, 64},
    {ID_LOOKUP_ID, "Look up Signature ID ", nullptr, "Launch your browser to look up the signature ID in the ID Server.", nullptr, R::PaneState, 16},
    {ID_SIGNATURE_DETAILS, "Show Signature Details", nullptr, nullptr, nullptr, R::PaneState, 32},
    {ID_VIEW_TOOLBAR, "&Toolbar", nullptr, "Show or hide the toolbar\nToggle Toolbar", nullptr, R::Always, 0},
    {ID_VIEW_STATUS_BAR, "&Status Bar", nullptr, "Show or hide the status bar\nToggle Status Bar", nullptr, R::Always, 0},
    {ID_VERIFIER_PANE, "&Verifier Pane", nullptr, "Show or hide the Verifier Pane\nToggle Verifier Pane", nullptr, R::Always, 0},
    {ID_FILE_LOCATIONS, "&File Locations...", nullptr, "Setup locations for signature folder, default viewer, etc. ", nullptr, R::Always, 0},
    {ID_CHECK_ID_SERVER, "Check Signers at the &ID Server", nullptr, "Ask the ID Server whether the signer of an opened file has revoked the signature (sends its Signature ID)\nCheck Signers Online", nullptr, R::Always, 0},
    {ID_SORT_NAME, "Sort by &Name", nullptr, "Sort the list of files in the archive by file Name.", nullptr, R::SortRows, 0},
    {ID_SORT_PATH, "Sort by &Path", nullptr, "Sort the list of files in the archive by Path.", nullptr, R::SortRows, 0},
    {ID_SORT_TYPE, "Sort by &Type", nullptr, "Sort the list of files in the archive file extension.", nullptr, R::SortRows, 0},
    {ID_SORT_SIZE, "Sort by &Size", nullptr, "Sort the list of files in the archive by original file size.", nullptr, R::SortRows, 0},
    {ID_SORT_PACKED, "Sort by P&acked Size", nullptr, "Sort the list of files in the archive by compressed size.", nullptr, R::SortRows, 0},
    {ID_SORT_RATIO, "Sort by &Compression Ratio", nullptr, "Sort the list of files in the archive by compression ratio.", nullptr, R::SortRows, 0},
    {ID_SORT_DATE, "Sort by &Date", nullptr, "Sort the list of files in the archive by file date-time.", nullptr, R::SortRows, 0},
    {ID_SORT_ORIGINAL, "Sort by &Original Order", nullptr, "Sort the list of files by their placement in the ZIP archive.", nullptr, R::SortRows, 0},
    {ID_VIEW_LAST_OUTPUT, "View &Last Output", nullptr, "Show the output messages of last zip, unzip action.\nView Last Output", nullptr, R::LastOutput, 0},
    {ID_HELP_TOPICS, "&Help Topics", nullptr, "List the help topics\nHelp Topics", nullptr, R::Always, 0},
    {ID_APP_ABOUT, "&About Kestrix", nullptr, "Show the program's version and copyright\nAbout", nullptr, R::Always, 0},
    {ID_HELP_CONTEXT, nullptr, "F1", nullptr, nullptr, R::Always, 0},
    {ID_HELP_WHATS_THIS, nullptr, "Shift+F1", nullptr, nullptr, R::Always, 0},
    {ID_NEXT_PANE, nullptr, "F6", nullptr, nullptr, R::Always, 0},
    {ID_PREV_PANE, nullptr, "Shift+F6", nullptr, nullptr, R::Always, 0},
};

constexpr int S = kSeparator;

// kRecentFiles marks a place, not a command, so like a separator it has no row in kCommands.
constexpr int kFileMenu[] = {ID_FILE_NEW, ID_FILE_OPEN, ID_FIND_ZIP, ID_FILE_SAVE_AS, S, ID_GET_FROM_WEB, S,
                             ID_PROPERTIES, ID_CREATE_SHORTCUT, S, ID_WIZARD, S, ID_APP_EXIT, S, kRecentFiles};
// Holds the same ids in the same order as kSelectionMenu, but as a separate array, so a command
// added here does not appear in the context menu by itself.
constexpr int kActionsMenu[] = {ID_ADD, ID_DELETE, ID_EXTRACT, ID_VIEW_RUN, ID_VIEW_WITH_KESTRIX, S,
                                ID_SELECT_ALL, ID_INVERT_SELECTION, S, ID_CHECKOUT, ID_INSTALL, ID_RUN_SFX,
                                ID_UNSIGN, ID_TEST, S, ID_ABORT};
// New Signature is enabled even without a default key, so that a first one can be made; the other
// two need one.
constexpr int kSignatureMenu[] = {ID_NEW_SIGNATURE, ID_SUBMIT_ID, ID_ADD_CERTIFICATE};
// Each command here uses the PaneState rule, so the whole menu follows the verifier pane's button
// set and is disabled during an operation.
constexpr int kTrustMenu[] = {ID_MARK_TRUSTED, ID_MARK_UNKNOWN, ID_MARK_DISTRUSTED, ID_LIST_SIGNATURE_IDS, S,
                              ID_VIEW_CERTIFICATES, ID_LOOKUP_ID, ID_SIGNATURE_DETAILS};
// kSubmenuSort stands where the sort submenu opens; the submenu's own items are in kSortMenu.
constexpr int kOptionsMenu[] = {ID_VIEW_TOOLBAR, ID_VIEW_STATUS_BAR, ID_VERIFIER_PANE, S, ID_FILE_LOCATIONS, ID_CHECK_ID_SERVER, S,
                                kSubmenuSort, S, ID_VIEW_LAST_OUTPUT};
constexpr int kHelpMenu[] = {ID_HELP_TOPICS, S, ID_APP_ABOUT};

// The rows hold spans over the arrays above, not copies, so those arrays must have static storage
// and be declared first.
constexpr MenuLayout kMenuBar[] = {
    // Alt+S is Select All, so the Signature menu's mnemonic is G.
    {"&File", kFileMenu},       {"&Actions", kActionsMenu}, {"Si&gnature", kSignatureMenu},
    {"&Trust", kTrustMenu},     {"&Options", kOptionsMenu}, {"&Help", kHelpMenu},
};

// Sets the menu order only; the key a command sorts by comes from kSortKeys.
constexpr int kSortMenu[] = {ID_SORT_NAME, ID_SORT_PATH, ID_SORT_TYPE, ID_SORT_SIZE,
                             ID_SORT_PACKED, ID_SORT_RATIO, ID_SORT_DATE, ID_SORT_ORIGINAL};

// Lists Extract with Unsign, and Checkout with Install and Run SFX, although
// ComputeToolbarVisibility shows just one of each group at a time. Each command here has an icon
// name in its row.
constexpr int kToolbar[] = {ID_FILE_NEW, ID_FILE_OPEN, ID_FIND_ZIP, ID_GET_FROM_WEB, ID_FILE_SAVE_AS, ID_ADD,
                            ID_EXTRACT, ID_UNSIGN, ID_VIEW_RUN, ID_CHECKOUT, ID_INSTALL, ID_RUN_SFX, ID_WIZARD,
                            S, ID_ABORT};

constexpr int kSelectionMenu[] = {ID_ADD, ID_DELETE, ID_EXTRACT, ID_VIEW_RUN, ID_VIEW_WITH_KESTRIX, S,
                                  ID_SELECT_ALL, ID_INVERT_SELECTION, S, ID_CHECKOUT, ID_INSTALL, ID_RUN_SFX,
                                  ID_UNSIGN, ID_TEST, S, ID_ABORT};
// Repeats the ids of kSortMenu and adds Properties, so a new sort command goes into both lists and
// into kSortKeys.
constexpr int kListMenu[] = {ID_SORT_NAME, ID_SORT_PATH, ID_SORT_TYPE, ID_SORT_SIZE, ID_SORT_PACKED,
                             ID_SORT_RATIO, ID_SORT_DATE, ID_SORT_ORIGINAL, S, ID_PROPERTIES};

// Pairs a sort command with its sort key. The key follows neither the menu position nor the
// command number: ID_SORT_PATH is second in the menu but has key 5.
struct SortCommand { int id; int key; };
constexpr SortCommand kSortKeys[] = {
    {ID_SORT_NAME, 0}, {ID_SORT_DATE, 1}, {ID_SORT_SIZE, 2}, {ID_SORT_RATIO, 3},
    {ID_SORT_PACKED, 4}, {ID_SORT_PATH, 5}, {ID_SORT_TYPE, 6}, {ID_SORT_ORIGINAL, 7},
};

}  // namespace

// Searches in row order and returns the first match, so a second row with the same id would never
// be found.
const CommandInfo* FindCommand(int id) {
    for (const CommandInfo& c : kCommands)
        if (c.id == id) return &c;
    // The layout markers 0, -1 and -2 and the recent-file ids end here, so a caller walking a
    // layout must handle null.
    return nullptr;
}

std::span<const CommandInfo> AllCommands() { return kCommands; }

// Gives the prompt up to its "\n". Without one, find returns npos and substr keeps the whole
// prompt, as for the sort commands.
std::string CommandStatusText(const CommandInfo& c) {
    if (!c.prompt) return {};
    std::string p = c.prompt;
    return p.substr(0, p.find('\n'));
}

// Gives the part after the "\n", or an empty string when the prompt is null or has one part only.
std::string CommandToolTip(const CommandInfo& c) {
    if (!c.prompt) return {};
    std::string p = c.prompt;
    size_t nl = p.find('\n');
    // The npos case needs its own branch: npos + 1 wraps to 0, and substr would then return the
    // whole prompt as the tool tip.
    return nl == std::string::npos ? std::string() : p.substr(nl + 1);
}

// Swaps the key name shown in the table for the text wxWidgets parses: "&Delete\tDelete key" with
// accelerator "Del" becomes "&Delete\tDel".
std::string CommandMenuLabel(const CommandInfo& c) {
    std::string t = c.menuText ? c.menuText : "";
    t = t.substr(0, t.find('\t'));
    // A row with a key but no menu text still gets a label, "\tF1" for context help, so the result
    // is not empty there.
    if (c.accelerator) t += std::string("\t") + c.accelerator;
    return t;
}

// The rules on the frame and view words do not test busy, because ComputeEnableWords has already
// cleared those words except for kViewAbort, which keeps Abort usable during an operation. The
// other rules, apart from Always, read fields that say nothing of a running operation, so they
// test busy here.
bool IsCommandEnabled(const CommandInfo& c, const EnableContext& ctx) {
    switch (c.rule) {
    case R::Always: return true;
    case R::NotBusy: return !ctx.busy;
    case R::FrameBit: return ctx.words.frame & c.bit;
    // The bit only says that a document is loaded; a new archive is loaded before it has a file,
    // and Properties and Create Shortcut need one.
    case R::FrameBitAndFile: return (ctx.words.frame & c.bit) && ctx.currentFileExists;
    // The masked value converts to bool, so any set bit counts: 0x800 for Abort gives true, not a
    // truncated 0.
    case R::ViewBit: return ctx.words.view & c.bit;
    case R::DefaultKey: return !ctx.busy && ctx.defaultKeySet;
    // The pane bits in the table are separate powers of two from 1 to 64, so each command can be
    // switched without touching the others.
    case R::PaneState: return !ctx.busy && (ctx.paneButtons & c.bit);
    // With no row or a single one there is nothing to reorder.
    case R::SortRows: return !ctx.busy && ctx.rowCount > 1;
    case R::LastOutput: return !ctx.busy && ctx.lastOutput;
    }
    // Reached only by a value without a case above, so a rule added to EnableRule alone leaves its
    // commands disabled.
    return false;
}

std::span<const MenuLayout> MenuBarLayout() { return kMenuBar; }
std::span<const int> SortMenuItems() { return kSortMenu; }
std::span<const int> ToolbarItems() { return kToolbar; }
std::span<const int> SelectionContextMenu() { return kSelectionMenu; }
std::span<const int> ListContextMenu() { return kListMenu; }

// The keys run from 0 to 7, so -1 cannot be mistaken for one. Key 0 is valid (by name), so test
// the result against -1, not for zero.
int SortKeyOfCommand(int id) {
    for (const SortCommand& s : kSortKeys)
        if (s.id == id) return s.key;
    return -1;
}

}  // namespace kx::app
