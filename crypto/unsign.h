// Unsigning: the original of a signed file written to a target of the
// user's choice, with the attributes and times its trailer recorded.
#pragma once
#include <string>

#include "crypto/md5.h"
#include "crypto/signed_file.h"

namespace kx::crypto {

// Result bits of a completed unsign.
constexpr int kUnsignTimesNotRestored = 1;
constexpr int kUnsignAttributesNotRestored = 2;
// Failures.
constexpr int kUnsignCannotWrite = -1;  // the target cannot be created or written
constexpr int kUnsignAborted = -2;

// Writes the original of `signed_path` to `target` (through a copy beside it
// that replaces it only when complete), then restores the recorded
// last-access and last-write times (those recorded non-zero) and the
// attributes. Returns 0 or the bits above, kUnsignCannotWrite,
// kUnsignAborted, or ReadSignedFile's code when the file has no trailer to
// split (kNotSignedFile, kSignedNewerFormat, a file error). *verified gets
// ReadSignedFile's result: the original of a signature that does not match
// (500) is still written.
int UnsignFile(const std::string& signed_path, const std::string& target, const DigestProgress& progress = {},
               SignatureInfo* info = nullptr, int* verified = nullptr);

// The same from an original already split off (the document's "orig.tmp"),
// with the trailer's record `info`.
int CopyOriginal(const std::string& original, const SignatureInfo& info, const std::string& target,
                 const DigestProgress& progress = {});

// Copies `source` to `target` through a copy beside it that replaces the
// target only when complete, with the source's last-access and last-write
// times: 0, kUnsignCannotWrite or kUnsignAborted.
int CopyDocument(const std::string& source, const std::string& target, const DigestProgress& progress = {});

// Restores the recorded times and attributes on `target`: 0 or the bits above.
int RestoreOriginalStamp(const std::string& target, const SignatureInfo& info);

}  // namespace kx::crypto
