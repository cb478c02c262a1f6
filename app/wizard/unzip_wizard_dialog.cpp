/*
 * Shows one wizard dialog whose three pages each run as a modal session of their own, ended by a
 * result code. The Show...Page methods fill a page, RunPage sets up the shared buttons and blocks,
 * and the button handlers or the page's own work end the session through EndPage. Jobs started
 * from the action page report back through the hooks made by JobHooks. While a job runs,
 * extracting_ holds off the other buttons and turns Close into Abort. RunWizardCommand wraps all
 * this for the main window, settling unsaved changes before and the exit question after.
 */
#include "app/wizard/unzip_wizard_dialog.h"

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/dirdlg.h>
#include <wx/filedlg.h>
#include <wx/gauge.h>
#include <wx/radiobut.h>
#include <wx/sizer.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include <filesystem>

#include "app/shell/app_state.h"
#include "app/shell/app_title.h"
#include "app/window/dialog_help.h"
#include "app/window/doc_flags.h"
#include "app/operation/last_output_dialog.h"
#include "app/operation/overwrite_dialog.h"
#include "app/listing/pellam_doc.h"
#include "app/shell/settings.h"
#include "app/search/smart_search_dialog.h"
#include "app/window/toolbar_icons.h"
#include "platform/folders.h"
#include "platform/help.h"
#include "platform/prompter.h"
#include "platform/visible_text.h"
#include "platform/wx_dialog_help.h"
#include "platform/wx_visible_text.h"
#include "zip/engine.h"

