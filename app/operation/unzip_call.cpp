/*
 * Holds the strings and the pointer array behind one unzip call, so `options` points into the
 * object and is usable for as long as the object lives. Run makes the call and then removes the
 * log.
 */
#include "app/operation/unzip_call.h"

#include <unistd.h>

#include <filesystem>

namespace kx::app {

static void DoNothing() {}

UnzipCall::UnzipCall(const std::string& runTempDir, const std::string& archivePath, std::vector<std::string> patterns,
                     zip::PrintCallback print, const zip::HostServices* host)
    : patterns_(std::move(patterns)) {
    if (!runTempDir.empty()) {
        logPath_ = runTempDir + (runTempDir.back() == '/' ? "" : "/") + "unzipped.log";
        log_ = std::fopen(logPath_.c_str(), "wb");
    }
    std::error_code ec;
    archive_ = std::filesystem::absolute(archivePath, ec).string();
    if (ec) archive_ = archivePath;
    // Taken from the member, after the move, so the pointers match the strings that are kept. The
    // closing null is not counted: two patterns give three pointers and a pattern_count of 2.
    for (const std::string& p : patterns_) patternPointers_.push_back(p.c_str());
    patternPointers_.push_back(nullptr);

    options.print = print;
    options.before_extract = DoNothing;
    options.print_handle = log_;
    options.scratch = scratch_;
    options.host = host;
    options.archive_path = archive_.c_str();
    options.pattern_count = int(patterns_.size());
    options.patterns = patternPointers_.data();
}

int UnzipCall::Run() {
    int result = zip::RunUnzip(&options);
    CloseLog();
    return result;
}

void UnzipCall::CloseLog() {
    if (!log_) return;
    std::fclose(log_);
    log_ = nullptr;
    ::unlink(logPath_.c_str());
}

}  // namespace kx::app
