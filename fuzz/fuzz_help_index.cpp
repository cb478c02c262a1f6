// The help index ("pellam.hlp"): any file gives a page inside the help
// folder beside it, or none.
#include <cstdlib>

#include "fuzz_support.h"
#include "platform/help.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string index = (kx::fuzz::PrivateDir() / "pellam.hlp").string();
    kx::fuzz::WriteInput(index, data, size);
    const std::string folder = (kx::fuzz::PrivateDir() / "help/").string();
    for (uint32_t context : {0u, 131306u, 0x20000u + 130u, 0xFFFFFFFFu}) {
        std::string page = kx::platform::HelpPagePath(index, context);
        if (!page.empty() && page.compare(0, folder.size(), folder) != 0) std::abort();
    }
    return 0;
}
