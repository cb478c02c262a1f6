/*
 * Builds the OK, Cancel and Help column and the outer sizer that sets it beside the caller's
 * fields.
 */
#include "app/window/button_column.h"

#include <wx/button.h>
#include <wx/sizer.h>

namespace kx::app {

void FitBesideButtonColumn(wxWindow* dialog, wxSizer* fields, int gap) {
    auto* right = new wxBoxSizer(wxVERTICAL);
    auto* ok = new wxButton(dialog, wxID_OK, "OK");
    ok->SetDefault();
    right->Add(ok, 0, wxEXPAND);
    right->Add(new wxButton(dialog, wxID_CANCEL, "Cancel"), 0, wxEXPAND | wxTOP, gap);
    right->Add(new wxButton(dialog, wxID_HELP, "&Help"), 0, wxEXPAND | wxTOP, gap);
    auto* all = new wxBoxSizer(wxHORIZONTAL);
    // Proportion 1 gives the fields all spare width; the column has no left border because the
    // fields' right border already makes that gap.
    all->Add(fields, 1, wxEXPAND | wxALL, dialog->FromDIP(12));
    all->Add(right, 0, wxTOP | wxRIGHT | wxBOTTOM, dialog->FromDIP(12));
    dialog->SetSizerAndFit(all);
}

}  // namespace kx::app
