// What the fuzz targets share: a private folder for the whole run (removed at
// exit), files written from the input, and a registry of their own.
#pragma once
#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace kx::fuzz {

// A plain array, so that the clean-up at exit never meets a destroyed path.
inline char g_private_dir[64];

inline void RemovePrivateDir() {
    std::error_code ec;
    std::filesystem::remove_all(g_private_dir, ec);
}

// The run's own folder; the registry store is pointed into it.
inline std::filesystem::path PrivateDir() {
    if (!g_private_dir[0]) {
        std::snprintf(g_private_dir, sizeof g_private_dir, "/tmp/kxfuzz-XXXXXX");
        if (!mkdtemp(g_private_dir)) std::abort();
        setenv("KESTRIX_REGISTRY_DIR", (std::string(g_private_dir) + "/registry").c_str(), 1);
        std::atexit(RemovePrivateDir);
    }
    return g_private_dir;
}

inline void WriteInput(const std::filesystem::path& path, const uint8_t* data, size_t size) {
    std::ofstream(path, std::ios::binary | std::ios::trunc).write(reinterpret_cast<const char*>(data), std::streamsize(size));
}

inline std::string AsText(const uint8_t* data, size_t size) { return std::string(reinterpret_cast<const char*>(data), size); }

}  // namespace kx::fuzz
