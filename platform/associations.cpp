/*
 * Follows two default values under the classes root, from extension to class name to command, and
 * gives up with an empty string at the first missing step.
 */
#include "platform/associations.h"

#include "platform/folders.h"
#include "platform/registry.h"

namespace kx::platform {

std::string AssociatedOpenCommand(const std::string& extension) {
    const RegKey root = RegKey::Root(Hive::ClassesRoot);
    RegKey key;
    std::string class_name, command;
    if (extension.empty() || RegOpenKey(root, extension, key) != kRegOk) return {};
    if (RegGetString(key, "", class_name) != kRegOk || class_name.empty()) return {};
    if (RegOpenKey(root, class_name + "\\shell\\open\\command", key) != kRegOk) return {};
    if (RegGetString(key, "", command) != kRegOk) return {};

    const std::string marker = "%SystemRoot%";
    const std::string windows = WindowsFolder();
    // The search resumes behind the inserted folder, so replaced text is not scanned again.
    for (size_t at = command.find(marker); at != std::string::npos; at = command.find(marker, at + windows.size()))
        command.replace(at, marker.size(), windows);
    return command;
}

}  // namespace kx::platform
