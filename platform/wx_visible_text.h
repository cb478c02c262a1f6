// The window form of VisibleText and VisibleLines: outside text as a
// wxString for a label, a list cell, a field or a title. A byte that is not
// UTF-8 becomes U+FFFD, since wxString would otherwise drop the whole text.
#pragma once

#include <wx/string.h>

#include <string_view>

#include "platform/text.h"
#include "platform/visible_text.h"

namespace kx::platform {

inline wxString VisibleLabel(std::string_view text) { return wxString::FromUTF8(Utf8ForDisplay(VisibleText(text))); }

inline wxString VisibleLabelLines(std::string_view text) {
    return wxString::FromUTF8(Utf8ForDisplay(VisibleLines(text)));
}

}  // namespace kx::platform
