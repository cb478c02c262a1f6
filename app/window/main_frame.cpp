#include "app/window/main_frame.h"
#include "net/id_submission.h"

#include <wx/button.h>
#include <wx/display.h>
#include <wx/dnd.h>
#include <wx/filedlg.h>
#include <wx/gauge.h>
#include <wx/menu.h>
#include <wx/panel.h>
#include <wx/splitter.h>
#include <wx/statusbr.h>
#include <wx/toolbar.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>

#include "app/shell/app_title.h"
#include "app/window/command_table.h"
#include "app/window/dialog_help.h"
#include "app/web/download_dialog.h"
#include "app/window/file_filters.h"
#include "app/listing/listing_progress.h"
#include "app/listing/pellam_view.h"
#include "app/search/smart_search_dialog.h"
#include "app/wizard/unzip_wizard_dialog.h"
#include "app/shell/list_syntax.h"
#include "app/window/toolbar_icons.h"
#include "app/shell/startup.h"
#include "sign_ui/sign_help.h"
#include "sign_ui/verifier_pane.h"
#include "platform/file_lock.h"
#include "platform/profile.h"
#include "platform/prompter.h"
#include "platform/visible_text.h"
#include "platform/wx_accessible.h"
#include "platform/wx_accessible_status_bar.h"
#include "platform/wx_focus.h"
#include "platform/wx_visible_text.h"
#include "zip/engine.h"

