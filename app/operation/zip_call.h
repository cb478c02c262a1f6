// One RunZip call of the window: the scratch log "zipped.log" in RunTempDir
// as print handle (opened "wb", never written, deleted when the writer
// returns), the full archive path and the names, with the caller's fields
// set on `options` in between.
#pragma once
#include <cstdio>
#include <string>
#include <vector>

#include "zip/writer.h"

namespace kx::app {

class ZipCall {
public:
    ZipCall(const std::string& runTempDir, const std::string& archivePath, std::vector<std::string> names,
            zip::PrintCallback print, const zip::HostServices* host);
    ~ZipCall() { CloseLog(); }
    ZipCall(const ZipCall&) = delete;
    ZipCall& operator=(const ZipCall&) = delete;

    zip::ZipOptions options;
    int Run();  // the writer's result
    const std::vector<std::string>& names() const { return names_; }

private:
    void CloseLog();
    std::string logPath_;
    FILE* log_ = nullptr;
    std::string archive_;
    std::vector<std::string> names_;
    std::vector<const char*> namePointers_;
};

}  // namespace kx::app
