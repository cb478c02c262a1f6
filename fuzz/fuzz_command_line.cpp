// The main program's command line: arguments are the input's NUL-separated
// pieces. The file is one of the arguments and never an option, "-setup"
// only stands alone, and the start mode follows from what was parsed.
#include <cstdlib>
#include <string>
#include <vector>

#include "app/shell/command_line.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::vector<std::string> args;
    std::string text = kx::fuzz::AsText(data, size);
    for (size_t start = 0; start <= text.size() && args.size() < 16;) {
        size_t end = text.find('\0', start);
        if (end == std::string::npos) end = text.size();
        args.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    kx::app::CommandLine cl = kx::app::ParseCommandLine(args);
    if (cl.setup && args.size() != 1) std::abort();
    if (!cl.file.empty()) {
        bool found = false;
        for (const std::string& a : args) found = found || a == cl.file;
        if (!found) std::abort();
    }
    int mode = kx::app::StartMode(cl, cl.file);
    if (mode < 0 || mode > 2) std::abort();
    return 0;
}