namespace kx::app {

namespace pf = kx::platform;

namespace {

// In device-independent pixels; every use goes through FromDIP.
constexpr int kPageWidth = 420;

wxFont BoldOf(wxWindow* w) {
    wxFont f = w->GetFont();
    f.SetWeight(wxFONTWEIGHT_BOLD);
    return f;
}

wxStaticText* BoldLine(wxWindow* parent, int id, const wxString& text) {
    auto* line = new wxStaticText(parent, id, text);
    line->SetFont(BoldOf(parent));
    return line;
}

}  // namespace

// ---------------------------------------------------------------------------
// The wizard
// ---------------------------------------------------------------------------

CUnzipWizard::CUnzipWizard(wxWindow* parent, AppState& state) : state_(state) {
    // Must come before Create, which makes the Help button only if the style is already set.
    SetExtraStyle(wxWIZARD_EX_HELPBUTTON);
    // The drawing at 96 pixels: a bitmap taken from the 24-pixel bundle
    // would be shown at 24.
    Create(parent, wxID_ANY, "Unzip Wizard", ToolbarIcon("wizard", 96));
    SetName("UnzipWizard");
    // The wizard is the pages' parent, so wx destroys them with it and these pointers own nothing.
    open_ = new WizardOpenPage(this, state_.settings.WizardRadio);
    action_ = new WizardActionPage(this);
    finish_ = new WizardFinishPage(this);
    // The pages are not chained to one another, so each is added here for the page area to be
    // sized to fit them all.
    for (wxWizardPage* p : {static_cast<wxWizardPage*>(open_), static_cast<wxWizardPage*>(action_),
                            static_cast<wxWizardPage*>(finish_)})
        GetPageAreaSizer()->Add(p);
    // Esc does nothing on any page.
    SetEscapeId(wxID_NONE);
    // Handlers bound here run before wxWizard's own, and OnButton does not skip the event, so wx
    // never changes pages or closes by itself. Going to another page is left to whoever called the
    // Show...Page method.
    for (int id : {int(wxID_FORWARD), int(wxID_BACKWARD), int(wxID_CANCEL), int(IDC_WIZ_GO_NORMAL)})
        Bind(wxEVT_BUTTON, &CUnzipWizard::OnButton, this, id);
    // The template number is read when help is asked for, so the topic follows the page on show.
    platform::BindDialogHelp(this, [this] { OpenHelpTopic(platform::kHelpDialogBase + uint32_t(helpTemplate_)); });
    Bind(wxEVT_CLOSE_WINDOW, &CUnzipWizard::OnCloseWindow, this);
}

// Shows one page and blocks until EndPage gives a result. The buttons are shared by all pages, so
// label, default and Back state are set anew each time.
int CUnzipWizard::RunPage(wxWizardPageSimple* page, const wxString& defaultLabel, bool backEnabled, int helpTemplate) {
    shown_ = page;
    helpTemplate_ = helpTemplate;
    ShowPage(page, true);
    if (!goNormal_) {
        // The button row is made with the first page: "Go to Normal Window"
        // joins it on the left.
        wxWindow* close = FindWindow(wxID_CANCEL);
        // Done once, as goNormal_ then stays set. Without a Close button or a sizer around it
        // there is no row to join, and the button is not made.
        if (wxSizer* row = close ? close->GetContainingSizer() : nullptr) {
            goNormal_ = new wxButton(this, IDC_WIZ_GO_NORMAL, "&Go to Normal Window");
            row->Insert(0, goNormal_, 0, wxALIGN_CENTER_VERTICAL | wxRIGHT, FromDIP(10));
        }
        if (close) close->SetLabel("&Close");
    }
    if (auto* next = wxDynamicCast(FindWindow(wxID_FORWARD), wxButton)) {
        next->SetLabel(defaultLabel);
        next->SetDefault();
    }
    if (wxWindow* back = FindWindow(wxID_BACKWARD)) back->Enable(backEnabled);
    Layout();
    // Clears the code the previous page ended with.
    SetReturnCode(kWizardClose);
    return ShowModal();
}

// `path` goes in as the field's first text and comes back as the field's last, whatever the
// result, so the caller must look at the result before using it.
int CUnzipWizard::ShowOpenPage(std::string& path) {
    SetTitle("Unzip Wizard - Open ZIP File");
    open_->SetPath(path);
    const int r = RunPage(open_, "&Next >", false, kWizardOpenTemplate);
    path = open_->path();
    return r;
}

int CUnzipWizard::ShowActionPage(bool install, const ArchiveScan& scan, const std::string& archive,
                                 std::string& folder) {
    SetTitle(install ? "Unzip Wizard - Install" : "Unzip Wizard - Unzip");
    action_->Prepare(install, scan, archive);
    const int r = RunPage(action_, install ? "&Install" : "&Unzip", true,
                          install ? kWizardInstallTemplate : kWizardUnzipTemplate);
    // Prepare fills the folder field for Unzip only; after an Install page this is whatever the
    // field held before.
    folder = action_->folder();
    return r;
}

int CUnzipWizard::ShowFinishPage(const std::string& title, const std::string& description) {
    SetTitle("Unzip Wizard - Finish");
    finish_->SetTexts(title, description);
    return RunPage(finish_, "&Next >", false, kWizardFinishTemplate);
}

// EndModal is valid only inside a modal loop. Outside one the result is just stored, so a page can
// be driven without being shown modally.
void CUnzipWizard::EndPage(int result) {
    if (IsModal()) EndModal(result);
    else SetReturnCode(result);
}

void CUnzipWizard::OnButton(wxCommandEvent& e) {
    switch (e.GetId()) {
    case wxID_FORWARD: PressDefault(); break;
    case wxID_BACKWARD: PressBack(); break;
    case wxID_CANCEL: PressClose(); break;
    case IDC_WIZ_GO_NORMAL: PressGoNormal(); break;
    default: break;
    }
}

// The open page may refuse and stay, the action page runs its job inside this call, and the finish
// page simply ends. The guard stops a press that arrives during a job from starting a second one.
void CUnzipWizard::PressDefault() {
    if (extracting_) return;
    if (shown_ == open_) open_->Next();
    else if (shown_ == action_) action_->Run();
    else if (shown_ == finish_) EndPage(kWizardNext);
}

void CUnzipWizard::PressClose() {
    if (!extracting_) {
        EndPage(kWizardClose);
        return;
    }
    const char* text =
        action_->install() ? "Are you sure you want to abort the installation?" : "Are you sure you want to abort?";
    // Yes only raises the engine's flag. The page stays up until the job returns to
    // WizardActionPage::Run, which then decides whether to end it. No is the default answer, so a
    // stray Enter does not abort.
    if (pf::Ask(text, "Abort Confirm", pf::PromptButtons::YesNo, pf::PromptIcon::Question, pf::PromptAnswer::No) ==
        pf::PromptAnswer::Yes)
        zip::UnzipAbortFlag = true;
}

// Only the action page has a page to go back to.
void CUnzipWizard::PressBack() {
    if (!extracting_ && shown_ == action_) EndPage(kWizardBack);
}

void CUnzipWizard::PressGoNormal() {
    if (!extracting_) EndPage(kWizardNormalWindow);
}

void CUnzipWizard::OnCloseWindow(wxCloseEvent& e) {
    // The title bar's close is the Close button.
    if (e.CanVeto()) e.Veto();
    // After the veto nothing closes unless PressClose decides so; during a job that is only the
    // abort question.
    PressClose();
}

void CUnzipWizard::SetExtracting(bool on) {
    extracting_ = on;
    // With `on` false, Next and Go to Normal Window come back on any page, but Back only on the
    // action page, matching what PressBack accepts.
    for (int id : {int(wxID_FORWARD), int(wxID_BACKWARD), int(IDC_WIZ_GO_NORMAL)})
        if (wxWindow* b = FindWindow(id)) b->Enable(!on && (id != wxID_BACKWARD || shown_ == action_));
    // This button is never disabled, being the way to stop a running job.
    if (wxWindow* close = FindWindow(wxID_CANCEL)) close->SetLabel(on ? "Abort" : "&Close");
    action_->SetRunning(on);
}

// The hooks capture this wizard and must not be called after it is gone. Their dialogs take the
// wizard as parent, so they open over it and not over the main window.
WizardJobHooks CUnzipWizard::JobHooks() {
    WizardJobHooks h;
    h.extracting = [this](bool on) { SetExtracting(on); };
    h.progress = [this](int percent) { action_->ShowProgress(percent); };
    h.showOutput = [this](const std::string& text) {
        LastOutputDialog dlg(this, text);
        dlg.ShowModal();
    };
    h.confirmOverwrite = [this](const char* name, uint64_t size, int64_t time, uint32_t entrySize, int year,
                                int month, int day, int hour, int minute) {
        return AskOverwrite(this, name, size, time, entrySize, year, month, day, hour, minute);
    };
    // passwords_ belongs to the wizard, so extraction and the documentation viewer work with the
    // same set.
    h.password = [this](const char* archive, const char* entry, bool afterWrong, std::string& password) {
        return AskArchivePassword(this, passwords_, archive, entry, afterWrong, password);
    };
    return h;
}

// ---------------------------------------------------------------------------
// Open page
// ---------------------------------------------------------------------------

WizardOpenPage::WizardOpenPage(CUnzipWizard* wizard, int choice)
    : wxWizardPageSimple(wizard), wizard_(wizard), choice_(choice < 0 || choice > 2 ? 0 : choice) {
    const int gap = FromDIP(8);
    auto* s = new wxBoxSizer(wxVERTICAL);
    s->Add(BoldLine(this, IDC_WIZ_GREETING, "Welcom to the Unzip Wizard!"), 0, wxBOTTOM, gap * 2);
    auto* intro = new wxStaticText(this, wxID_ANY,
                                   "The Unzip Wizard unpacks a ZIP file into a folder, or installs the program it "
                                   "carries. How do you want to find the ZIP file?");
    intro->Wrap(FromDIP(kPageWidth));
    s->Add(intro, 0, wxBOTTOM, gap);
    // wxRB_GROUP starts the group and the next two buttons join it, so they must be created right
    // after this one.
    radios_[kChooseBrowse] = new wxRadioButton(this, IDC_WIZ_CHOOSE_BROWSE, "B&rowse folders to find the file.",
                                               wxDefaultPosition, wxDefaultSize, wxRB_GROUP);
    radios_[kChooseSmartSearch] = new wxRadioButton(this, IDC_WIZ_CHOOSE_SEARCH, "&Smart Search.");
    radios_[kChooseTyped] = new wxRadioButton(this, IDC_WIZ_CHOOSE_TYPED, "&Enter the file path and name below:");
    // The index is also the choice number stored in the settings, so the order of radios_ must not
    // change.
    for (int i = 0; i < 3; ++i) {
        s->Add(radios_[i], 0, wxTOP, gap);
        radios_[i]->Bind(wxEVT_RADIOBUTTON, [this, i](wxCommandEvent&) { SetChoice(i); });
    }
    path_ = new wxTextCtrl(this, IDC_WIZ_FILE_PATH, "", wxDefaultPosition, FromDIP(wxSize(kPageWidth, -1)));
    s->Add(path_, 0, wxEXPAND | wxTOP | wxLEFT, gap);
    SetSizerAndFit(s);
    // SetChoice ignores numbers outside 0 to 2, which is why the initializer already turned a
    // stored 5, say, into 0. The call selects the button and sets the path field's enabled state
    // to match.
    SetChoice(choice_);
}

void WizardOpenPage::SetChoice(int choice) {
    if (choice < 0 || choice > 2) return;
    choice_ = choice;
    radios_[choice]->SetValue(true);
    // Kept at once, so the choice is remembered even if the wizard is closed without pressing
    // Next.
    wizard_->state().settings.WizardRadio = choice;
    path_->Enable(choice == kChooseTyped);
}

// ChangeValue sends no text event, and pathShown_ lets path() return the real bytes as long as the
// text is left alone.
void WizardOpenPage::SetPath(const std::string& path) { path_->ChangeValue(pathShown_.Show(path)); }
std::string WizardOpenPage::path() const { return pathShown_.Read(path_->GetValue()); }
// Bypasses pathShown_, so the text counts as typed by the user.
void WizardOpenPage::SetTypedPath(const std::string& path) { path_->ChangeValue(wxString::FromUTF8(path)); }

// Gets a path in the chosen way and puts it in the field, from which ShowOpenPage reads it. A
// cancelled dialog or a refused path returns early and leaves the page open.
void WizardOpenPage::Next() {
    AppState& state = wizard_->state();
    switch (choice_) {
    case kChooseBrowse: {
        wxFileDialog dlg(wizard_, "Specify the File to Unzip", wxString::FromUTF8(state.settings.DefFileOpenDir), "",
                         "ZIP Archives (*.zip)|*.zip|All Files (*.*)|*", wxFD_OPEN | wxFD_FILE_MUST_EXIST);
        if (dlg.ShowModal() != wxID_OK) return;
        const std::string file = dlg.GetPath().utf8_string();
        // Remembered as soon as a file is picked, whatever becomes of it later.
        state.settings.DefFileOpenDir = std::filesystem::path(file).parent_path().string();
        SetPath(file);
        break;
    }
    case kChooseSmartSearch: {
        std::string chosen;
        if (!ChooseZipFileBySearch(wizard_, state, chosen)) return;
        SetPath(chosen);
        break;
    }
    default: {
        std::string typed = path();
        if (!AcceptTypedPath(typed)) return;
        SetPath(typed);
        break;
    }
    }
    wizard_->EndPage(kWizardNext);
}

// ---------------------------------------------------------------------------
// Install and Unzip page
// ---------------------------------------------------------------------------

WizardActionPage::WizardActionPage(CUnzipWizard* wizard) : wxWizardPageSimple(wizard), wizard_(wizard) {
    const int gap = FromDIP(8);
    auto* s = new wxBoxSizer(wxVERTICAL);
    title_ = BoldLine(this, IDC_WIZ_TITLE, "");
    s->Add(title_, 0, wxBOTTOM, gap * 2);
    description_ = new wxStaticText(this, IDC_WIZ_DESCRIPTION, "");
    s->Add(description_, 0, wxEXPAND | wxBOTTOM, gap);
    auto* folderRow = new wxBoxSizer(wxHORIZONTAL);
    folder_ = new wxTextCtrl(this, IDC_WIZ_FOLDER, "", wxDefaultPosition, FromDIP(wxSize(kPageWidth - 90, -1)));
    browse_ = new wxButton(this, IDC_WIZ_BROWSE, "B&rowse");
    folderRow->Add(folder_, 1, wxALIGN_CENTER_VERTICAL);
    folderRow->Add(browse_, 0, wxLEFT, gap);
    s->Add(folderRow, 0, wxEXPAND);
    overwrite_ = new wxCheckBox(this, IDC_WIZ_OVERWRITE, "&Overwrite Without Prompt");
    explore_ = new wxCheckBox(this, IDC_WIZ_EXPLORE, "&Explore the Folder After Unzipping");
    s->Add(overwrite_, 0, wxTOP, gap);
    s->Add(explore_, 0, wxTOP, gap / 2);
    // The range of 100 lets ShowProgress pass percentages straight through.
    progress_ = new wxGauge(this, IDC_WIZ_PROGRESS, 100, wxDefaultPosition, FromDIP(wxSize(kPageWidth, -1)));
    s->Add(progress_, 0, wxEXPAND | wxTOP, gap * 2);
    doc_ = new wxButton(this, IDC_WIZ_DOC_BUTTON, "&View ZIP File Documentation");
    s->Add(doc_, 0, wxTOP, gap * 2);
    SetSizerAndFit(s);
    browse_->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { Browse(); });
    doc_->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { ViewDocumentation(); });
}

