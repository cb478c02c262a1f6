// The list forms of typed file lists and settings: ";"/space lists with
// quotes, "\n" item lists with their limit, and the custom filter buffer.
#include <cstdlib>
#include <string>

#include "app/shell/list_syntax.h"
#include "app/shell/setting_lists.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text = kx::fuzz::AsText(data, size);
    for (const std::string& item : kx::app::SplitListSyntax(text)) {
        // Items are never empty, quotes are dropped and "\" made "/".
        if (item.empty() || item.find_first_of("\"\\") != std::string::npos) std::abort();
    }
    std::vector<std::string> items = kx::app::ParseItemList(text);
    for (const std::string& item : items)
        if (item.find('\n') != std::string::npos || item.size() > kx::app::kItemListLimit) std::abort();
    const std::string joined = kx::app::JoinItemList(items);
    if (joined.size() > kx::app::kItemListLimit) std::abort();  // every item still read back
    kx::app::CustomFilterBuffer filter(text);
    if (filter.bytes().back() != '\0' || filter.Text().size() > kx::app::CustomFilterBuffer::kSize) std::abort();
    return 0;
}
