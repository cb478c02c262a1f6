// One engine call of the window, RunUnzip (UnzipCall) or RunZip (ZipCall).
// Every caller fills the options the same way and then adds its own fields:
// the scratch log as print handle, the full archive path, the names (the
// reader's patterns, the writer's files or entry patterns) and, for the
// reader, a before-extract hook that does nothing. The scratch log is a
// file in RunTempDir ("unzipped.log", "zipped.log") opened with mode "wb"
// that nothing writes to, closed and deleted as soon as the engine returns.
#pragma once
#include <cstdio>
#include <string>
#include <vector>

#include "zip/reader.h"
#include "zip/writer.h"

namespace kx::app {

template <class Options>
class EngineCall {
public:
    EngineCall(const std::string& runTempDir, const std::string& archivePath, std::vector<std::string> names,
               zip::PrintCallback print, const zip::HostServices* host);
    ~EngineCall() { CloseLog(); }
    EngineCall(const EngineCall&) = delete;
    EngineCall& operator=(const EngineCall&) = delete;

    Options options;
    int Run();  // the engine's result
    const std::vector<std::string>& names() const { return names_; }

private:
    void CloseLog();
    std::string logPath_;
    FILE* log_ = nullptr;  // null when it could not be opened: the engine never writes to it
    std::string archive_;
    std::vector<std::string> names_;
    std::vector<const char*> namePointers_;
    char scratch_[256] = {};  // the reader's scratch buffer
};

using UnzipCall = EngineCall<zip::UnzipOptions>;
using ZipCall = EngineCall<zip::ZipOptions>;

}  // namespace kx::app
