// What every program answers to "--version" and "--help": its name, the
// product's version and the commit it was built from, and its usage text.
// Manual pages are made from these same answers at build time, so the page
// and the program cannot tell different stories.
#pragma once

#include <string>

namespace kx::platform {

// The product's version, "1.0": the build's project version.
const char* ProductVersion();

// "NAME (Kestrix) VERSION\nbuild COMMIT\n".
std::string VersionText(const std::string& program);

// When the only argument is "--version" or "--help": prints the version or
// `help` to standard output and gives true with `status` 0. Other command
// lines give false and are the program's own.
bool AnswerInfoOption(int argc, const char* const* argv, const std::string& program, const std::string& help,
                      int& status);

}  // namespace kx::platform