// One page object serves both jobs and any number of archives, so everything that differs between
// them is set again here, hidden controls included.
void WizardActionPage::Prepare(bool install, const ArchiveScan& scan, const std::string& archive) {
    install_ = install;
    scan_ = scan;
    archive_ = archive;
    title_->SetLabel(pf::VisibleLabel((install ? "Installing: " : "Unzipping: ") + archive));
    description_->SetLabel(
        pf::VisibleLabelLines(install ? InstallPageDescription(scan.installerEntryName)
                            : "Unzip Wizard is going to extract all files in the archive into the folder specified below:"));
    // Wrap puts line breaks into the current label, so it has to follow every SetLabel.
    description_->Wrap(FromDIP(kPageWidth));
    for (wxWindow* w : {static_cast<wxWindow*>(folder_), static_cast<wxWindow*>(browse_),
                        static_cast<wxWindow*>(overwrite_), static_cast<wxWindow*>(explore_)})
        w->Show(!install);
    // The user's ticks from an earlier archive are dropped: each one starts with prompts on and
    // the folder opened afterwards.
    if (!install) {
        SetFolder(WizardUnzipFolder(archive));
        overwrite_->SetValue(false);
        explore_->SetValue(true);
    }
    progress_->SetValue(0);
    // Stays hidden until SetRunning shows it for a job.
    progress_->Show(false);
    doc_->Show(HasDocumentation(scan));
    if (HasDocumentation(scan)) doc_->SetLabel(pf::VisibleLabel(DocumentationButtonLabel(scan.docEntryName)));
    Layout();
}

