/*
 * Keeps settings as registry values below kProgramKey in the current user's hive. Each call opens
 * its section through ProfileSectionKey and passes the value on to the registry functions. Reads
 * open without creating, so asking for a missing section leaves the registry as it was, while
 * writes create the section first.
 */
#include "platform/profile.h"

namespace kx::platform {

namespace {
std::string SectionPath(std::string_view section) {
    std::string path = kProgramKey;
    // An empty section means the program's key itself, without a trailing backslash.
    if (!section.empty()) {
        path += '\\';
        path += section;
    }
    return path;
}
}  // namespace

bool ProfileSectionKey(std::string_view section, bool create, RegKey& out) {
    RegKey root = RegKey::Root(Hive::CurrentUser);
    std::string path = SectionPath(section);
    return (create ? RegCreateKey(root, path, out) : RegOpenKey(root, path, out)) == kRegOk;
}

std::string ProfileGetString(std::string_view section, std::string_view name, std::string_view def) {
    RegKey key;
    std::string text;
    if (ProfileSectionKey(section, false, key) && RegGetString(key, name, text) == kRegOk) return text;
    return std::string(def);
}

int32_t ProfileGetInt(std::string_view section, std::string_view name, int32_t def) {
    RegKey key;
    uint32_t v = 0;
    // Negative numbers survive the unsigned storage: -1 is written as 0xffffffff and cast back to
    // -1 here.
    if (ProfileSectionKey(section, false, key) && RegGetDword(key, name, v) == kRegOk) return static_cast<int32_t>(v);
    return def;
}

bool ProfileWriteString(std::string_view section, std::string_view name, std::string_view text) {
    RegKey key;
    return ProfileSectionKey(section, true, key) && RegSetString(key, name, text) == kRegOk;
}

bool ProfileWriteInt(std::string_view section, std::string_view name, int32_t value) {
    RegKey key;
    return ProfileSectionKey(section, true, key) && RegSetDword(key, name, static_cast<uint32_t>(value)) == kRegOk;
}

}  // namespace kx::platform
