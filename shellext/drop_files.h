// The file-drop block (CF_HDROP) a selection is handed over in: a DROPFILES
// header followed by NUL-terminated paths and an empty one at the end.
#pragma once

#include <string>
#include <vector>

#include "shellext/com.h"

namespace kx::com {

// A new block holding `paths`; the receiver frees it with GlobalFree.
inline HGLOBAL MakeDropFiles(const std::vector<std::string>& paths) {
    size_t size = sizeof(DROPFILES) + 1;
    for (const std::string& p : paths) size += p.size() + 1;
    HGLOBAL block = GlobalAlloc(size);
    if (!block) return nullptr;
    auto* header = static_cast<DROPFILES*>(block);
    header->pFiles = sizeof(DROPFILES);
    char* out = static_cast<char*>(block) + header->pFiles;
    for (const std::string& p : paths) {
        std::memcpy(out, p.c_str(), p.size() + 1);
        out += p.size() + 1;
    }
    *out = '\0';
    return block;
}

// The number of paths in a block.
inline uint32_t DropFileCount(HGLOBAL drop) {
    const auto* header = static_cast<const DROPFILES*>(drop);
    const char* p = static_cast<const char*>(drop) + header->pFiles;
    uint32_t count = 0;
    for (; *p; p += std::strlen(p) + 1) ++count;
    return count;
}

// The path at `index`; "" past the end.
inline std::string DropFilePath(HGLOBAL drop, uint32_t index) {
    const auto* header = static_cast<const DROPFILES*>(drop);
    const char* p = static_cast<const char*>(drop) + header->pFiles;
    for (; *p; p += std::strlen(p) + 1)
        if (index-- == 0) return p;
    return {};
}

}  // namespace kx::com
