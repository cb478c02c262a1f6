// The compression methods by number: the name each has in messages and the
// format version up to which the reading side decodes it.
#include "zip/decoders.h"
#include "zip/records.h"

namespace kx::zip {

MethodSupport DescribeMethod(uint16_t method) {
    switch (method) {
        case kMethodStored: return {"Stored", kZip64Version};
        case kMethodShrunk: return {"Shrink", kZip64Version};
        case 2: case 3: case 4: case 5: return {"Reduce", 0};
        case kMethodImploded: return {"Implode", kZip64Version};
        case kMethodDeflated: return {"Deflate", kZip64Version};
        case kMethodDeflate64: return {"Deflate64", kZip64Version};
        case 10: return {"PKWARE DCL Implode", 0};
        case kMethodBzip2: return {"BZip2", 46};
        case kMethodLzma: return {"LZMA", 63};
        case 18: return {"IBM TERSE", 0};
        case 19: return {"IBM LZ77", 0};
        case kMethodZstdOld: return {"Zstandard", 63};
        case kMethodZstd: return {"Zstandard", 63};
        case 94: return {"MP3", 0};
        case kMethodXz: return {"XZ", 63};
        case 96: return {"JPEG", 0};
        case 97: return {"WavPack", 0};
        case 98: return {"PPMd", 0};
        case kMethodAes: return {"AES", 0};
        default: return {"unknown", 0};
    }
}

}  // namespace kx::zip
