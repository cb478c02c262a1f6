// The plain rules of Save As: the four kind options and how they exclude
// each other, the file dialog's filters, and the target's extension.
#pragma once
#include <cstdint>
#include <string>

namespace kx::sign_ui {

// "SaveAsOptionMask" bits.
enum SaveOption : int32_t { kSaveNormal = 1, kSaveSigned = 2, kSavePassword = 4, kSavePublicKey = 8 };

// Ticking or clearing one option: Normal excludes the others, the two
// encryptions exclude each other, Signed combines with one of them; nothing
// ticked is Normal.
int32_t ToggleSaveOption(int32_t mask, int32_t option, bool on);
// A stored mask made consistent.
int32_t ValidSaveMask(int32_t mask);
inline bool Encrypts(int32_t mask) { return mask & (kSavePassword | kSavePublicKey); }

// The document's extension for the first filter: ".zip" for a ZIP
// listing, the original's for a signed document, else the path's ("."
// when it has none).
std::string DocumentExtension(bool zip, const std::string& signed_original_name, const std::string& path);
// The file dialog's wildcard: the document's filter, "Kestrix Encrypted
// File (*.kxe)" and "*.*".
std::string SaveAsWildcard(const std::string& extension);
// A name without an extension gets the chosen filter's (0: the document's,
// 1: ".kxe"); an encrypted file is no longer of the document's kind, so it
// gets ".kxe" under any filter.
std::string WithSaveExtension(const std::string& name, int filter, const std::string& extension, bool encrypted);
// The name typed in the file dialog when an encryption option is ticked or
// cleared: the document's extension becomes ".kxe" and back (either case).
// Other names are left alone.
std::string SwitchSaveExtension(const std::string& name, const std::string& extension, bool encrypted);

}  // namespace kx::sign_ui
