// Entry names between the archive's bytes and this system's UTF-8: names
// from DOS and Windows hosts in code page 437, UTF-8 names (flag bit 11),
// the form a name takes in a listing, and the names the writer stores for
// files and compares ignoring ASCII case.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

namespace kx::zip {

// Code page 437 bytes as UTF-8 (bytes below 0x80 are ASCII in both).
std::string Cp437ToUtf8(const std::string& bytes);
bool IsAscii(std::string_view bytes);
bool IsValidUtf8(std::string_view bytes);
// Turns the name as stored into the name for use on this system: kept as it is when flag bit
// 11 says UTF-8 or when a Unix (or other non-DOS) host made it; converted
// from code page 437 when a DOS, Windows NTFS or VFAT host made it.
void NameFromArchive(std::string& name, uint16_t flags, uint8_t host);
// A name for a listing: invalid UTF-8 sequences become U+FFFD.
std::string DisplayName(const std::string& name);

// The stored name of a file path: no drive, no leading '/' or "./", '/'
// separators; with `junk_paths` the last component alone, with `dos_names`
// 8.3 upper-case components. A folder keeps its '/'.
std::string StoredName(std::string path, bool junk_paths, bool dos_names);
// `name` without its ".." components, so that it stays inside the folder it is extracted to.
std::string WithoutParentFolders(const std::string& name);
bool EqualIgnoringCase(std::string_view a, std::string_view b);
int CompareIgnoringCase(std::string_view a, std::string_view b);  // <0, 0, >0
// The character an extracted file's name holds for `c` of its entry's name:
// '_' for the characters other hosts reserve (" * : < > ? |), 0 for a control
// character, which is left out; every other byte stays.
char ExtractedNameChar(unsigned char c);
// The relative path the reader writes `entry_name` to when it keeps folders
// and blanks: its characters as above, a trailing VMS version (";" digits) cut.
std::string ExtractedPath(const std::string& entry_name);
// The file of a stored name: the name itself when it exists, else its 8.3 form.
std::string FileSystemName(const std::string& stored_name);

}  // namespace kx::zip
