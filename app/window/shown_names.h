// Editable fields that show a name from outside (an archive's path, a folder
// or group named after it) in its visible form: controls made visible, bytes
// that are not UTF-8 replaced. While the user leaves the text as it was put
// there, reading the field gives back the name's real bytes.
#pragma once
#include <wx/string.h>

#include <string>
#include <utility>
#include <vector>

namespace kx::app {

class ShownNames {
public:
    // The shown form of `name`, remembered so that Read maps it back.
    wxString Show(const std::string& name);
    // The name whose shown form `value` is (the latest shown, if several), or
    // `value` as typed.
    std::string Read(const wxString& value) const;

private:
    std::vector<std::pair<wxString, std::string>> shown_;
};

}  // namespace kx::app
