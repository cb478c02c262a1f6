// The profile functions: typed settings in sections below the program's key
// HKEY_CURRENT_USER\Software\Ostrevin\Kestrix. Texts are REG_SZ, integers
// REG_DWORD. A value that is missing or of the other type reads as the
// default. A write returns false when it could not be stored (the registry's
// write-failure reporter is told as well).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/registry.h"

namespace kx::platform {

inline constexpr const char* kProgramKey = "Software\\Ostrevin\\Kestrix";

std::string ProfileGetString(std::string_view section, std::string_view name, std::string_view def);
int32_t ProfileGetInt(std::string_view section, std::string_view name, int32_t def);
bool ProfileWriteString(std::string_view section, std::string_view name, std::string_view text);
bool ProfileWriteInt(std::string_view section, std::string_view name, int32_t value);

// The section's key, created when `create` is set; false when it does not exist.
bool ProfileSectionKey(std::string_view section, bool create, RegKey& out);

}  // namespace kx::platform
