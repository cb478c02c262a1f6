#include "platform/program_info.h"

#include <cstdio>
#include <cstring>

#include "build_commit.h"

namespace kx::platform {

const char* ProductVersion() { return KX_VERSION; }

std::string VersionText(const std::string& program) {
    return program + " (Kestrix) " KX_VERSION "\nbuild " KX_BUILD_COMMIT "\n";
}

bool AnswerInfoOption(int argc, const char* const* argv, const std::string& program, const std::string& help,
                      int& status) {
    if (argc != 2) return false;
    const std::string a = argv[1];
    if (a != "--version" && a != "--help") return false;
    const std::string text = a == "--version" ? VersionText(program) : help;
    std::fwrite(text.data(), 1, text.size(), stdout);
    status = std::fflush(stdout) == 0 ? 0 : 1;
    return true;
}

}  // namespace kx::platform
