// The small dialogs of the File, Options and Help menus: File Properties,
// File Locations and About.
#pragma once
#include <string>

#include <wx/dialog.h>

#include "app/file_info/file_info_logic.h"

class wxTextCtrl;

namespace kx::app {

enum : int {
    IDC_PROP_NAME = 1140,
    IDC_PROP_PATH = 1172,
    IDC_PROP_COUNT = 1173,
    IDC_PROP_RATIO = 1174,
    IDC_PROP_DATE = 1175,
    IDC_PROP_KIND = 1177,
    IDC_PROP_SIZE = 1178,
    IDC_LOCATION_VIEWER = 1061,
    IDC_LOCATION_SIG_FOLDER = 1062,
};
enum : int { kAboutDialogTemplate = 100, kFileLocationsDialogTemplate = 152, kPropertiesDialogTemplate = 190 };

class PropertiesDialog : public wxDialog {
public:
    PropertiesDialog(wxWindow* parent, const PropertiesTexts& texts);
};

class FileLocationsDialog : public wxDialog {
public:
    FileLocationsDialog(wxWindow* parent, const std::string& viewer, const std::string& sigFolder);
    std::string viewer() const;
    std::string sigFolder() const;
    void SetTexts(const std::string& viewer, const std::string& sigFolder);

private:
    wxTextCtrl *viewer_, *folder_;
};

class AboutDialog : public wxDialog {
public:
    explicit AboutDialog(wxWindow* parent);
};

// "Kestrix Version N" from the build.
std::string VersionLine();

}  // namespace kx::app
