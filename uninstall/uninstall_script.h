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

// Beyond the file, folder and key lines, an installation records what it
// put into places other programs share:
//   "FSum:" + ContentSum + " " + path: a file removed only while its content
//           is still the one recorded (someone may have replaced it since);
//   "Line:" + text + TAB + path: a line the installation added to a shared
//           text file, removed from it line by line.
// Both belong to the installation set.
inline constexpr const char* kOwnFileTag = "FSum:";
inline constexpr const char* kAddedLineTag = "Line:";

// The content sum "FSum:" lines carry: 16 hexadecimal digits of the 64-bit
// FNV-1a hash of the file's bytes (of a symbolic link: of the name it points
// to). "" when the file cannot be read. It tells our own content from a
// replacement, nothing more.
std::string ContentSum(const std::string& path);

// Removes every line equal to `line` from the text file `path`, rewriting it
// in place of the old one with its permissions. True when no such line is
// left.
bool RemoveTextLine(const std::string& path, const std::string& line);

// What one line removes for a set: a file, a file still holding the recorded
// content, a line of a shared file, an empty folder or one registry key below
// `root` (a closed key for a root this registry does not have). Lines of the
// other set, and any other line, remove nothing.
struct ScriptEntry {
    enum Kind { kNothing, kFile, kOwnFile, kLine, kFolder, kKey } kind = kNothing;
    std::string path;       // the line after its tag; the file's path for kOwnFile and kLine
    std::string detail;     // kOwnFile: the content sum; kLine: the line's text
    platform::RegKey root;  // kKey
};
ScriptEntry InterpretScriptLine(const std::string& line, int set);

// Removes the entries of one set from `script`: all its files, then the
// lines it added to shared files, then all its folders (only empty ones),
// then its registry keys in the order listed.
// Failures of single entries are passed over. Returns 0 when the passes ran,
// 1 when the script could not be repositioned or reading it failed.
int RemoveScriptEntries(std::FILE* script, int set);

// Deletes the key `path` ("a\b\c", one trailing backslash ignored) under
// `root` (a closed key for a root this registry does not have). Returns 0, -99 for an empty path, -101 when a parent key cannot be
// opened, -102 when the deletion fails.
int DeleteKeyPath(const platform::RegKey& root, const std::string& path);

}  // namespace kx
