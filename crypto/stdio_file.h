// A C stdio file closed when it goes out of scope.
#pragma once
#include <cstdio>
#include <memory>

namespace kx::crypto {

struct FileCloser {
    void operator()(FILE* f) const { std::fclose(f); }
};
using File = std::unique_ptr<FILE, FileCloser>;

}  // namespace kx::crypto
