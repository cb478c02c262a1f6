// The signed file: the unchanged original followed by a text trailer (an
// HTML comment) with the original's name, attributes and times, an optional
// certificate or signer-information block, and the signature with the
// signer's modulus and validity period. `SignFile` appends the trailer;
// `ReadSignedFile` checks it and splits the file into original and certificate.
#pragma once
#include <cstdint>
#include <string>

#include "crypto/key_record.h"
#include "crypto/md5.h"

namespace kx::crypto {

// SignFile flags.
constexpr unsigned kSignTextDigest = 1;  // kind T (normalised text digest) instead of B
constexpr unsigned kSignNotarized = 2;   // the certificate is notary certificates (C), not signer information (U)

// The longest original name the trailer holds.
constexpr size_t kMaxOriginalName = 260;

// SignatureInfo kind flags.
constexpr uint32_t kKindTextDigest = 1;  // T
constexpr uint32_t kKindNotarized = 2;   // C; U clears it
// SignatureInfo status flags.
constexpr uint32_t kStatusNoCertificate = 1;            // N (or any other letter)
constexpr uint32_t kStatusCertificateOutputFailed = 2;
constexpr uint32_t kStatusOriginalOutputFailed = 4;
constexpr uint32_t kStatusOriginalWritten = 8;

// ReadSignedFile results (besides its file errors below).
constexpr int kSignedValid = 0;
constexpr int kSignedExpired = 1;
constexpr int kSignedNotYetValid = 2;
constexpr int kSignedMismatch = 500;
constexpr int kSignedAborted = 600;  // also SignFile's result on abort
constexpr int kNotSignedFile = -100;
constexpr int kSignedNewerFormat = -200;

// ReadSignedFile's file errors.
enum SignedFileError {
    kSignedNoSize = -1,       // the file's size cannot be had
    kSignedCannotOpen = -2,
    kSignedCannotSeek = -3,
    kSignedNothingRead = -4,
    kSignedReadFailed = -7,
};

// SignFile's failures.
enum SignFileError {
    kSignFailed = -1,           // the signature could not be made
    kSignCertOpenFailed = -3,
    kSignCertReadFailed = -4,
    kSignCannotAppend = -5,
    kSignShortWrite = -6,       // of the trailer, or of the copy of a source
    kSignCertWriteFailed = -10, // or a certificate too long for the span field
    kSignCannotRead = -11,      // no path, a name that cannot be stored, an unreadable source or digest
    kSignSignatureWriteFailed = -12,
};

constexpr uint32_t kSignedFormatVersion = 0x0100;

struct SignatureInfo {
    uint32_t version = 0;       // format version, first number of row 10
    uint32_t version2 = 0;      // second version field (read, not checked)
    uint32_t cert_span = 0;     // certificate length + 12
    uint32_t modulus[kModulusWords] = {};
    uint32_t signature[kModulusWords] = {};
    uint32_t t0 = 0, t1 = 0;
    uint32_t signing_time = 0;  // value A of the signed message
    uint32_t serial = 0;        // value B
    uint32_t kind_flags = 0;
    uint32_t status_flags = 0;
    std::string original_name;
    uint32_t attributes = 0;
    uint32_t creation_low = 0, creation_high = 0;
    uint32_t access_low = 0, access_high = 0;
    uint32_t write_low = 0, write_high = 0;
    uint64_t original_length = 0;  // bytes written to the original output
};

// Row 5: the original's attributes and its creation, last-access and
// last-write times as two 32-bit halves each.
struct OriginalStamp {
    uint32_t attributes = 0;
    uint32_t creation_low = 0, creation_high = 0;
    uint32_t access_low = 0, access_high = 0;
    uint32_t write_low = 0, write_high = 0;
};
// The stamp a trailer recorded.
OriginalStamp StampOf(const SignatureInfo& info);

// Appends the trailer to the file at `path` (already a copy of the
// document) and signs it with `key`. `certificate_path` may be empty.
// With a `source`, `path` is first made a copy of it (replacing what it
// held, taking the source's permission bits), and the copy is digested while
// it is written, so the document is read once; the trailer is the same.
// Row 5 carries `stamp` when given, else the attributes and times of the
// source (or, without one, of `path`), so the signature records the
// original's times, never those of the copy being signed.
// Returns 0, a SignFileError (a name cannot be stored when it is empty,
// longer than 260 characters or holds a line break) or kSignedAborted. A
// failure leaves `path` as far as it got.
int SignFile(const KeyRecord& key, const std::string& path, const std::string& certificate_path,
             const std::string& original_name, uint32_t signing_time, uint32_t serial, unsigned flags,
             const DigestProgress& progress = {}, const std::string& source = {},
             const OriginalStamp* stamp = nullptr);

// Reads and checks the trailer of `path`; writes the original and the
// certificate to the given outputs when they are not empty. Returns one of
// the results above or a SignedFileError.
int ReadSignedFile(const std::string& path, const std::string& original_output,
                   const std::string& certificate_output, SignatureInfo& info,
                   const DigestProgress& progress = {});

// The parse of a trailer's last 5000 bytes (steps before any digest),
// exposed for tests and fuzzing: fills the numbers of `info` and returns 0,
// kNotSignedFile or kSignedNewerFormat; *marker is the offset of the last
// "==SigBlock==" in `tail`.
int ParseSignatureTrailer(const uint8_t* tail, size_t size, SignatureInfo& info, size_t* marker);

}  // namespace kx::crypto
