// The setup program of an archive and how it is started. An archive made
// for this system names it "setup" or "install" (a program with the execute
// bit, or a shell script "setup.sh" / "install.sh"); one made for Windows
// names it "setup.exe" or "install.exe", which runs through wine when that
// is installed. Install and the Unzip Wizard both go through here.
#pragma once
#include <string>
#include <string_view>

#include "app/view/start_program.h"

namespace kx::app {

enum class SetupKind {
    None,
    Program,      // "setup", "install": started directly (needs the execute bit)
    ShellScript,  // "setup.sh", "install.sh": run with /bin/sh, execute bit or not
    Windows,      // "setup.exe", "install.exe": run with wine
};

// What an entry name (folders allowed in front, case ignored) is as a setup program.
SetupKind SetupKindOf(std::string_view entryName);
inline bool IsSetupProgramName(std::string_view entryName) { return SetupKindOf(entryName) != SetupKind::None; }

// Shell result of a Windows program when wine is not installed.
inline constexpr int kSetupNeedsWine = -1;

// The program path of wine, or "" when it is not installed.
std::string FindWine();

// Starts the setup program at `path` (a file on disk) with `folder` as the
// working folder; shows no message. The shell result (above 32 success),
// or kSetupNeedsWine.
int StartSetupProgram(const std::string& path, const std::string& folder, const ShellOpener& open = {});

// Starts a Windows program (a self-extractor) through wine with
// `parameters`; kSetupNeedsWine when wine is not installed.
int StartWindowsProgram(const std::string& path, const std::string& parameters, const std::string& folder,
                        const ShellOpener& open = {});

// The message for kSetupNeedsWine, offering to extract the archive instead
// (a Yes/No question).
std::string NeedsWineQuestion(const std::string& program);

}  // namespace kx::app
