// The list syntax of typed file lists and of the "preloadExts" setting:
// items separated by ";" or spaces, double quotes start or end a stretch in
// which those are part of the item, quotes dropped, every "\" made "/",
// items trimmed and empty ones skipped.
#pragma once
#include <string>
#include <string_view>
#include <vector>

namespace kx::app {

std::vector<std::string> SplitListSyntax(std::string_view text);

}  // namespace kx::app
