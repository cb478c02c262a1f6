// Standard base64 (RFC 4648, with padding), as the transparency log's
// checkpoints and proofs carry hashes and signatures.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kx {

std::string Base64Encode(const void* data, size_t size);
inline std::string Base64Encode(std::string_view bytes) { return Base64Encode(bytes.data(), bytes.size()); }

// Strict: padding required, no blanks or line breaks, unused bits zero.
std::optional<std::vector<unsigned char>> Base64Decode(std::string_view text);

}  // namespace kx
