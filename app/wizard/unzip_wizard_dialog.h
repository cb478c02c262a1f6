// The Unzip Wizard's window: one wxWizard whose pages are shown one at a
// time, each as a modal run that ends with the page's result; the course
// from page to page is RunWizardFlow's (unzip_wizard_logic.h). The wizard
// may run before the main window exists (at start-up), so it needs nothing
// of it.
#pragma once
#include <string>

#include <wx/wizard.h>

#include "app/operation/password_dialog.h"
#include "app/window/shown_names.h"
#include "app/wizard/unzip_wizard_logic.h"

class wxButton;
class wxCheckBox;
class wxGauge;
class wxRadioButton;
class wxStaticText;
class wxTextCtrl;

namespace kx::app {

struct AppState;

// Control ids, the templates' numbers.
enum : int {
    IDC_WIZ_GO_NORMAL = 4,
    IDC_WIZ_OVERWRITE = 1020,
    IDC_WIZ_PROGRESS = 1030,
    IDC_WIZ_FILE_PATH = 1036,
    IDC_WIZ_DESCRIPTION = 1155,
    IDC_WIZ_DOC_BUTTON = 1156,
    IDC_WIZ_FOLDER = 1157,
    IDC_WIZ_BROWSE = 1159,
    IDC_WIZ_EXPLORE = 1161,
    IDC_WIZ_CHOOSE_BROWSE = 1166,
    IDC_WIZ_CHOOSE_SEARCH = 1167,
    IDC_WIZ_CHOOSE_TYPED = 1168,
    IDC_WIZ_TITLE = 1170,
    IDC_WIZ_GREETING = 1171,
};
enum : int { kWizardOpenTemplate = 101, kWizardInstallTemplate = 187, kWizardUnzipTemplate = 188,
             kWizardFinishTemplate = 189 };

class WizardOpenPage;
class WizardActionPage;
class WizardFinishPage;

class CUnzipWizard : public wxWizard, public WizardPages {
public:
    CUnzipWizard(wxWindow* parent, AppState& state);

    // WizardPages: each shows its page modally until the page ends.
    int ShowOpenPage(std::string& path) override;
    int ShowActionPage(bool install, const ArchiveScan& scan, const std::string& archive,
                       std::string& folder) override;
    int ShowFinishPage(const std::string& title, const std::string& description) override;

    // The buttons as a click would press them (tests drive pages with these).
    void PressDefault();  // Next, Unzip or Install
    void PressClose();
    void PressBack();
    void PressGoNormal();

    wxWizardPageSimple* shownPage() const { return shown_; }
    WizardOpenPage& openPage() { return *open_; }
    WizardActionPage& actionPage() { return *action_; }
    WizardFinishPage& finishPage() { return *finish_; }
    AppState& state() { return state_; }
    bool extracting() const { return extracting_; }
    LastOutputText& output() { return output_; }

    // A page's result ends its modal run (or, driven without being shown,
    // becomes the return code).
    void EndPage(int result);
    // The page's running state: buttons off, Close reads "Abort".
    void SetExtracting(bool on);
    WizardJobHooks JobHooks();

private:
    int RunPage(wxWizardPageSimple* page, const wxString& defaultLabel, bool backEnabled, int helpTemplate);
    void OnButton(wxCommandEvent& e);
    void OnCloseWindow(wxCloseEvent& e);

    AppState& state_;
    WizardOpenPage* open_;
    WizardActionPage* action_;
    WizardFinishPage* finish_;
    wxWizardPageSimple* shown_ = nullptr;
    wxButton* goNormal_ = nullptr;
    int helpTemplate_ = 0;
    bool extracting_ = false;
    LastOutputText output_;
    ArchivePasswords passwords_;  // the archive's, asked once while the wizard is open
};

class WizardOpenPage : public wxWizardPageSimple {
public:
    WizardOpenPage(CUnzipWizard* wizard, int choice);
    void SetPath(const std::string& path);
    std::string path() const;
    int choice() const { return choice_; }
    void SetChoice(int choice);  // as a click on its radio button
    void SetTypedPath(const std::string& path);
    // Next: ends the page with kWizardNext once a file is chosen.
    void Next();

private:
    CUnzipWizard* wizard_;
    int choice_;
    wxRadioButton* radios_[3] = {};
    wxTextCtrl* path_ = nullptr;
    ShownNames pathShown_;
};

class WizardActionPage : public wxWizardPageSimple {
public:
    explicit WizardActionPage(CUnzipWizard* wizard);
    void Prepare(bool install, const ArchiveScan& scan, const std::string& archive);
    bool install() const { return install_; }
    std::string folder() const;
    void SetFolder(const std::string& folder);
    void SetOverwrite(bool on);
    void SetExplore(bool on);
    void Run();  // Unzip or Install
    void ViewDocumentation();
    void ShowProgress(int percent);
    void SetRunning(bool on);

private:
    void Browse();

    CUnzipWizard* wizard_;
    bool install_ = false;
    ArchiveScan scan_;
    std::string archive_;
    wxStaticText *title_ = nullptr, *description_ = nullptr;
    wxTextCtrl* folder_ = nullptr;
    wxButton *browse_ = nullptr, *doc_ = nullptr;
    wxCheckBox *overwrite_ = nullptr, *explore_ = nullptr;
    wxGauge* progress_ = nullptr;
    ShownNames folderShown_;
};

class WizardFinishPage : public wxWizardPageSimple {
public:
    explicit WizardFinishPage(CUnzipWizard* wizard);
    void SetTexts(const std::string& title, const std::string& description);
    // As given (the lines shown are wrapped to the page).
    const std::string& title() const { return titleText_; }
    const std::string& description() const { return descriptionText_; }

private:
    wxStaticText *title_ = nullptr, *description_ = nullptr;
    std::string titleText_, descriptionText_;
};

// RunWizard(mode): the wizard from its first page to its result (1 Next on
// the finish page, 1162 Close, 17472 open WizardFilePath in the normal
// window, other values: go to the normal window).
int RunWizard(wxWindow* parent, AppState& state, int mode);

class CPellamDoc;
// The Wizard command of the main window: unsaved changes first, then the
// wizard (with the open archive when it is a plain ZIP), then its result:
// Close offers to start with the wizard next time and closes `window`,
// 17472 opens WizardFilePath as `doc`.
void RunWizardCommand(wxWindow* window, AppState& state, CPellamDoc& doc);

}  // namespace kx::app
