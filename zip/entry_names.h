// Entry names between the archive's bytes and this system's UTF-8: names
// from DOS and Windows hosts in code page 437, UTF-8 names (flag bit 11),
// and the form a name takes in a listing.
#pragma once
#include <cstdint>
#include <string>

namespace kx::zip {

// Code page 437 bytes as UTF-8 (bytes below 0x80 are ASCII in both).
std::string Cp437ToUtf8(const std::string& bytes);
bool IsAscii(const std::string& bytes);
bool IsValidUtf8(const std::string& bytes);
// Turns the name as stored into the name for use on this system: kept as it is when flag bit
// 11 says UTF-8 or when a Unix (or other non-DOS) host made it; converted
// from code page 437 when a DOS, Windows NTFS or VFAT host made it.
void NameFromArchive(std::string& name, uint16_t flags, uint8_t host);
// A name for a listing: invalid UTF-8 sequences become U+FFFD.
std::string DisplayName(const std::string& name);

}  // namespace kx::zip
