/*
 * Builds the File Properties, File Locations and About windows. They make no decisions: the
 * property texts arrive finished from DescribeFile, and the two location fields are handed back as
 * typed, for the caller to check and store. Each constructor creates its controls, fits the window
 * to them and centres it last, when its size is known. Text that comes from the file itself goes
 * through VisibleLabel, while the program's own wording is converted directly from UTF-8.
 */
#include "app/file_info/file_info_dialog.h"

#include <wx/button.h>
#include <wx/filedlg.h>
#include <wx/sizer.h>
#include <wx/statbmp.h>
#include <wx/statbox.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include "app/window/button_column.h"
#include "app/window/dialog_help.h"
#include "app/shell/app_title.h"
#include "app/window/toolbar_icons.h"
#include "platform/program_info.h"
#include "platform/wx_visible_text.h"

namespace kx::app {

namespace pf = kx::platform;

std::string VersionLine() { return std::string(kAppTitle) + " Version " + pf::ProductVersion(); }

PropertiesDialog::PropertiesDialog(wxWindow* parent, const PropertiesTexts& t)
    : wxDialog(parent, wxID_ANY, "File Properties") {
    SetName("PropertiesDialog");
    const int gap = FromDIP(6);
    // The sizer has two columns and no fixed row count, so each call of row must add exactly two
    // items, or all later captions and values would shift.
    auto* grid = new wxFlexGridSizer(2, gap, gap * 2);
    auto row = [&](const char* label, int id, const std::string& text) {
        grid->Add(new wxStaticText(this, wxID_ANY, label));
        grid->Add(new wxStaticText(this, id, pf::VisibleLabel(text)));  // the name and path are the file's
    };
    row("Name:", IDC_PROP_NAME, t.name);
    row("Path:", IDC_PROP_PATH, t.path);
    row("Size:", IDC_PROP_SIZE, t.size);
    row("Date:", IDC_PROP_DATE, t.date);
    auto* all = new wxBoxSizer(wxVERTICAL);
    all->Add(grid, 0, wxALL, FromDIP(12));
    // The count and ratio lines hold a tab between caption and value.
    auto tabbed = [this](const std::string& s) {
        wxString w = wxString::FromUTF8(s);
        // A static text gives a tab no dependable width, so two spaces take its place. Replace
        // changes every occurrence by default.
        w.Replace("\t", "  ");
        return w;
    };
    // For a file that is not an archive the count and ratio texts are empty, and for one that
    // cannot be read the kind may be empty too. The controls are still created, so the layout
    // stays the same.
    all->Add(new wxStaticText(this, IDC_PROP_KIND, wxString::FromUTF8(t.kind)), 0, wxLEFT | wxRIGHT, FromDIP(12));
    all->Add(new wxStaticText(this, IDC_PROP_COUNT, tabbed(t.count)), 0, wxLEFT | wxRIGHT | wxTOP, FromDIP(12));
    all->AddSpacer(gap);  // the ratio line close below the count, at the same margin
    all->Add(new wxStaticText(this, IDC_PROP_RATIO, tabbed(t.ratio)), 0, wxLEFT | wxRIGHT, FromDIP(12));
    auto* ok = new wxButton(this, wxID_OK, "OK");
    ok->SetDefault();
    all->Add(ok, 0, wxALIGN_RIGHT | wxALL, FromDIP(12));
    SetSizerAndFit(all);
    CentreOnParent();
}

FileLocationsDialog::FileLocationsDialog(wxWindow* parent, const std::string& viewer, const std::string& sigFolder)
    : wxDialog(parent, wxID_ANY, "File Locations") {
    SetName("FileLocationsDialog");
    const int gap = FromDIP(6);
    auto* left = new wxBoxSizer(wxVERTICAL);
    auto* viewerBox = new wxStaticBoxSizer(wxVERTICAL, this, "Default Viewer");
    // The contents of a static box sizer are created as children of its box, not of the dialog,
    // which is the parent wxWidgets expects for controls inside the box.
    viewerBox->Add(new wxStaticText(viewerBox->GetStaticBox(), wxID_ANY,
                                    "The program that opens files whose type has no program of its own:"),
                   0, wxALL, gap);
    viewer_ = new wxTextCtrl(viewerBox->GetStaticBox(), IDC_LOCATION_VIEWER, wxString::FromUTF8(viewer),
                             wxDefaultPosition, FromDIP(wxSize(360, -1)));
    viewerBox->Add(viewer_, 0, wxEXPAND | wxALL, gap);
    left->Add(viewerBox, 0, wxEXPAND);
    auto* folderBox = new wxStaticBoxSizer(wxVERTICAL, this, "Signature Folder");
    folderBox->Add(new wxStaticText(folderBox->GetStaticBox(), wxID_ANY,
                                    "The folder that holds your signatures (key files and public signature files):"),
                   0, wxALL, gap);
    folder_ = new wxTextCtrl(folderBox->GetStaticBox(), IDC_LOCATION_SIG_FOLDER, wxString::FromUTF8(sigFolder));
    folderBox->Add(folder_, 0, wxEXPAND | wxALL, gap);
    left->Add(folderBox, 0, wxEXPAND | wxTOP, gap * 2);

    FitBesideButtonColumn(this, left, gap);
    // The template number selects the help topic, so it has to match the numbering of the help
    // file.
    BindHelpButton(this, kFileLocationsDialogTemplate);
    CentreOnParent();
}

// Both getters read the live controls. They still work after ShowModal returns, since ending a
// modal dialog hides it and leaves its controls in place until it is destroyed.
std::string FileLocationsDialog::viewer() const { return viewer_->GetValue().utf8_string(); }
std::string FileLocationsDialog::sigFolder() const { return folder_->GetValue().utf8_string(); }

void FileLocationsDialog::SetTexts(const std::string& viewer, const std::string& sigFolder) {
    // ChangeValue, unlike SetValue, sends no text event, so filling the fields from code does not
    // look like typing.
    viewer_->ChangeValue(wxString::FromUTF8(viewer));
    folder_->ChangeValue(wxString::FromUTF8(sigFolder));
}

AboutDialog::AboutDialog(wxWindow* parent) : wxDialog(parent, wxID_ANY, "About Kestrix") {
    SetName("AboutDialog");
    auto* top = new wxBoxSizer(wxHORIZONTAL);
    // The size is scaled for the screen first, so the bundle is asked for an icon that suits the
    // display's resolution.
    top->Add(new wxStaticBitmap(this, wxID_ANY, AppIconBundle().GetIcon(FromDIP(wxSize(48, 48)))), 0, wxALL,
             FromDIP(12));
    auto* texts = new wxBoxSizer(wxVERTICAL);
    texts->Add(new wxStaticText(this, wxID_ANY, wxString::FromUTF8(VersionLine())), 0, wxBOTTOM, FromDIP(6));
    texts->Add(new wxStaticText(this, wxID_ANY, "ZIP archives and signed files"), 0);
    top->Add(texts, 1, wxTOP | wxRIGHT | wxBOTTOM, FromDIP(12));
    auto* all = new wxBoxSizer(wxVERTICAL);
    all->Add(top, 1, wxEXPAND);
    auto* ok = new wxButton(this, wxID_OK, "OK");
    ok->SetDefault();
    all->Add(ok, 0, wxALIGN_RIGHT | wxLEFT | wxRIGHT | wxBOTTOM, FromDIP(12));
    SetSizerAndFit(all);
    CentreOnParent();
}

}  // namespace kx::app
