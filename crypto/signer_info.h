// Signer information: the uncertified name and contact data a signer declares
// for itself. It travels as the U block of a signed file (written from a
// small text file) and is kept per signature as the ".nci" file of 13
// length-prefixed strings that the ID-server form fills.
#pragma once
#include <array>
#include <string>

namespace kx::crypto {

// Results of the block's reader and writer.
enum SignerInfoResult {
    kSignerInfoOk = 0,
    kSignerInfoMissing = 202,      // a block without its markers
    kSignerInfoCannotOpen = -1,    // or create
    kSignerInfoIoError = -2,       // a read error or short write
};

// The block: start marker, "Name:" line, the other information (right-trimmed,
// "(none)" when empty), a blank line, the end marker. 0 or a file error.
int WriteSignerInfoBlock(const std::string& path, const std::string& name, const std::string& other);
// 0 with name and other information (line ends as CR LF), kSignerInfoMissing or a file error.
int ReadSignerInfoBlock(const std::string& path, std::string* name, std::string* other);
// The same on a block already in memory (at most its first 10000 bytes count).
int ParseSignerInfoBlock(const std::string& block, std::string* name, std::string* other);

// The ".nci" strings: 0 the Signature ID, 1-12 the ID-server submission fields.
using SignerInfoFields = std::array<std::string, 13>;
enum SignerInfoField {
    kNciAddress = 6, kNciEmail = 7, kNciFax = 8, kNciPhone = 9, kNciWebPage = 11, kNciName = 12,
};

std::string SignerInfoFilePath(const std::string& sig_folder, const std::string& id);
bool ReadSignerInfoFile(const std::string& sig_folder, const std::string& id, SignerInfoFields* fields);
bool WriteSignerInfoFile(const std::string& sig_folder, const std::string& id, const SignerInfoFields& fields);

// The name (string 12) and the other information composed from address,
// phone, fax, e-mail and web page, each non-blank one on its own lines.
void ComposeSignerInfo(const SignerInfoFields& fields, std::string* name, std::string* other);

}  // namespace kx::crypto