std::string WizardActionPage::folder() const { return folderShown_.Read(folder_->GetValue()); }
void WizardActionPage::SetFolder(const std::string& folder) {
    folder_->ChangeValue(folderShown_.Show(folder));
}
void WizardActionPage::SetOverwrite(bool on) { overwrite_->SetValue(on); }
void WizardActionPage::SetExplore(bool on) { explore_->SetValue(on); }

void WizardActionPage::Browse() {
    // Trailing slashes go before the dialog opens: "/tmp/a//" becomes "/tmp/a", while "/" alone is
    // kept by the size test.
    std::string current = folder();
    while (current.size() > 1 && current.back() == '/') current.pop_back();
    wxDirDialog dlg(wizard_, "Select Folder to Extract to", wxString::FromUTF8(pf::Utf8ForDisplay(current)), wxDD_DEFAULT_STYLE);
    if (dlg.ShowModal() == wxID_OK) SetFolder(pf::WithSlash(dlg.GetPath().utf8_string()));
}

void WizardActionPage::Run() {
    AppState& state = wizard_->state();
    // Taken by reference, so the job writes into the same text the documentation viewer uses.
    LastOutputText& output = wizard_->output();
    const int r = install_ ? RunWizardInstall(state, archive_, scan_, output, wizard_->JobHooks())
                           : RunWizardUnzip(state, archive_, folder(), overwrite_->GetValue(), explore_->GetValue(),
                                            output, wizard_->JobHooks());
    // kWizardStay leaves the page open for another try; any other value becomes the page's result.
    if (r != kWizardStay) wizard_->EndPage(r);
}

