// Helpers for signed-file tests: sign an original in a temporary folder.
#pragma once
#include <string>

#include "crypto/signed_file.h"
#include "scheme_testkeys.h"

namespace kx::test {

// Writes `original` to dir/name, signs it in place and returns the path.
inline std::string SignedCopy(const TempDir& dir, const crypto::KeyRecord& key, const std::string& original,
                              unsigned flags = 0, const std::string& certificate = "", bool has_cert = false,
                              const std::string& name = "original.bin") {
    std::string path = (dir / name).string();
    WriteFileBytes(path, original);
    std::string cert_path;
    if (has_cert) {
        cert_path = (dir / (name + ".cert")).string();
        WriteFileBytes(cert_path, certificate);
    }
    int rc = crypto::SignFile(key, path, cert_path, name, 0x5F000000, 77, flags);
    EXPECT_EQ(rc, 0);
    return path;
}

}  // namespace kx::test
