/*
 * Prepares one engine run and cleans up after it. The constructor points the options at strings
 * and buffers the object itself holds, so the object must outlive the run. Run then picks the
 * reader or the writer at compile time and drops the scratch log when the engine returns.
 */
#include "app/operation/engine_call.h"

#include <unistd.h>

#include <filesystem>
#include <type_traits>

namespace kx::app {

namespace {

void DoNothing() {}

}  // namespace

template <class Options>
EngineCall<Options>::EngineCall(const std::string& runTempDir, const std::string& archivePath,
                                std::vector<std::string> names, zip::PrintCallback print,
                                const zip::HostServices* host)
    : names_(std::move(names)) {
    constexpr bool unzip = std::is_same_v<Options, zip::UnzipOptions>;
    if (!runTempDir.empty()) {
        logPath_ = runTempDir + (runTempDir.back() == '/' ? "" : "/") + (unzip ? "unzipped.log" : "zipped.log");
        log_ = std::fopen(logPath_.c_str(), "wb");
    }
    std::error_code ec;
    archive_ = std::filesystem::absolute(archivePath, ec).string();
    if (ec) archive_ = archivePath;
    // The pointers refer into names_, so that vector must not change from here on; the null at the
    // end is not counted in pattern_count or name_count.
    for (const std::string& n : names_) namePointers_.push_back(n.c_str());
    namePointers_.push_back(nullptr);

    if constexpr (unzip) {
        options.before_extract = DoNothing;
        options.scratch = scratch_;
        options.pattern_count = int(names_.size());
        options.patterns = namePointers_.data();
    } else {
        // Replaces the whole struct, so it has to come before any field is set.
        options = zip::ZipDefaultOptions();
        options.name_count = int(names_.size());
        options.names = namePointers_.data();
    }
    options.print = print;
    options.print_handle = log_;
    options.host = host;
    options.archive_path = archive_.c_str();
}

template <class Options>
int EngineCall<Options>::Run() {
    int result;
    if constexpr (std::is_same_v<Options, zip::UnzipOptions>)
        result = zip::RunUnzip(&options);
    else
        result = zip::RunZip(&options);
    CloseLog();
    return result;
}

template <class Options>
void EngineCall<Options>::CloseLog() {
    // The destructor calls this again after Run; the null log_ makes that second call do nothing.
    if (!log_) return;
    std::fclose(log_);
    log_ = nullptr;
    ::unlink(logPath_.c_str());
}

template class EngineCall<zip::UnzipOptions>;
template class EngineCall<zip::ZipOptions>;

}  // namespace kx::app
