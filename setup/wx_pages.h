// The setup's pages as wxWidgets dialogs, and its modeless progress window.
#pragma once

#include <wx/dialog.h>
#include <wx/gauge.h>
#include <wx/stattext.h>

#include "setup/payload.h"
#include "setup/setup_pages.h"

namespace kx::setup {

class WxPages : public SetupPagesForm {
public:
    PageChoice Welcome(std::string& folder) override;
    PageChoice Options(const std::string& folder, bool& desktop, bool& start_menu) override;
    PageChoice Summary(const std::string& folder, const SummaryLines& lines) override;
};

// Dialog 102, "Unzipping....": the payload, the file and a bar of 0 to 128.
class WxProgress : public PayloadProgress {
public:
    void Open(const std::string& title, const std::string& text) override;
    void SetEntry(const std::string& text) override;
    void SetPosition(int position) override;
    void Pump() override;
    void Close() override;

private:
    wxDialog* dialog_ = nullptr;
    wxStaticText* text_ = nullptr;
    wxStaticText* entry_ = nullptr;
    wxGauge* bar_ = nullptr;
};

}  // namespace kx::setup
