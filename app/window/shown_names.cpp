/*
 * Keeps pairs of shown form and real name, searched newest first; text that matches no pair is
 * returned as its own UTF-8.
 */
#include "app/window/shown_names.h"

#include "platform/wx_visible_text.h"

namespace kx::app {

wxString ShownNames::Show(const std::string& name) {
    wxString shown = platform::VisibleLabel(name);
    shown_.emplace_back(shown, name);
    return shown;
}

std::string ShownNames::Read(const wxString& value) const {
    for (auto it = shown_.rbegin(); it != shown_.rend(); ++it)
        if (it->first == value) return it->second;
    return value.utf8_string();
}

}  // namespace kx::app
