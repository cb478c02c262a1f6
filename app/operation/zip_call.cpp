/*
 * Prepares the option block of one archive-writing call from the writer's defaults, with pointers
 * into strings the object keeps, and runs it.
 */
#include "app/operation/zip_call.h"

#include <unistd.h>

#include <filesystem>

namespace kx::app {

ZipCall::ZipCall(const std::string& runTempDir, const std::string& archivePath, std::vector<std::string> names,
                 zip::PrintCallback print, const zip::HostServices* host)
    : options(zip::ZipDefaultOptions()), names_(std::move(names)) {
    if (!runTempDir.empty()) {
        logPath_ = runTempDir + (runTempDir.back() == '/' ? "" : "/") + "zipped.log";
        log_ = std::fopen(logPath_.c_str(), "wb");
    }
    std::error_code ec;
    archive_ = std::filesystem::absolute(archivePath, ec).string();
    // When the absolute path cannot be worked out, the path is used as given.
    if (ec) archive_ = archivePath;
    // names_ must not change after this: growing it or editing a name could leave these pointers
    // dangling.
    for (const std::string& n : names_) namePointers_.push_back(n.c_str());
    namePointers_.push_back(nullptr);

    options.print = print;
    options.print_handle = log_;
    options.host = host;
    options.archive_path = archive_.c_str();
    options.name_count = int(names_.size());
    options.names = namePointers_.data();
}

int ZipCall::Run() {
    int result = zip::RunZip(&options);
    CloseLog();
    return result;
}

void ZipCall::CloseLog() {
    if (!log_) return;
    std::fclose(log_);
    log_ = nullptr;
    ::unlink(logPath_.c_str());
}

}  // namespace kx::app
