// Encrypted entries on the reading side: the password from the host (asked
// once per archive, and again after a wrong one, three times at most), the
// password check of each encryption, the AES authentication code checked
// over the whole entry before any of its bytes reaches a decoder, and the
// decrypted data as a ByteSource.
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "zip/entry_crypto.h"
#include "zip/reader_state.h"

namespace kx::zip {
namespace {

constexpr int kPasswordTries = 3;

// Tries the archive's password, then asks the host for another while
// `check` refuses it.
template <typename Check>
UnlockResult TryPasswords(ReaderState& reader, const std::string& entry_name, Check check) {
    if (reader.have_password && check(reader.password)) return UnlockResult::kUnlocked;
    const HostServices* host = reader.host;
    bool wrong = reader.have_password;
    for (int asked = 0; asked < kPasswordTries && !reader.password_given_up; ++asked) {
        if (!host || !host->GetPassword) break;
        std::string password;
        bool given = host->GetPassword(reader.archive.path.c_str(), entry_name.c_str(), wrong, password);
        if (!given) {
            WipeSecret(password);
            reader.password_given_up = true;
            break;
        }
        WipeSecret(reader.password);
        reader.password.swap(password);
        reader.have_password = true;
        if (check(reader.password)) return UnlockResult::kUnlocked;
        wrong = true;
    }
    // Three wrong answers end the asking for this archive.
    if (wrong) reader.password_given_up = true;
    return wrong ? UnlockResult::kWrongPassword : UnlockResult::kNoPassword;
}

// The bytes of an encrypted entry, decrypted piece by piece as the decoder asks.
template <typename Cipher>
class DecryptedSource : public ByteSource {
public:
    DecryptedSource(ReaderState& reader, uint64_t length, std::unique_ptr<Cipher> cipher)
        : in_(reader, length), cipher_(std::move(cipher)), buffer_(kInputBufferSize) {}
    bool Next(const uint8_t** data, size_t* length) override {
        const uint8_t* piece;
        size_t n;
        if (!in_.Next(&piece, &n)) return false;
        if (n > buffer_.size()) buffer_.resize(n);
        std::memcpy(buffer_.data(), piece, n);
        cipher_->Decrypt(buffer_.data(), n);
        *data = buffer_.data();
        *length = n;
        return true;
    }

private:
    EntryDataSource in_;
    std::unique_ptr<Cipher> cipher_;
    std::vector<uint8_t> buffer_;
};

// Counter mode runs the same both ways.
struct AesDecryptor {
    AesCipher cipher;
    void Decrypt(uint8_t* data, size_t length) { cipher.Crypt(data, length); }
};

// Reads `length` bytes of the archive from `offset` straight from the file
// into the authentication code; false on a read error or a short file.
bool AuthenticateSpan(ReaderState& reader, int64_t offset, uint64_t length, AesCipher& cipher) {
    std::vector<uint8_t> buffer(1 << 18);
    while (length) {
        size_t want = static_cast<size_t>(std::min<uint64_t>(length, buffer.size()));
        ssize_t n = pread(reader.archive.fd, buffer.data(), want, offset);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        cipher.Authenticate(buffer.data(), static_cast<size_t>(n));
        offset += n;
        length -= static_cast<uint64_t>(n);
    }
    return true;
}

UnlockResult UnlockTraditional(ReaderState& reader, const LocalEntry& local, const EntryInfo& info, uint64_t csize,
                               std::unique_ptr<ByteSource>& source) {
    uint8_t header[kTraditionalHeaderSize];
    if (csize < sizeof header || ReadArchive(reader, header, sizeof header) < sizeof header)
        return UnlockResult::kTooShort;
    // The last header byte repeats the CRC's high byte, or with a data
    // descriptor (the CRC not known when the header was made) the time's.
    const uint8_t check = (local.header.flags & kFlagDataDescriptor) ? static_cast<uint8_t>(local.header.dos_time >> 8)
                                                                      : static_cast<uint8_t>(info.crc32 >> 24);
    std::unique_ptr<TraditionalCipher> cipher;
    UnlockResult r = TryPasswords(reader, local.name, [&](const std::string& password) {
        cipher = std::make_unique<TraditionalCipher>(password);
        uint8_t h[sizeof header];
        std::memcpy(h, header, sizeof h);
        cipher->Decrypt(h, sizeof h);
        return h[sizeof h - 1] == check;
    });
    if (r == UnlockResult::kUnlocked)
        source = std::make_unique<DecryptedSource<TraditionalCipher>>(reader, csize - sizeof header, std::move(cipher));
    return r;
}

UnlockResult UnlockAes(ReaderState& reader, const LocalEntry& local, const EntryInfo& info, uint64_t csize,
                       std::unique_ptr<ByteSource>& source) {
    const int strength = info.aes.strength;
    const size_t salt_size = AesSaltSize(strength);
    const uint64_t overhead = salt_size + kAesVerifierSize + kAesAuthCodeSize;
    uint8_t head[16 + kAesVerifierSize];
    if (csize < overhead || ReadArchive(reader, head, salt_size + kAesVerifierSize) < salt_size + kAesVerifierSize)
        return UnlockResult::kTooShort;
    const uint64_t data_size = csize - overhead;
    const int64_t data_start = ArchivePosition(reader);
    auto decryptor = std::make_unique<AesDecryptor>();
    UnlockResult r = TryPasswords(reader, local.name, [&](const std::string& password) {
        decryptor = std::make_unique<AesDecryptor>();
        uint8_t verifier[kAesVerifierSize];
        return decryptor->cipher.Start(password, head, strength, verifier) &&
               std::memcmp(verifier, head + salt_size, kAesVerifierSize) == 0;
    });
    if (r != UnlockResult::kUnlocked) return r;
    uint8_t stored[kAesAuthCodeSize], computed[kAesAuthCodeSize];
    if (!AuthenticateSpan(reader, data_start, data_size, decryptor->cipher) ||
        pread(reader.archive.fd, stored, sizeof stored, data_start + static_cast<int64_t>(data_size)) !=
            static_cast<ssize_t>(sizeof stored))
        return UnlockResult::kTooShort;
    decryptor->cipher.AuthCode(computed);
    if (std::memcmp(stored, computed, sizeof stored) != 0) return UnlockResult::kForged;
    SeekArchive(reader, data_start);
    source = std::make_unique<DecryptedSource<AesDecryptor>>(reader, data_size, std::move(decryptor));
    return r;
}

}  // namespace

UnlockResult UnlockEntry(ReaderState& reader, const LocalEntry& local, const EntryInfo& info, uint64_t csize,
                         std::unique_ptr<ByteSource>& source) {
    return info.aes.version ? UnlockAes(reader, local, info, csize, source)
                            : UnlockTraditional(reader, local, info, csize, source);
}

}  // namespace kx::zip
