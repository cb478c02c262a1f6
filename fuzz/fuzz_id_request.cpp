// The ID server's reading of a submission: the form body decoded, and the
// request text split into its parts, on the same bytes both as a body and
// as a text (what a server receives from anyone).
#include <cstdint>
#include <cstdlib>
#include <string>

#include "net/id_request.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace kx::net;
    const std::string input(reinterpret_cast<const char*>(data), size);
    std::string text, reason;
    int action = -1;
    if (DecodeIdPostBody(input, &action, &text, &reason)) {
        if (action < 0 || action > 3 || text.size() > input.size()) abort();  // Add, Confirm, Revoke, Erase
    } else if (reason.empty()) {
        abort();
    }
    const std::string* texts[] = {&input, &text};
    for (const std::string* t : texts) {
        ParsedIdRequest parsed;
        reason.clear();
        if (ParseIdRequest(*t, &parsed, &reason)) {
            if (parsed.signedText.size() > t->size() || t->compare(0, parsed.signedText.size(), parsed.signedText) != 0)
                abort();
        } else if (reason.empty()) {
            abort();
        }
    }
    return 0;
}
