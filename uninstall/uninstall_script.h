// The uninstall script ("deinst.lst"): one entry per line, a five-character
// tag and its argument, recording what an installation created. The setup
// program writes it and uses RemoveScriptEntries to take back a failed
// installation; UninstallVMK uses the same routine to remove the product.
#pragma once
#include <cstdio>
#include <string>

#include "platform/registry.h"

namespace kx {

// Longest line piece ReadScriptLine returns; longer lines come in pieces.
inline constexpr std::size_t kScriptLineMax = 1998;

// The two sets of entries a script holds.
inline constexpr int kInstallationSet = 0;  // "File:", "Dire:", "HKxx:"
inline constexpr int kUserSet = 1;          // "UFil:", "UDir:", "UKxx:"

// Reads the next line (at most kScriptLineMax bytes) and cuts it at its first
// carriage return, line feed or NUL byte. Returns false at the end of the file
// or on a read error, with `line` empty.
bool ReadScriptLine(std::string& line, std::FILE* script);

// What one line removes for a set: a file, an empty folder or one registry
// key below `root` (a closed key for a root this registry does not have).
// Lines of the other set, and any other line, remove nothing.
struct ScriptEntry {
    enum Kind { kNothing, kFile, kFolder, kKey } kind = kNothing;
    std::string path;       // the line after its tag
    platform::RegKey root;  // kKey
};
ScriptEntry InterpretScriptLine(const std::string& line, int set);

// Removes the entries of one set from `script`: all its files, then all its
// folders (only empty ones), then its registry keys in the order listed.
// Failures of single entries are passed over. Returns 0 when the passes ran,
// 1 when the script could not be repositioned or reading it failed.
int RemoveScriptEntries(std::FILE* script, int set);

// Deletes the key `path` ("a\b\c", one trailing backslash ignored) under
// `root` (a closed key for a root this registry does not have). Returns 0, -99 for an empty path, -101 when a parent key cannot be
// opened, -102 when the deletion fails.
int DeleteKeyPath(const platform::RegKey& root, const std::string& path);

}  // namespace kx