void WizardActionPage::ViewDocumentation() {
    // Keeps a second job from starting inside a running one, even when the call does not come from
    // the button.
    if (wizard_->extracting()) return;
    ViewWizardDocumentation(wizard_->state(), archive_, scan_.docEntryName,
                            wizard_->output(), wizard_->JobHooks());
}

void WizardActionPage::ShowProgress(int percent) { progress_->SetValue(percent); }

// The folder field and check boxes can stay enabled, as Run reads them before the job starts and
// later edits do not reach it.
void WizardActionPage::SetRunning(bool on) {
    progress_->Show(on);
    browse_->Enable(!on);
    doc_->Enable(!on);
    Layout();
}

// ---------------------------------------------------------------------------
// Finish page
// ---------------------------------------------------------------------------

WizardFinishPage::WizardFinishPage(CUnzipWizard* wizard) : wxWizardPageSimple(wizard) {
    auto* s = new wxBoxSizer(wxVERTICAL);
    // The action page uses the same two ids, so a search by id should start at the page, not at
    // the wizard.
    title_ = BoldLine(this, IDC_WIZ_TITLE, "");
    description_ = new wxStaticText(this, IDC_WIZ_DESCRIPTION, "");
    s->Add(title_, 0, wxBOTTOM, FromDIP(16));
    s->Add(description_, 0, wxEXPAND);
    SetSizerAndFit(s);
}

void WizardFinishPage::SetTexts(const std::string& title, const std::string& description) {
    // The texts are kept as given, because the labels hold the visible form with line breaks added
    // by Wrap.
    titleText_ = title;
    descriptionText_ = description;
    title_->SetLabel(pf::VisibleLabel(title));
    title_->Wrap(FromDIP(kPageWidth));
    description_->SetLabel(pf::VisibleLabelLines(description));
    description_->Wrap(FromDIP(kPageWidth));
    Layout();
}



