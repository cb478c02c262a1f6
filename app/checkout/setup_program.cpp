/*
 * Recognises a setup program by its file name and starts it in the way its kind needs: directly,
 * through /bin/sh or through wine. Starts go through a ShellOpener that the caller may supply, and
 * its result is passed back unchanged; a missing wine is reported before the opener is called.
 */
#include "app/checkout/setup_program.h"

#include "platform/process.h"
#include "platform/shell_open.h"
#include "platform/text.h"
#include "platform/visible_text.h"

namespace kx::app {

namespace pf = kx::platform;

namespace {

struct SetupName {
    std::string_view name;
    SetupKind kind;
};
constexpr SetupName kSetupNames[] = {
    {"setup.exe", SetupKind::Windows},   {"install.exe", SetupKind::Windows},
    {"setup.sh", SetupKind::ShellScript}, {"install.sh", SetupKind::ShellScript},
    {"setup", SetupKind::Program},       {"install", SetupKind::Program},
};

// An empty opener, the default argument, stands for the platform's own ShellOpen.
ShellOpener OrShell(const ShellOpener& open) { return open ? open : ShellOpener(pf::ShellOpen); }

}  // namespace

SetupKind SetupKindOf(std::string_view n) {
    const size_t slash = n.rfind('/');
    const std::string_view last = slash == std::string_view::npos ? n : n.substr(slash + 1);
    // The whole last part of the name has to match: "disk1/Setup.EXE" is a Windows setup,
    // "mysetup.exe" is none.
    for (const SetupName& s : kSetupNames)
        if (pf::EqualsNoCase(last, s.name)) return s.kind;
    return SetupKind::None;
}

std::string FindWine() { return pf::FindProgram("wine"); }

int StartWindowsProgram(const std::string& path, const std::string& parameters, const std::string& folder,
                        const ShellOpener& open) {
    const std::string wine = FindWine();
    if (wine.empty()) return kSetupNeedsWine;
    // The path is quoted as wine's first argument; `parameters` follow as given, so the caller
    // does any quoting they need.
    std::string args = QuotedParameter(path);
    if (!parameters.empty()) args += " " + parameters;
    return OrShell(open)("open", wine, args, folder);
}

int StartSetupProgram(const std::string& path, const std::string& folder, const ShellOpener& open) {
    switch (SetupKindOf(path)) {
    case SetupKind::Windows: return StartWindowsProgram(path, "", folder, open);
    case SetupKind::ShellScript: return OrShell(open)("open", "/bin/sh", QuotedParameter(path), folder);
    // Names of kind None also end up here and are started directly.
    default: return OrShell(open)("open", path, "", folder);
    }
}

std::string NeedsWineQuestion(const std::string& program) {
    return platform::VisibleText(program) +
           " is a Windows program. It can only be started when wine is installed, and wine was not found.\n\n"
           "Do you want to extract the files of the archive instead?";
}

}  // namespace kx::app
