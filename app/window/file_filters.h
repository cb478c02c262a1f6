// The filters of the window's file dialogs. The toolkit matches a filter's
// patterns case-sensitively, so "UPPER.ZIP" would be hidden by "*.zip";
// every letter of a pattern is made to match both cases.
#pragma once
#include <string>
#include <string_view>

namespace kx::app {

// "Title|pattern;pattern|Title|pattern..." with each pattern's letters
// written as "[zZ]"; the titles are left as they are.
std::string CaseInsensitiveFilters(std::string_view filters);

// The Open dialog's filters, in the order "FileOpenFltrIdx" counts them.
std::string OpenDialogFilters();

}  // namespace kx::app
