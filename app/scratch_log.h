// The scratch log every engine call gets as its print handle: a file in
// RunTempDir opened with mode "wb" that nothing writes to, closed and
// deleted as soon as the engine returns.
#pragma once
#include <cstdio>
#include <string>

namespace kx::app {

class ScratchLog {
public:
    ScratchLog(const std::string& folder, const char* name);
    ~ScratchLog() { Close(); }
    ScratchLog(const ScratchLog&) = delete;
    ScratchLog& operator=(const ScratchLog&) = delete;
    FILE* handle() const { return file_; }  // null when it could not be opened
    void Close();

private:
    std::string path_;
    FILE* file_ = nullptr;
};

}  // namespace kx::app
