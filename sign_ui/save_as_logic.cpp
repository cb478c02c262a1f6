/*
 * Stateless rules that keep the option mask consistent and derive the dialog's wildcard and the
 * target's file name. An extension of "." stands for none, and the wildcard and name functions
 * each treat it as a special case.
 */
#include "sign_ui/save_as_logic.h"

#include <strings.h>

#include <filesystem>

namespace kx::sign_ui {

int32_t ToggleSaveOption(int32_t mask, int32_t option, bool on) {
    if (!on) {
        mask &= ~option;
        // Any remaining kind drops Normal; with none left the result is Normal, so clearing Normal
        // itself from 1 gives 1 again. Clearing the password from 6 gives 2.
        return mask & (kSaveSigned | kSavePassword | kSavePublicKey) ? mask & ~kSaveNormal : kSaveNormal;
    }
    switch (option) {
    case kSaveNormal: return kSaveNormal;
    case kSavePassword: return (mask & kSaveSigned) | kSavePassword;
    case kSavePublicKey: return (mask & kSaveSigned) | kSavePublicKey;
    default: return (mask & (kSavePassword | kSavePublicKey)) | kSaveSigned;
    }
}

int32_t ValidSaveMask(int32_t mask) {
    // The password wins when both encryptions are set: 12 becomes 4, 14 becomes 6.
    if (mask & kSavePassword) mask &= ~kSavePublicKey;
    // Also drops unknown bits, and Normal beside another kind: 3 becomes 2.
    mask &= kSaveSigned | kSavePassword | kSavePublicKey;
    return mask ? mask : kSaveNormal;
}

std::string DocumentExtension(bool zip, const std::string& signed_original_name, const std::string& path) {
    if (zip) return ".zip";
    const std::string name = signed_original_name.empty() ? path : signed_original_name;
    std::string ext = std::filesystem::path(name).extension().string();
    return ext.empty() ? "." : ext;
}

std::string SaveAsWildcard(const std::string& ext) {
    const std::string pattern = "*" + (ext == "." ? std::string() : ext);
    const std::string first = ext == ".zip" ? "Normal or Signed ZIP File (*.zip)|*.zip" : pattern + "|" + pattern;
    return first + "|Kestrix Encrypted File (*.kxe)|*.kxe|*.*|*";
}

std::string WithSaveExtension(const std::string& name, int filter, const std::string& ext, bool encrypted) {
    // Any extension counts, so "report.v2" stays as it is even when encrypted.
    if (!std::filesystem::path(name).extension().empty()) return name;
    if (filter == 1 || encrypted) return name + ".kxe";
    return ext == "." ? name : name + ext;
}

std::string SwitchSaveExtension(const std::string& name, const std::string& extension, bool encrypted) {
    if (extension == "." || extension.empty()) return name;
    const std::string from = encrypted ? extension : ".kxe", to = encrypted ? ".kxe" : extension;
    // Keeps the subtraction below from wrapping, and a name that is nothing but the extension from
    // changing.
    if (name.size() <= from.size()) return name;
    const std::string tail = name.substr(name.size() - from.size());
    if (strcasecmp(tail.c_str(), from.c_str()) != 0) return name;
    return name.substr(0, name.size() - from.size()) + to;
}

}  // namespace kx::sign_ui
