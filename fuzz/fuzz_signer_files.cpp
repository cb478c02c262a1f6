// The signer-information files: the U block text and the ".nci" file of 13
// length-prefixed strings. A ".nci" file that reads comes back the same
// after writing it again; a parsed block has its name on one line.
#include <cstdlib>

#include "crypto/signer_info.h"
#include "fuzz_support.h"

namespace kc = kx::crypto;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text = kx::fuzz::AsText(data, size);
    std::string name, other;
    if (kc::ParseSignerInfoBlock(text, &name, &other) == kc::kSignerInfoOk &&
        name.find_first_of("\r\n") != std::string::npos)
        std::abort();

    const std::string folder = (kx::fuzz::PrivateDir() / "sig").string();
    std::filesystem::create_directories(folder);
    const std::string id = "ABCDE-FGHIJ-KLMNOP-QRSTU-VWXYZ-01";
    kx::fuzz::WriteInput(kc::SignerInfoFilePath(folder, id), data, size);
    kc::SignerInfoFields fields, again;
    if (kc::ReadSignerInfoFile(folder, id, &fields)) {
        kc::ComposeSignerInfo(fields, &name, &other);
        if (!kc::WriteSignerInfoFile(folder, id, fields) || !kc::ReadSignerInfoFile(folder, id, &again) ||
            again != fields)
            std::abort();
    }
    return 0;
}