// ---------------------------------------------------------------------------
// RunWizard
// ---------------------------------------------------------------------------

int RunWizard(wxWindow* parent, AppState& state, int mode) {
    // Lives for this run only; passwords and output gathered by the wizard end with it.
    CUnzipWizard wizard(parent, state);
    return RunWizardFlow(mode, state, wizard);
}

// Runs the wizard from the main window. Each question can call the command off, and then the
// window is left as it is.
void RunWizardCommand(wxWindow* window, AppState& state, CPellamDoc& document) {
    DocumentState& doc = document.state();
    if (doc.unsavedChanges) {
        pf::Prompt p;
        p.text = "The current document:" + pf::VisibleText(doc.currentFilePath) +
                 "\nhas been modified but not saved. Since Kestrix cannot modify a signed or encrypted file, the "
                 "changes have not been automatically saved back into this file. For this reason, the Unzip Wizard "
                 "will only see the the original unmodified file, and if you use the Unzip Wizard to open this file "
                 "or other files now, all the changes you have made may be lost. If you want to keep the changes, "
                 "you must save the current document under a different name before starting the Unzip Wizard. "
                 "\n\nDo you want to save the current modified document before starting the Unzip Wizard? "
                 "(Answering \"No\" will start the Unzip Wizard and the changes you have made may be lost.)";
        p.title = kAppTitle;
        p.buttons = pf::PromptButtons::YesNoCancel;
        p.icon = pf::PromptIcon::Question;
        p.task_modal = true;
        const pf::PromptAnswer a = pf::CurrentPrompter().Ask(p);
        // A prompt that ended without an answer counts as Cancel.
        if (a == pf::PromptAnswer::Cancel || a == pf::PromptAnswer::None) return;
        if (a == pf::PromptAnswer::Yes) {
            if (document.saveAs) document.saveAs();
            // Still set when there is no save handler or the save did not go through; starting now
            // would put the changes at risk.
            if (doc.unsavedChanges) return;
        } else {
            // The user gave the changes up, so nothing later should ask about them again.
            doc.unsavedChanges = false;
        }
    }
    int mode = kWizardAtOpenPage;
    // The Open page is passed over only for a loaded ZIP that was not decrypted; in every other
    // case the user picks a file.
    if ((doc.docFlags & kDocLoaded) && (doc.docFlags & kDocZip) && !(doc.docFlags & kDocDecrypted)) {
        mode = kWizardWithFile;
        state.WizardFilePath = doc.currentFilePath;
    }
    TakeOverDocumentFolders(state, doc);
    // kWizardNext asks for another archive: each round is a new wizard starting at the Open page,
    // even if the first began with the window's file.
    int result = RunWizard(window, state, mode);
    while (result == kWizardNext) result = RunWizard(window, state, kWizardAtOpenPage);

    // Results other than these two, such as kWizardNormalWindow, need nothing more: control
    // returns to the main window.
    if (result == kWizardClose) {
        pf::Prompt p;
        p.text = "Kestrix is about to exit.\nDo you want to start Kestrix with the Unzip Wizard next time? (Click "
                 "\"Cancel\" if you do not want to exit the program now.)";
        p.title = "Start With Unzip Wizard Next Time?";
        p.buttons = pf::PromptButtons::YesNoCancel;
        p.icon = pf::PromptIcon::Question;
        p.default_answer = pf::PromptAnswer::No;
        p.task_modal = true;
        const pf::PromptAnswer a = pf::CurrentPrompter().Ask(p);
        // Leaves before anything is written, so the stored start choice stays and the program
        // keeps running.
        if (a != pf::PromptAnswer::Yes && a != pf::PromptAnswer::No) return;
        state.settings.g_bStartWithWizard = a == pf::PromptAnswer::Yes ? 1 : 0;
        WriteStartWithWizard(state.settings.g_bStartWithWizard);
        // Set before the close is queued, so the flag is in place when the window handles it.
        state.ExitChosenInWizard = true;
        // Deferred to the event loop, so the window does not close while this command is still
        // running on its behalf.
        window->CallAfter([window] { window->Close(); });
    } else if (result == kWizardOpenInWindow) {
        // Uses the path in the shared state, not the document's own, since the user may have
        // picked another file in the wizard.
        document.OpenDocument(state.WizardFilePath);
    }
}

}  // namespace kx::app
