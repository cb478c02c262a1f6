// The main program's file types and the registration of its context-menu
// extension, written to HKEY_CLASSES_ROOT at every start so that a moved or
// repaired installation points at the running program again.
#pragma once

#include <string>

namespace kx::app {

inline constexpr const char* kShellExtensionClassId = "{A3F6E1E1-2964-11d2-8D20-444553540000}";
inline constexpr const char* kShellExtensionLibrary = "libkxshlext.so";

// Sets `text` as the default value of `subkey` (created when missing), or as
// its value `value_name` when one is given. False when the hive refused.
bool SetClassesValue(const std::string& subkey, const std::string& text, const char* value_name = nullptr);

// The document type `key` named `name`, opened from files ending in
// `extension`. With `full`: its icon and the print commands too.
void RegisterDocumentType(const std::string& program_file, const std::string& key, const std::string& name,
                          const std::string& extension, int icon, bool full);

// The context-menu handler for every file and its in-process server, the
// library in `program_dir` (which ends in "/").
void RegisterShellExtension(const std::string& program_dir);

// Start-up's registration: ".zip" and ".kxe" as document types, then the
// context-menu handler. Failures are ignored, as the program runs without.
void RegisterFileTypes(const std::string& program_file, const std::string& program_dir);

}  // namespace kx::app
