// A program folder of our own for the shell-extension tests: copies of the
// library and its host, and a stand-in main program that writes the
// arguments it was started with to "pellam.args" beside it, one per line.
#pragma once

#include <unistd.h>

#include <filesystem>
#include <string>

#include "support/testsupport.h"

namespace kx::test {

struct ProgramFolderParts {
    bool pellam = true;
    bool host = true;
    bool icons = false;
    bool kestrix = false;  // the command-line tool, for "Extract Here"
};

inline void MakeProgramFolder(const std::filesystem::path& dir, ProgramFolderParts parts = {}) {
    namespace fs = std::filesystem;
    fs::create_directories(dir);
    const auto copy = fs::copy_options::overwrite_existing;
    fs::copy_file(ProgramPath("libkxshlext.so"), dir / "libkxshlext.so", copy);
    if (parts.host) fs::copy_file(ProgramPath("kxshlext-host"), dir / "kxshlext-host", copy);
    if (parts.kestrix) fs::copy_file(ProgramPath("kestrix"), dir / "kestrix", copy);
    if (parts.icons) fs::copy(ProgramPath("icons"), dir / "icons", fs::copy_options::recursive | copy);
    if (parts.pellam) {
        WriteRecordingProgram(dir / "pellam", dir / "pellam.args");
    }
}

// What the stand-in main program was started with; "<not started>" when it
// did not write within a few seconds.
inline std::string StartedWith(const std::filesystem::path& dir) {
    const std::filesystem::path args = dir / "pellam.args";
    if (!WaitForFile(args)) return "<not started>";
    std::string text = ReadFileBytes(args);
    std::filesystem::remove(args);
    return text;
}

}  // namespace kx::test