namespace kx::app {

namespace pf = kx::platform;

wxDEFINE_EVENT(EVT_DEFERRED_LOAD, wxCommandEvent);

WindowPosition NextWindowPosition(int last_x, int last_y, int desktop_right, int desktop_bottom, WindowSize size) {
    WindowPosition p{last_x + 25, last_y + 25};
    if (desktop_bottom < p.y + size.height + 50) p.y = 25;
    if (desktop_right < p.x + size.width + 25) p.x = 25;
    return p;
}

WindowSize FitOnDesktop(WindowSize size, int desktop_right, int desktop_bottom) {
    return {std::max(200, std::min(size.width, desktop_right - 50)),
            std::max(150, std::min(size.height, desktop_bottom - 75))};
}

WindowSize StoredWindowSize(const std::string& text, WindowSize fallback) {
    int width = 0, height = 0;
    char end = 0;
    if (std::sscanf(text.c_str(), "%dx%d%c", &width, &height, &end) == 2 && width >= 200 && height >= 150 &&
        width <= 16384 && height <= 16384)
        return {width, height};
    return fallback;
}

WindowSize MainWindowSize(const std::string& lastWndsize) {
    const wxSize scaled = wxWindow::FromDIP(wxSize(kMainWindowWidth, kMainWindowHeight), nullptr);
    const WindowSize size = StoredWindowSize(lastWndsize, {scaled.x, scaled.y});
    const wxRect desktop = wxDisplay(0u).GetClientArea();
    return FitOnDesktop(size, desktop.GetRight() + 1, desktop.GetBottom() + 1);
}

std::string WindowSizeText(WindowSize size) { return std::to_string(size.width) + "x" + std::to_string(size.height); }

std::string MainWindowTitle(const std::string& current_file_path) {
    if (current_file_path.empty()) return kAppTitle;
    return current_file_path + " - " + kAppTitle;
}

using platform::PromptAnswer;
using platform::PromptButtons;
using platform::PromptIcon;

namespace {

constexpr int kPaneHeight = 63;       // the verifier pane's ideal height
constexpr int kPaneHiddenBelow = 31;  // a pane dragged to 30 pixels or less counts as hidden
constexpr int kStatusPercentWidth = 44;
constexpr int kStatusActivityWidth = 180;
constexpr int kListMinHeight = 110;   // the header, a few rows and a scroll bar's arrows
constexpr int kMenuTitleMargins = 16;

// Dropped files open like any other request, while Open is enabled.
class FrameDropTarget : public wxFileDropTarget {
public:
    explicit FrameDropTarget(CMainFrame& frame) : frame_(frame) {}
    // Ctrl counts as held when it was down as the drag last moved or at the
    // drop: the files themselves come later, when the user may have let go.
    wxDragResult OnDragOver(wxCoord x, wxCoord y, wxDragResult def) override {
        ctrlHeld_ = wxGetKeyState(WXK_CONTROL);
        return wxFileDropTarget::OnDragOver(x, y, def);
    }
    bool OnDrop(wxCoord x, wxCoord y) override {
        ctrlHeld_ = ctrlHeld_ || wxGetKeyState(WXK_CONTROL);
        return wxFileDropTarget::OnDrop(x, y);
    }
    bool OnDropFiles(wxCoord, wxCoord, const wxArrayString& files) override {
        std::vector<std::string> paths;
        for (const wxString& f : files) paths.push_back(f.utf8_string());
        return frame_.DropFiles(paths, ctrlHeld_);
    }
private:
    CMainFrame& frame_;
    bool ctrlHeld_ = false;
};

}  // namespace

wxBEGIN_EVENT_TABLE(CMainFrame, wxFrame)
    EVT_MENU(ID_FILE_NEW, CMainFrame::OnCommand)
    EVT_MENU(ID_FILE_OPEN, CMainFrame::OnCommand)
    EVT_MENU(ID_FIND_ZIP, CMainFrame::OnCommand)
    EVT_MENU(ID_WIZARD, CMainFrame::OnCommand)
    EVT_MENU(ID_GET_FROM_WEB, CMainFrame::OnCommand)
    EVT_MENU(ID_APP_EXIT, CMainFrame::OnCommand)
    EVT_MENU(ID_ADD, CMainFrame::OnCommand)
    EVT_MENU(ID_VIEW_RUN, CMainFrame::OnCommand)
    EVT_MENU(ID_PROPERTIES, CMainFrame::OnCommand)
    EVT_MENU(ID_CREATE_SHORTCUT, CMainFrame::OnCommand)
    EVT_MENU(ID_FILE_LOCATIONS, CMainFrame::OnCommand)
    EVT_MENU(ID_APP_ABOUT, CMainFrame::OnCommand)
    EVT_MENU(ID_VIEW_WITH_KESTRIX, CMainFrame::OnCommand)
    EVT_MENU(ID_CHECKOUT, CMainFrame::OnCommand)
    EVT_MENU(ID_INSTALL, CMainFrame::OnCommand)
    EVT_MENU(ID_RUN_SFX, CMainFrame::OnCommand)
    EVT_MENU(ID_UNSIGN, CMainFrame::OnCommand)
    EVT_MENU(ID_DELETE, CMainFrame::OnCommand)
    EVT_MENU(ID_EXTRACT, CMainFrame::OnCommand)
    EVT_MENU(ID_TEST, CMainFrame::OnCommand)
    EVT_MENU(ID_ABORT, CMainFrame::OnCommand)
    EVT_MENU(ID_VIEW_LAST_OUTPUT, CMainFrame::OnCommand)
    EVT_MENU(ID_SUBMIT_ID, CMainFrame::OnCommand)
    EVT_MENU(ID_CHECK_ID_SERVER, CMainFrame::OnCommand)
    EVT_MENU(ID_SELECT_ALL, CMainFrame::OnCommand)
    EVT_MENU(ID_INVERT_SELECTION, CMainFrame::OnCommand)
    EVT_MENU(ID_VIEW_TOOLBAR, CMainFrame::OnCommand)
    EVT_MENU(ID_VIEW_STATUS_BAR, CMainFrame::OnCommand)
    EVT_MENU(ID_VERIFIER_PANE, CMainFrame::OnCommand)
    EVT_MENU(ID_NEXT_PANE, CMainFrame::OnCommand)
    EVT_MENU(ID_HELP_TOPICS, CMainFrame::OnCommand)
    EVT_MENU(ID_HELP_CONTEXT, CMainFrame::OnCommand)
    EVT_MENU(ID_HELP_WHATS_THIS, CMainFrame::OnCommand)
    EVT_MENU(ID_PREV_PANE, CMainFrame::OnCommand)
    EVT_MENU_RANGE(ID_SORT_NAME, ID_SORT_ORIGINAL, CMainFrame::OnCommand)
    EVT_MENU_RANGE(ID_FILE_MRU_FIRST, ID_FILE_MRU_FIRST + kMaxRecentFiles - 1, CMainFrame::OnRecentFile)
    EVT_UPDATE_UI_RANGE(ID_FILE_MRU_FIRST, ID_FILE_MRU_FIRST + kMaxRecentFiles - 1, CMainFrame::OnUpdateRecentFile)
    EVT_IDLE(CMainFrame::OnIdle)
    EVT_CLOSE(CMainFrame::OnClose)
    EVT_END_SESSION(CMainFrame::OnEndSession)
    EVT_QUERY_END_SESSION(CMainFrame::OnEndSession)
    EVT_COMMAND(kMsgDeferredLoad, EVT_DEFERRED_LOAD, CMainFrame::OnDeferredLoad)
wxEND_EVENT_TABLE()

CMainFrame::CMainFrame(AppState& state, WindowPosition position)
    : wxFrame(nullptr, wxID_ANY, wxString::FromUTF8(kAppTitle), wxPoint(position.x, position.y),
              [&] {
                  WindowSize size = MainWindowSize(state.settings.lastWndsize);
                  return wxSize(size.width, size.height);
              }()),
      state_(state),
      doc_(*this, state.settings, state.folders.RunTempDir) {
    SetName("CMainFrame");
    if (!state_.folders.ProgramDir.empty()) SetHelpFile(state_.folders.ProgramDir + kHelpFileName);
    sign_ui::SetHelpOpener([](uint32_t context) { OpenHelpTopic(context); });
    SetIcons(AppIconBundle());
    BuildMenuBar();
    BuildToolBar();
    BuildStatusBar();

    splitter_ = new wxSplitterWindow(this, wxID_ANY, wxDefaultPosition, wxDefaultSize,
                                     wxSP_LIVE_UPDATE | wxSP_3DSASH | wxSP_NO_XP_THEME);
    splitter_->SetMinimumPaneSize(0);
    splitter_->SetSashGravity(0.0);
    // Row 0 is the verifier pane's place; the pane itself fills it.
    pane_ = new sign_ui::FormView1(splitter_,
                                   {ID_SIGNATURE_DETAILS, ID_MARK_TRUSTED, ID_MARK_UNKNOWN, ID_MARK_DISTRUSTED,
                                    ID_LIST_SIGNATURE_IDS, ID_VIEW_CERTIFICATES, ID_LOOKUP_ID, ID_VIEW_LAST_OUTPUT},
                                   this);
    pane_->onClick = [this] { view_->SetFocus(); };
    pane_->lastOutputNow = [this] { return !lastOutput_.empty(); };
    verifierPane_ = pane_;
    view_ = new CPellamView(splitter_, state_.settings.SortType);
    view_->beforeContextMenu = [this] { RunIdlePass(); };
    // Icons of the extensions met in earlier runs are fetched now; every
    // new one is remembered for the next start.
    for (const std::string& ext : SplitListSyntax(state_.settings.preloadExts)) view_->icons().IconOf(ext);
    view_->icons().onFetched = [this](const std::string& ext) {
        std::string& preload = state_.settings.preloadExts;
        if (preload.find(ext + ";") == std::string::npos && preload.size() < 200) preload += ext + ";";
    };
    splitter_->SplitHorizontally(verifierPane_, view_, FromDIP(kPaneHeight));
    splitter_->Bind(wxEVT_SPLITTER_SASH_POS_CHANGED, &CMainFrame::OnSashChanged, this);

    for (const CommandInfo& c : AllCommands()) Bind(wxEVT_UPDATE_UI, &CMainFrame::OnUpdateCommand, this, c.id);

    // The window's own accelerators: the commands that have no menu item,
    // the Alt keys (no menu title's mnemonic is one of them), and Ctrl+I,
    // which is the Tab character and would be taken for moving the focus
    // before the menu saw it.
    std::vector<wxAcceleratorEntry> keys;
    for (const CommandInfo& c : AllCommands()) {
        const bool noMenuItem =
            c.id == ID_HELP_CONTEXT || c.id == ID_HELP_WHATS_THIS || c.id == ID_NEXT_PANE || c.id == ID_PREV_PANE;
        wxAcceleratorEntry a;
        if (!c.accelerator || !a.FromString(c.accelerator)) continue;
        const bool tabCharacter = a.GetFlags() == wxACCEL_CTRL && a.GetKeyCode() == 'I';
        if (noMenuItem || a.GetFlags() == wxACCEL_ALT || tabCharacter) {
            a.Set(a.GetFlags(), a.GetKeyCode(), c.id);
            keys.push_back(a);
        }
    }
    SetAcceleratorTable(wxAcceleratorTable(int(keys.size()), keys.data()));

    Bind(wxEVT_CHAR_HOOK, &CMainFrame::OnCharHook, this);
    BindSignatureCommands();
    doc_.addToNewArchive = [this] { RunAdd(true); };
    runUnsign = [this] { RunUnsignCommand(); };
    view_->onActivate = [this](long row) { ActivateRow(row, wxGetKeyState(WXK_CONTROL)); };
    view_->onBeginDrag = [this] { BeginDragOut(); };
    // Coming back to the window is when an edited viewed copy is noticed.
    Bind(wxEVT_ACTIVATE, [this](wxActivateEvent& e) {
        if (e.GetActive()) CallAfter([this] { OfferViewedUpdates(); });
        e.Skip();
    });
    SetDropTarget(new FrameDropTarget(*this));
    // Settings writes and work files beside outputs clear away what stopped
    // runs left, from any thread; the window says so.
    platform::SetStaleFileReport([this](const std::string& text) { CallAfter([this, text] { ShowRemovedStaleFile(text); }); });
    RefreshTitle();
    RecomputeEnableState();
    KeepRoomForTheBars();
#ifdef __WXGTK__
    // The toolkit would hold the first show back until the window manager
    // has told the size of its frame, and meanwhile lay the window out at
    // its contents' natural size, a few pixels wide, which makes GTK print
    // criticals about the menu bar and the toolbar. Shown at once, the
    // window is first laid out at its set size; that size is then the one
    // inside the window manager's frame, which is the one lastWndsize keeps.
    m_deferShow = false;
#endif
}

void CMainFrame::KeepRoomForTheBars() {
    // Below the width of the menu bar or the toolbar, or too low for the
    // pane, the list's header and a scroll bar, the toolkit is made to give
    // its widgets less than they need and complains on the terminal; the
    // desktop does not shrink a window below its minimum.
    int width = FromDIP(kStatusPercentWidth + kStatusActivityWidth + 100);
    if (wxMenuBar* bar = GetMenuBar()) {
        // The menu bar reports no width of its own: its titles and their margins.
        int titles = 0;
        for (size_t i = 0; i < bar->GetMenuCount(); ++i)
            titles += GetTextExtent(bar->GetMenuLabelText(i)).x + FromDIP(kMenuTitleMargins);
        width = std::max(width, titles);
    }
    if (GetToolBar()) width = std::max(width, GetToolBar()->GetBestSize().x);
    SetMinClientSize(wxSize(width, FromDIP(kPaneHeight + kListMinHeight)));
}

CMainFrame::~CMainFrame() {
    platform::SetStaleFileReport({});
    state_.settings.SortType = view_->sortState().type();
    if (!IsMaximized() && !IsIconized()) state_.settings.lastWndsize = WindowSizeText(SizeInsideTheFrame());
}

WindowSize CMainFrame::SizeInsideTheFrame() const {
    // The bars stand above and below the client area, at its full width.
    int height = GetClientSize().y;
    for (const wxWindow* bar : {static_cast<const wxWindow*>(GetMenuBar()), static_cast<const wxWindow*>(GetToolBar()),
                                static_cast<const wxWindow*>(GetStatusBar())})
        if (bar && bar->IsShown()) height += bar->GetSize().y;
    return {GetClientSize().x, height};
}

// ---------------------------------------------------------------------------
// Menus, toolbar, status bar
// ---------------------------------------------------------------------------

static void AppendCommand(wxMenu* menu, int id) {
    const CommandInfo* c = FindCommand(id);
    const bool check =
        id == ID_VIEW_TOOLBAR || id == ID_VIEW_STATUS_BAR || id == ID_VERIFIER_PANE || id == ID_CHECK_ID_SERVER;
    menu->Append(id, wxString::FromUTF8(CommandMenuLabel(*c)), wxString::FromUTF8(CommandStatusText(*c)),
                 check ? wxITEM_CHECK : wxITEM_NORMAL);
}

void CMainFrame::BuildMenuBar() {
    auto* bar = new wxMenuBar;
    for (const MenuLayout& m : MenuBarLayout()) {
        auto* menu = new wxMenu;
        for (int id : m.items) {
            if (id == kSeparator) {
                menu->AppendSeparator();
            } else if (id == kSubmenuSort) {
                auto* sort = new wxMenu;
                for (int s : SortMenuItems()) AppendCommand(sort, s);
                menu->AppendSubMenu(sort, "S&ort");
            } else if (id == kRecentFiles) {
                fileMenu_ = menu;
            } else {
                AppendCommand(menu, id);
            }
        }
        bar->Append(menu, m.title);
    }
    SetMenuBar(bar);
    RefreshRecentMenu();
}

void CMainFrame::RefreshRecentMenu() {
    // The recent files are the last items of the File menu; "Recent File"
    // stands greyed in their place while the list is empty.
    const int placeholder = ID_FILE_MRU_FIRST + kMaxRecentFiles;
    for (int id = ID_FILE_MRU_FIRST; id <= placeholder; ++id)
        if (fileMenu_->FindItem(id)) fileMenu_->Destroy(id);
    const std::vector<std::string>& files = state_.recent_files.files();
    if (files.empty()) fileMenu_->Append(placeholder, "Recent File")->Enable(false);
    for (size_t i = 0; i < files.size() && i < size_t(kMaxRecentFiles); ++i) {
        // "&1 " makes 1 the item's mnemonic; an "&" in the path is shown as itself.
        wxString path = pf::VisibleLabel(files[i]);
        path.Replace("&", "&&", true);
        fileMenu_->Append(ID_FILE_MRU_FIRST + int(i), wxString::Format("&%d ", int(i + 1)) + path, "Open this file");
    }
}

void CMainFrame::AddRecentFile(const std::string& path) {
    state_.recent_files.Add(path);
    RefreshRecentMenu();
}

void CMainFrame::BuildToolBar() {
    wxToolBar* tb = GetToolBar();
    if (!tb) tb = CreateToolBar(wxTB_HORIZONTAL | wxTB_FLAT | wxTB_NODIVIDER);
    tb->ClearTools();
    tb->SetToolBitmapSize(FromDIP(wxSize(24, 24)));
    for (int id : ToolbarItems()) {
        if (id == kSeparator) {
            tb->AddSeparator();
            continue;
        }
        if ((id == ID_EXTRACT && !toolbarShown_.extract) || (id == ID_UNSIGN && !toolbarShown_.unsign) ||
            (id == ID_CHECKOUT && !toolbarShown_.checkout) || (id == ID_INSTALL && !toolbarShown_.install) ||
            (id == ID_RUN_SFX && !toolbarShown_.runSfx))
            continue;
        const CommandInfo* c = FindCommand(id);
        tb->AddTool(id, wxString::FromUTF8(CommandToolTip(*c)), ToolbarIcon(c->icon), wxNullBitmap, wxITEM_NORMAL,
                    wxString::FromUTF8(CommandToolTip(*c)), wxString::FromUTF8(CommandStatusText(*c)));
    }
    tb->Realize();
}

void CMainFrame::ApplyToolbarVisibility(const ToolbarVisibility& v) {
    if (v == toolbarShown_) return;
    toolbarShown_ = v;
    BuildToolBar();
}

void CMainFrame::BuildStatusBar() {
    wxStatusBar* sb = CreateStatusBar(3);
    // "100%" whole in the desktop's font, whatever its size.
    const int percent = std::max(FromDIP(kStatusPercentWidth), sb->GetTextExtent("100%").x + FromDIP(16));
    // The activity pane holds a listing's count whole, beside the size grip.
    const int activity =
        std::max(FromDIP(kStatusActivityWidth), sb->GetTextExtent(ListingCountText(999999, 999999)).x + FromDIP(40));
    const int widths[] = {-1, percent, activity};
    const int styles[] = {wxSB_NORMAL, wxSB_NORMAL, wxSB_FLAT};
    sb->SetStatusWidths(3, widths);
    sb->SetStatusStyles(3, styles);
    SetStatusBarPane(0);
    sb->SetStatusText(kIdlePrompt, 0);
    pf::ExposeStatusPanes(sb);
    pf::SetStatusBarRole(sb);
    pf::SetAccessibleName(sb, StatusBarText());
    sb->Bind(wxEVT_SIZE, &CMainFrame::OnStatusBarSize, this);
}

void CMainFrame::SetStatusPane(int pane, const std::string& text) {
    // The message pane shows entry names from the archive. The status bar
    // repaints at once on every change, so an unchanged text is not set.
    wxStatusBar* sb = GetStatusBar();
    if (!sb) return;
    const wxString shown = pf::VisibleLabel(text);
    if (sb->GetStatusText(pane) == shown) return;
    sb->SetStatusText(shown, pane);
    pf::StatusPaneChanged(sb, pane);
    pf::SetAccessibleName(sb, StatusBarText());
}

std::string CMainFrame::StatusBarText() const {
    // The panes' texts as one name, the empty ones left out.
    std::string out;
    if (wxStatusBar* sb = GetStatusBar())
        for (int i = 0; i < sb->GetFieldsCount(); ++i) {
            const std::string t = sb->GetStatusText(i).utf8_string();
            if (t.empty()) continue;
            if (!out.empty()) out += ", ";
            out += t;
        }
    return out;
}

void CMainFrame::AnnounceStatus() { pf::AnnounceStatus(GetStatusBar(), StatusBarText()); }

void CMainFrame::RefreshTitle() { SetTitle(pf::VisibleLabel(MainWindowTitle(CurrentFilePath()))); }

void CMainFrame::PostDeferredLoad() {
    wxCommandEvent load(EVT_DEFERRED_LOAD, kMsgDeferredLoad);
    wxPostEvent(this, load);
}

void CMainFrame::KeepListingMessages(const LastOutputText& messages) {
    lastOutput_ = messages;
    UpdateLastOutputButton();
}

void CMainFrame::CloseLater() {
    CallAfter([this] { Close(); });
}

// ---------------------------------------------------------------------------
// Enable state
// ---------------------------------------------------------------------------

void CMainFrame::RecomputeEnableState() {
    EnableInputs in;
    in.busy = busy();
    in.loading = doc_.state().loading;
    in.docFlags = doc_.state().docFlags;
    in.anySelected = view_ && view_->anySelected();
    in.hasInstaller = view_ && view_->table().hasInstaller();
    words_ = ComputeEnableWords(in);
    ApplyToolbarVisibility(ComputeToolbarVisibility(in.docFlags, words_));
}

void CMainFrame::RunIdlePass() {
    RecomputeEnableState();
    UpdateWindowUI(wxUPDATE_UI_RECURSE);
    if (GetMenuBar())
        for (size_t i = 0; i < GetMenuBar()->GetMenuCount(); ++i) GetMenuBar()->GetMenu(i)->UpdateUI(this);
}

bool CMainFrame::IsEnabled(int commandId) const {
    const CommandInfo* c = FindCommand(commandId);
    if (!c) return false;
    EnableContext ctx;
    ctx.words = words_;
    ctx.busy = busy();
    ctx.currentFileExists = CPellamDoc::FileExists(doc_.state().currentFilePath);
    ctx.defaultKeySet = !state_.settings.DefKeyID.empty();
    ctx.rowCount = view_ ? view_->rowCount() : 0;
    ctx.lastOutput = !lastOutput_.empty();
    ctx.paneButtons = pane_ ? pane_->buttons() : 0;
    return IsCommandEnabled(*c, ctx);
}

void CMainFrame::OnUpdateCommand(wxUpdateUIEvent& e) {
    e.Enable(IsEnabled(e.GetId()));
    switch (e.GetId()) {
    case ID_VIEW_TOOLBAR: e.Check(GetToolBar() && GetToolBar()->IsShown()); break;
    case ID_VIEW_STATUS_BAR: e.Check(GetStatusBar() && GetStatusBar()->IsShown()); break;
    case ID_VERIFIER_PANE: e.Check(verifierPaneShown()); break;
    case ID_CHECK_ID_SERVER: e.Check(net::OnlineIdCheckEnabled()); break;
    default: break;
    }
}

void CMainFrame::OnIdle(wxIdleEvent& e) {
    RecomputeEnableState();
    // Making View Last Output would otherwise be a third of a small Test.
    if (!lastOutputWindow_ && !busy() && !doc_.state().loading) LastOutputWindow();
    e.Skip();
}

// ---------------------------------------------------------------------------
// Commands
// ---------------------------------------------------------------------------

void CMainFrame::OnCommand(wxCommandEvent& e) {
    const int id = e.GetId();
    // A menu shows a state from when it opened and an accelerator none at
    // all, so each command checks its own rule before acting.
    RecomputeEnableState();
    if (!IsEnabled(id)) return;
    if (int key = SortKeyOfCommand(id); key >= 0) {
        view_->Sort(key);
        return;
    }
    switch (id) {
    case ID_FILE_NEW: doc_.NewArchive(); break;
    case ID_FILE_OPEN: FileOpen(); break;
    case ID_FIND_ZIP: RunFindZipFiles(this, state_, doc_); break;
    case ID_WIZARD: RunWizardCommand(this, state_, doc_); break;
    case ID_GET_FROM_WEB:
        GetFileFromWeb(this, state_.settings, [this](const std::string& path) { doc_.OpenDocument(path); });
        break;
    case ID_APP_EXIT: Close(); break;
    case ID_ADD: RunAdd(false); break;
    case ID_DELETE: RunDelete(); break;
    case ID_VIEW_RUN: RunViewCommand(kViewAsk); break;
    case ID_PROPERTIES: RunProperties(); break;
    case ID_CREATE_SHORTCUT: RunCreateShortcut(); break;
    case ID_FILE_LOCATIONS: RunFileLocations(); break;
    case ID_APP_ABOUT: RunAbout(); break;
    case ID_VIEW_WITH_KESTRIX: RunViewCommand(kViewWithKestrix); break;
    case ID_CHECKOUT: RunCheckout(); break;
    case ID_INSTALL: RunInstall(); break;
    case ID_RUN_SFX: RunSfx(); break;
    case ID_UNSIGN: RunUnsignCommand(); break;
    case ID_EXTRACT: RunExtract(); break;
    case ID_TEST: RunTest(); break;
    case ID_ABORT: AskAbort(); break;
    case ID_VIEW_LAST_OUTPUT: ShowLastOutput(); break;
    case ID_SUBMIT_ID: SubmitToIdServer(); break;
    case ID_CHECK_ID_SERVER: net::SetOnlineIdCheck(!net::OnlineIdCheckEnabled()); break;
    case ID_SELECT_ALL: view_->SelectAll(); break;
    case ID_INVERT_SELECTION: view_->InvertSelection(); break;
    case ID_VIEW_TOOLBAR:
        GetToolBar()->Show(!GetToolBar()->IsShown());
        SendSizeEvent();
        break;
    case ID_VIEW_STATUS_BAR:
        GetStatusBar()->Show(!GetStatusBar()->IsShown());
        SendSizeEvent();
        break;
    case ID_VERIFIER_PANE: ShowVerifierPane(!verifierPaneShown()); break;
    case ID_HELP_TOPICS:
    case ID_HELP_CONTEXT:
    case ID_HELP_WHATS_THIS: OpenHelpTopic(0); break;
    case ID_NEXT_PANE: CyclePane(true); break;
    case ID_PREV_PANE: CyclePane(false); break;
    default: break;
    }
}

void CMainFrame::OnUpdateRecentFile(wxUpdateUIEvent& e) { e.Enable(!busy()); }

void CMainFrame::OnRecentFile(wxCommandEvent& e) {
    RecomputeEnableState();
    if (busy()) return;
    size_t index = size_t(e.GetId() - ID_FILE_MRU_FIRST);
    const std::vector<std::string>& files = state_.recent_files.files();
    if (index < files.size()) doc_.OpenDocument(std::string(files[index]));
}

void CMainFrame::FileOpen() {
    Settings& s = state_.settings;
    wxFileDialog dlg(this, "Open", wxString::FromUTF8(s.DefFileOpenDir), "", OpenDialogFilters(),
                     wxFD_OPEN | wxFD_FILE_MUST_EXIST);
    dlg.SetFilterIndex(std::max(0, s.FileOpenFltrIdx - 1));
    if (dlg.ShowModal() != wxID_OK) return;
    s.FileOpenFltrIdx = dlg.GetFilterIndex() + 1;
    std::string file = dlg.GetPath().utf8_string();
    s.DefFileOpenDir = std::filesystem::path(file).parent_path().string();
    doc_.OpenDocument(file);
}

// The keyboard's stops in the window, top to bottom: the toolbar (one stop;
// the arrow keys move between its buttons), each button of the verifier
// pane that can be pressed, and the list.
std::vector<wxWindow*> CMainFrame::FocusStops() const {
    std::vector<wxWindow*> stops;
    if (wxToolBar* tb = GetToolBar(); tb && tb->IsShown()) stops.push_back(tb);
    if (verifierPaneShown())
        for (wxWindow* child : pane_->GetChildren())
            if (dynamic_cast<wxButton*>(child) && child->IsShownOnScreen() && child->IsEnabled()) stops.push_back(child);
    stops.push_back(view_);
    return stops;
}

int CMainFrame::FocusStopIndex(const std::vector<wxWindow*>& stops) const {
    // The toolbar's buttons are not windows of their own: the toolkit says
    // whether one of them has the focus, before the window last focused counts.
    for (size_t i = 0; i < stops.size(); ++i)
        if (stops[i] == GetToolBar() && pf::HasFocusWithin(stops[i])) return int(i);
    wxWindow* focus = FindFocus();
    for (size_t i = 0; focus && i < stops.size(); ++i)
        if (stops[i] != GetToolBar() && (stops[i] == focus || stops[i]->IsDescendant(focus))) return int(i);
    return -1;
}

void CMainFrame::FocusStop(wxWindow* stop) {
    if (stop == GetToolBar()) {
        if (!pf::FocusFirstWidget(stop)) view_->SetFocus();
        return;
    }
    stop->SetFocus();
}

// Tab and Shift+Tab go round the stops; the list is a single stop, and the
// splitter between the two panes is not one.
bool CMainFrame::MoveFocus(bool forward) {
    const std::vector<wxWindow*> stops = FocusStops();
    const int at = FocusStopIndex(stops);
    if (at < 0) return false;
    const size_t n = stops.size();
    FocusStop(stops[(size_t(at) + (forward ? 1 : n - 1)) % n]);
    return true;
}

void CMainFrame::OnCharHook(wxKeyEvent& e) {
    if (e.GetKeyCode() == WXK_TAB && !e.ControlDown() && !e.AltDown() && MoveFocus(!e.ShiftDown())) return;
    e.Skip();
}

// F6 and Shift+F6 go round the panes: the toolbar, the verifier pane (its
// first button) and the list.
void CMainFrame::CyclePane(bool forward) {
    const std::vector<wxWindow*> stops = FocusStops();
    std::vector<size_t> panes;  // each pane's first stop
    for (size_t i = 0; i < stops.size(); ++i)
        if (i == 0 || stops[i] == view_ || stops[i - 1] == GetToolBar()) panes.push_back(i);
    const int at = FocusStopIndex(stops);
    size_t pane = panes.size() - 1;  // the focus elsewhere counts as in the list
    for (size_t p = 0; at >= 0 && p < panes.size(); ++p)
        if (size_t(at) >= panes[p]) pane = p;
    const size_t n = panes.size();
    FocusStop(stops[panes[(pane + (forward ? 1 : n - 1)) % n]]);
}

void CMainFrame::OnDeferredLoad(wxCommandEvent&) { doc_.OnDeferredLoad(); }

bool CMainFrame::DropFiles(const std::vector<std::string>& paths, bool ctrlHeld) {
    RecomputeEnableState();
    if (paths.empty()) return false;
    // A drag out of the list that ends on it again offers only copies of the
    // archive's own entries: neither opened nor added back.
    if (std::any_of(paths.begin(), paths.end(), [this](const std::string& p) { return IsDragCopy(p); })) return false;
    // With Ctrl held the files go into the open archive; a plain drop opens the first.
    if (ctrlHeld && (words_.view & kViewAdd)) {
        CallAfter([this, paths] { AddPaths(paths); });
        return true;
    }
    if (!(words_.frame & kFrameOpen)) return false;
    std::error_code ec;
    if (std::filesystem::is_directory(paths[0], ec)) {
        platform::Ask("\"" + platform::VisibleText(paths[0]) +
                          "\" is a folder and cannot be opened.\nTo add it to the open archive, hold down Ctrl while "
                          "dropping it.",
                      kAppTitle, PromptButtons::Ok, PromptIcon::Warning);
        return false;
    }
    return doc_.OpenDocument(paths[0]);
}

// ---------------------------------------------------------------------------
// Verifier pane
// ---------------------------------------------------------------------------

bool CMainFrame::verifierPaneShown() const { return splitter_->IsSplit(); }

void CMainFrame::ShowVerifierPane(bool show) {
    if (show == verifierPaneShown()) return;
    if (show) {
        verifierPane_->Show();
        splitter_->SplitHorizontally(verifierPane_, view_, FromDIP(kPaneHeight));
    } else {
        splitter_->Unsplit(verifierPane_);
    }
}

void CMainFrame::OnSashChanged(wxSplitterEvent& e) {
    // A pane dragged down to a sliver counts as hidden.
    if (e.GetSashPosition() < FromDIP(kPaneHiddenBelow)) CallAfter([this] { ShowVerifierPane(false); });
    e.Skip();
}

// ---------------------------------------------------------------------------
// Closing
// ---------------------------------------------------------------------------

void CMainFrame::EndOnRequest() {
    endRequested_ = true;
    if (IsBeingDeleted()) return;
    if (busy()) {
        zip::UnzipAbortFlag = true;
        zip::ZipAbortFlag = true;
        signAbort_ = true;
        unsignAbort_ = true;
        if (doc_.state().listing) doc_.state().closeRequested = true;
        return;
    }
    Destroy();
}

void CMainFrame::OnClose(wxCloseEvent& e) {
    if (endRequested_) {
        EndOnRequest();
        return;
    }
    // A listing is busy too, but closing waits for its end instead of asking.
    if (state_.busy && !doc_.state().listing) {
        if (platform::Ask("I am working as fast as I can. Do you want to abort?", "Abort Confirm",
                          PromptButtons::YesNo, PromptIcon::Question, PromptAnswer::No) == PromptAnswer::Yes) {
            zip::UnzipAbortFlag = true;
            zip::ZipAbortFlag = true;
        }
        e.Veto();
        return;
    }
    OfferViewedUpdates();
    if (!MayCloseDocument(doc_.state(), doc_.saveAs, "Save current document before exit?")) {
        e.Veto();
        return;
    }
    if (doc_.state().listing) {
        doc_.state().closeRequested = true;
        zip::UnzipAbortFlag = true;
        e.Veto();
        return;
    }
    if (!AskStartWithNormalWindow()) {
        e.Veto();
        return;
    }
    Destroy();
}

// A run that began in the Unzip Wizard and went on in the normal window
// offers to start in the normal window next time.
bool CMainFrame::AskStartWithNormalWindow() {
    state_.settings.g_bStartWithWizard =
        platform::ProfileGetInt(kSettingsSection, "g_bStartWithWizard", state_.settings.g_bStartWithWizard);
    if (!state_.settings.g_bStartWithWizard || !state_.StartedWithWizard || state_.ExitChosenInWizard) return true;
    if (platform::Ask("You have started this program with the Unzip Wizard and then switched to the normal window. "
                      "Do you want to start Kestrix with the normal window next time?",
                      "Start Kestrix With Normal Window Next Time?", PromptButtons::YesNo, PromptIcon::Question)
            == PromptAnswer::Yes) {
        state_.settings.g_bStartWithWizard = 0;
        WriteStartWithWizard(0);
    }
    return true;
}

void CMainFrame::OnEndSession(wxCloseEvent& e) {
    if (e.CanVeto() && !MayCloseDocument(doc_.state(), doc_.saveAs, "Save current document before exit??")) {
        e.Veto();
        return;
    }
    e.Skip();
}

}  // namespace kx::app
