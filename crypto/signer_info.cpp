// Signer-information block and file. The block is plain text with fixed
// markers; the file is 13 strings, each a 4-byte little-endian length and its
// bytes. Lengths read from a file are checked against what is left of it.
#include "crypto/signer_info.h"

#include <cstdint>
#include <cstdio>
#include <memory>

#include "crypto/byte_order.h"
#include "crypto/keyfile.h"
#include "crypto/stdio_file.h"

namespace kx::crypto {
namespace {

// Turns a signer's self-declared name and contact lines into marked text and back, and stores the
// 13 form strings that text can be composed from. ComposeSignerInfo yields a name and other
// information in the form WriteSignerInfoBlock takes; ReadSignerInfoBlock only loads a file and
// leaves the decoding to ParseSignerInfoBlock, which also serves blocks already in memory. No
// state is kept between calls.
constexpr char kStartMarker[] = "-----Signer Information (Not notarized)-----";
// The parser looks for kStartMarker, the part of this line before the version, so a block with
// another version suffix is still found.
constexpr char kStartLine[] = "-----Signer Information (Not notarized)-----V.1.0-----\r\n";
constexpr char kEndMarker[] = "-----End Signer Information-----";
constexpr size_t kMaxBlock = 10000;
constexpr long kMaxNciFile = 1 << 20;

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

std::string Trimmed(const std::string& s) {
    size_t b = 0, e = s.size();
    while (b < e && IsBlank(s[b])) ++b;
    while (e > b && IsBlank(s[e - 1])) --e;
    return s.substr(b, e - b);
}

// Drops at most two trailing line ends (CR LF, LF or CR each).
void DropTrailingLineEnds(std::string* s) {
    // Two passes undo what the writer puts after the information, its own line end and the blank
    // line. A third line end stays as content.
    for (int i = 0; i < 2 && !s->empty(); ++i) {
        if (s->back() == '\n') {
            s->pop_back();
            if (!s->empty() && s->back() == '\r') s->pop_back();
        } else if (s->back() == '\r') {
            s->pop_back();
        } else {
            break;
        }
    }
}

// CR CR loses one CR; every other lone CR or LF becomes CR LF.
std::string CrLfLineEnds(const std::string& s) {
    std::string out;
    for (size_t i = 0; i < s.size(); ++i) {
        char c = s[i];
        // For "a" CR CR LF "b" the first CR is dropped here and the second pairs with the LF
        // below, giving one line end instead of two.
        if (c == '\r' && i + 1 < s.size() && s[i + 1] == '\r') continue;
        if (c == '\r' && i + 1 < s.size() && s[i + 1] == '\n') {
            out += "\r\n";
            ++i;
        } else if (c == '\r' || c == '\n') {
            out += "\r\n";
        } else {
            out += c;
        }
    }
    return out;
}

}  // namespace

int WriteSignerInfoBlock(const std::string& path, const std::string& name, const std::string& other) {
    std::string right = other;
    while (!right.empty() && IsBlank(right.back())) right.pop_back();
    if (right.empty()) right = "(none)";
    std::string block = std::string(kStartLine) + "Name:" + name + "\r\n" + right + "\r\n\r\n" + kEndMarker + "\r\n";
    File f(std::fopen(path.c_str(), "wb"));
    if (!f) return kSignerInfoCannotOpen;
    if (std::fwrite(block.data(), 1, block.size(), f.get()) != block.size()) return kSignerInfoIoError;
    // Buffered bytes may fail to be written only at the close, so its result counts; release()
    // keeps File from closing the stream a second time.
    return std::fclose(f.release()) == 0 ? kSignerInfoOk : kSignerInfoIoError;
}

int ParseSignerInfoBlock(const std::string& whole, std::string* name, std::string* other) {
    std::string block = whole.substr(0, kMaxBlock);
    size_t start = block.find(kStartMarker);
    if (start == std::string::npos) return kSignerInfoMissing;
    // Searching from the start marker ignores a "Name:" that stands before it. Both outputs are
    // assigned only once the end marker is found, so a missing marker leaves them as they were.
    size_t tag = block.find("Name:", start);
    if (tag == std::string::npos) return kSignerInfoMissing;
    size_t b = tag + 5;
    size_t e = block.find_first_of("\r\n", b);
    if (e == std::string::npos) return kSignerInfoMissing;
    size_t rest = e + ((block[e] == '\r' && e + 1 < block.size() && block[e + 1] == '\n') ? 2 : 1);
    size_t end = block.find(kEndMarker, rest);
    if (end == std::string::npos) return kSignerInfoMissing;
    *name = block.substr(b, e - b);
    std::string info = block.substr(rest, end - rest);
    DropTrailingLineEnds(&info);
    *other = CrLfLineEnds(info);
    return kSignerInfoOk;
}

int ReadSignerInfoBlock(const std::string& path, std::string* name, std::string* other) {
    File f(std::fopen(path.c_str(), "rb"));
    if (!f) return kSignerInfoCannotOpen;
    std::string block(kMaxBlock, '\0');
    size_t got = std::fread(block.data(), 1, block.size(), f.get());
    // A short count alone is normal for a block under 10000 bytes; only the error flag tells a
    // failed read from the end of the file.
    if (std::ferror(f.get())) return kSignerInfoIoError;
    block.resize(got);
    return ParseSignerInfoBlock(block, name, other);
}

std::string SignerInfoFilePath(const std::string& sig_folder, const std::string& id) {
    return SignatureFilePath(sig_folder, id, ".nci");
}

bool ReadSignerInfoFile(const std::string& sig_folder, const std::string& id, SignerInfoFields* fields) {
    File f(std::fopen(SignerInfoFilePath(sig_folder, id).c_str(), "rb"));
    if (!f) return false;
    // The one byte beyond the limit tells a file of exactly 1048576 bytes, which is accepted, from
    // a longer one.
    std::string data(kMaxNciFile + 1, '\0');
    data.resize(std::fread(data.data(), 1, data.size(), f.get()));
    if (data.size() > static_cast<size_t>(kMaxNciFile)) return false;
    size_t at = 0;
    for (std::string& field : *fields) {
        if (data.size() - at < 4) return false;
        uint32_t length = GetLe32(reinterpret_cast<const uint8_t*>(data.data() + at));
        at += 4;
        // Comparing with the remainder avoids an overflowing sum, and since at never passes the
        // end the subtraction cannot wrap. Fields before a failing one have already been
        // overwritten.
        if (length > data.size() - at) return false;
        field = data.substr(at, length);
        at += length;
    }
    return true;
}

bool WriteSignerInfoFile(const std::string& sig_folder, const std::string& id, const SignerInfoFields& fields) {
    std::string data;
    for (const std::string& field : fields) {
        uint8_t length[4];
        PutLe32(length, static_cast<uint32_t>(field.size()));
        data.append(reinterpret_cast<const char*>(length), 4);
        data += field;
    }
    File f(std::fopen(SignerInfoFilePath(sig_folder, id).c_str(), "wb"));
    if (!f || std::fwrite(data.data(), 1, data.size(), f.get()) != data.size()) return false;
    return std::fclose(f.release()) == 0;
}

void ComposeSignerInfo(const SignerInfoFields& fields, std::string* name, std::string* other) {
    *name = fields[kNciName];
    other->clear();
    struct Line { int field; const char* label; };
    // The array sets the output order, which differs from the field numbers. The address label
    // ends its own line because an address may span several.
    static constexpr Line kLines[] = {
        {kNciAddress, "Address:\r\n"}, {kNciPhone, "Phone: "}, {kNciFax, "Fax: "},
        {kNciEmail, "Email: "}, {kNciWebPage, "Web Page: "},
    };
    for (const Line& line : kLines) {
        const std::string& value = fields[line.field];
        // Trimming only decides whether the value is blank; the value itself is added untrimmed.
        if (!Trimmed(value).empty()) *other += line.label + value + "\r\n";
    }
}

}  // namespace kx::crypto
