// One RunUnzip call of the window. Every caller fills the options the same
// way (the scratch log as print handle, a before-extract hook that does
// nothing, the full archive path, the name patterns) and adds its own
// fields. The scratch log is a file in RunTempDir opened with mode "wb" that
// nothing writes to, closed and deleted as soon as the engine returns.
#pragma once
#include <cstdio>
#include <string>
#include <vector>

#include "zip/reader.h"

namespace kx::app {

class UnzipCall {
public:
    UnzipCall(const std::string& runTempDir, const std::string& archivePath, std::vector<std::string> patterns,
              zip::PrintCallback print, const zip::HostServices* host);
    ~UnzipCall() { CloseLog(); }
    UnzipCall(const UnzipCall&) = delete;
    UnzipCall& operator=(const UnzipCall&) = delete;

    zip::UnzipOptions options;
    int Run();  // the engine's result

private:
    void CloseLog();
    std::string logPath_;
    FILE* log_ = nullptr;  // null when it could not be opened: the engine never writes to it
    std::string archive_;
    std::vector<std::string> patterns_;
    std::vector<const char*> patternPointers_;
    char scratch_[256] = {};
};

}  // namespace kx::app
