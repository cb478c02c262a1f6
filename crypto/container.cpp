// Password and public-key containers.
//
// The Triple-DES transformation is EDE (encrypt with K1, decrypt with K2,
// encrypt with K3) in CBC mode with an all-zero IV, chained over every
// cipher block of one password container: the first block, the data blocks
// and the trailer. A public-key container's nested password container
// starts its own chain. Files are read and written in large buffers; the
// progress report and the abort check still come every 256 blocks.
#include "crypto/container.h"

#include <fcntl.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "crypto/byte_order.h"
#include "crypto/stdio_file.h"
#include "crypto/des.h"
#include "crypto/loong.h"
#include "crypto/signature_id.h"
#include "crypto/wipe.h"
#include "platform/folders.h"

namespace kx::crypto {
namespace {

// Being a multiple of 8 means a full read never ends inside a cipher block, so zero padding can
// occur in the last read alone.
constexpr size_t kBuffer = 1 << 16;     // bytes per read; a multiple of 8
constexpr uint64_t kProgressBlocks = 256;

// Triple-DES EDE in CBC mode, the chain carried across calls.
class TripleDesCbc {
public:
    explicit TripleDesCbc(const uint8_t key[24]) { TripleDesSetKey(key, schedule_); }
    ~TripleDesCbc() {
        DesWipe(schedule_);
        SecureWipe(chain_, sizeof chain_);
    }
    // Works in place, and size must be a multiple of 8. Each block is XORed with the ciphertext
    // before it, which chain_ keeps for the next call, so a container must go through one object
    // in file order.
    void Encrypt(uint8_t* data, size_t size) {
        for (size_t at = 0; at < size; at += 8) {
            for (int i = 0; i < 8; ++i) data[at + i] ^= chain_[i];
            TripleDesEncryptBlock(schedule_, data + at, data + at);
            std::memcpy(chain_, data + at, 8);
        }
    }
    void Decrypt(uint8_t* data, size_t size) {
        uint8_t cipher[8];
        for (size_t at = 0; at < size; at += 8) {
            // The ciphertext is saved first because decrypting in place overwrites it, and the
            // next block needs it as its chain value.
            std::memcpy(cipher, data + at, 8);
            TripleDesDecryptBlock(schedule_, data + at, data + at);
            for (int i = 0; i < 8; ++i) data[at + i] ^= chain_[i];
            std::memcpy(chain_, cipher, 8);
        }
    }

private:
    TripleDesKeySchedule schedule_;
    uint8_t chain_[8] = {};
};

bool Aborted(const DigestProgress& progress) { return progress.abort && progress.abort->load(); }

// Reports progress and reads the abort flag when `blocks` crossed a multiple of 256.
bool Step(const DigestProgress& progress, uint64_t blocks_before, uint64_t blocks_after, uint64_t done,
          uint64_t total) {
    // Compares quotients, so going from 255 to 256 blocks reports while 256 to 300 does not. A
    // file of fewer than 256 blocks finishes without a report or an abort check here.
    if (blocks_before / kProgressBlocks == blocks_after / kProgressBlocks) return true;
    if (progress.report) progress.report(done, total);
    return !Aborted(progress);
}

void Header(uint32_t magic, uint8_t out[8]) {
    // The magic words are little-endian, while LengthBlock writes big-endian; the readers below
    // rely on the same split.
    PutLe32(out, magic);
    PutLe32(out + 4, kContainerMagic2);
}

// The length and time block.
void LengthBlock(uint32_t length, uint32_t time, uint8_t out[8]) {
    PutBe32(out, length);
    PutBe32(out + 4, time);
}

// Words 16-31 equal words 0-15.
bool HasEqualHalves(const uint32_t* m) { return std::memcmp(m, m + 16, 16 * sizeof(uint32_t)) == 0; }

// s = c^((p+1)/4) mod p for one 16-word prime.
void PrimeRoot(const uint32_t* p, const uint32_t* c, uint32_t* s) {
    // The exponent gives a square root when p mod 4 is 3 and c is a square modulo p. With p = 7
    // and c = 2 it is 2, and 2^2 = 4 is a root because 16 mod 7 = 2. c has 32 words, so it is
    // reduced modulo p first; e has a 17th word to leave room for a carry from p + 1.
    SecretWords<32> reduced;
    SecretWords<17> e;
    loongcopy(32, c, reduced);
    loongmod(16, p, 32, reduced);
    loongcopy(16, p, e);
    loongaddword(1, 0, e);
    loongshr(17, e, 2);
    loongexpmod(16, p, reduced, 16, e, s);
}

}  // namespace

EncryptionInfo DetectEncryption(const std::string& path) {
    EncryptionInfo info;
    File f(std::fopen(path.c_str(), "rb"));
    uint8_t head[kPublicKeyHeaderSize + 8];
    if (!f) return info;
    size_t got = std::fread(head, 1, sizeof head, f.get());
    // A file that cannot be opened or is too short for the two magic words counts as not
    // encrypted. A public-key container must also show the magic words of its nested password
    // container right after the 152-byte header.
    if (got < 8 || GetLe32(head + 4) != kContainerMagic2) return info;
    uint32_t magic = GetLe32(head);
    if (magic == kPasswordMagic) {
        info.kind = Encryption::kPassword;
    } else if (magic == kPublicKeyMagic && got == sizeof head && GetLe32(head + kPublicKeyHeaderSize) == kPasswordMagic &&
               GetLe32(head + kPublicKeyHeaderSize + 4) == kContainerMagic2) {
        info.kind = Encryption::kPublicKey;
        info.recipient_id = SignatureIdFromDigest(head + 8);
    }
    return info;
}

void PasswordKey(std::string_view password, uint8_t key[24]) {
    SecretBytes<16> first, second;
    Md5(password.data(), password.size(), first);
    Md5Context ctx;
    Md5Init(ctx);
    Md5Update(ctx, first, first.bytes());
    Md5Update(ctx, password.data(), password.size());
    Md5Update(ctx, password.data(), password.size());
    Md5Final(ctx, second);
    // The first digest fills 16 of the 24 key bytes and the second supplies the last 8; its
    // remaining 8 bytes are unused.
    std::memcpy(key, first, 16);
    std::memcpy(key + 16, second, 8);
}

int EncryptWithPassword(const uint8_t key[24], const std::string& source, const std::string& target, bool append,
                        uint32_t time, const DigestProgress& progress) {
    File in(std::fopen(source.c_str(), "rb"));
    if (!in) return kContainerCannotOpen;
    File out(std::fopen(target.c_str(), append ? "ab" : "wb"));
    if (!out) return kContainerCannotCreate;
    struct stat st;
    // The length field has 32 bits, so a larger source is refused before any container byte is
    // written.
    if (fstat(fileno(in.get()), &st) != 0 || st.st_size < 0 || static_cast<uint64_t>(st.st_size) > UINT32_MAX)
        return kContainerReadError;
    const uint32_t length = static_cast<uint32_t>(st.st_size);

    TripleDesCbc cipher(key);
    uint8_t head[16];
    Header(kPasswordMagic, head);
    LengthBlock(length, time, head + 8);
    // The magic words stay readable and the cipher chain starts at byte 8. A 20-byte source thus
    // gives 8 magic bytes, 8 for the length block, 24 of padded data and 8 for the trailer, 48 in
    // all.
    cipher.Encrypt(head + 8, 8);
    if (std::fwrite(head, 1, sizeof head, out.get()) != sizeof head) return kContainerWriteError;

    std::vector<uint8_t> buf(kBuffer);
    uint64_t done = 0, blocks = 0;
    for (;;) {
        size_t got = std::fread(buf.data(), 1, buf.size(), in.get());
        // A short read means either end of file or an error; without this check an error would
        // pass for the end.
        if (got < buf.size() && std::ferror(in.get())) return kContainerReadError;
        if (got == 0) break;
        // The length is already in the encrypted first block, so the data must match it exactly;
        // the check after the loop catches the opposite case.
        if (done + got > length) return kContainerReadError;  // the file grew while being read
        // Rounds up to whole blocks: 20 bytes become 24, the last 4 of them zero.
        size_t padded = (got + 7) / 8 * 8;
        std::memset(buf.data() + got, 0, padded - got);
        uint8_t* p = buf.data();
        // Cipher and report in runs of 256 blocks so the abort check keeps its rhythm.
        for (size_t at = 0; at < padded;) {
            size_t run = std::min<size_t>(padded - at, (kProgressBlocks - blocks % kProgressBlocks) * 8);
            cipher.Encrypt(p + at, run);
            uint64_t before = blocks;
            blocks += run / 8;
            at += run;
            // The position is capped at length because padding can carry it past the end: a
            // 2045-byte file fills 256 blocks, or 2048 bytes, yet reports 2045.
            if (!Step(progress, before, blocks, std::min<uint64_t>(done + at, length), length)) return kContainerAborted;
        }
        if (std::fwrite(p, 1, padded, out.get()) != padded) return kContainerWriteError;
        done += got;
        if (got < buf.size()) break;
    }
    if (done != length) return kContainerReadError;  // the file shrank while being read
    uint8_t trailer[8];
    LengthBlock(length, time, trailer);
    cipher.Encrypt(trailer, 8);
    if (std::fwrite(trailer, 1, sizeof trailer, out.get()) != sizeof trailer) return kContainerWriteError;
    // release() hands the stream over so that the File does not close it again, and fclose reveals
    // a failure to write out buffered bytes.
    return std::fclose(out.release()) == 0 ? kContainerOk : kContainerWriteError;
}

int DecryptWithPassword(const uint8_t key[24], const std::string& source, long start_offset,
                        const std::string& target, const DigestProgress& progress, uint32_t* time_out) {
    File in(std::fopen(source.c_str(), "rb"));
    if (!in) return kContainerCannotOpen;
    struct stat st;
    if (fstat(fileno(in.get()), &st) != 0) return kContainerReadError;
    uint8_t head[16];
    // start_offset is 0 for a plain password container and kPublicKeyHeaderSize for one nested in
    // a public-key container.
    if (start_offset < 0 || std::fseek(in.get(), start_offset, SEEK_SET) != 0 ||
        std::fread(head, 1, 8, in.get()) != 8 || GetLe32(head) != kPasswordMagic ||
        GetLe32(head + 4) != kContainerMagic2)
        return kNotContainer;
    if (std::fread(head + 8, 1, 8, in.get()) != 8) return kContainerWrongKey;

    TripleDesCbc cipher(key);
    uint8_t first[8];
    std::memcpy(first, head + 8, 8);
    cipher.Decrypt(first, 8);
    const uint32_t length = GetBe32(first);
    const uint64_t data_blocks = (uint64_t(length) + 7) / 8;
    // This is the key check. A length of 20 means 3 data blocks, so 40 bytes must follow the magic
    // words: first block, data and trailer. A wrong key decrypts to a length that is very unlikely
    // to fit. Bytes added to or cut from the file can fail here too. The length is widened to 64
    // bits before 7 is added, so it cannot wrap.
    if (static_cast<uint64_t>(st.st_size) - start_offset - 8 != (data_blocks + 2) * 8) return kContainerWrongKey;

    // The plaintext has no name until it is complete: a run killed midway leaves none of it.
    platform::HiddenWorkFile work(target);
    // The stream gets its own descriptor, so closing it leaves the one held by work open for
    // Commit.
    int fd = work.fd() >= 0 ? ::dup(work.fd()) : -1;
    if (fd < 0) return kContainerCannotCreate;
    File out(::fdopen(fd, "wb"));
    if (!out) {
        ::close(fd);
        return kContainerCannotCreate;
    }
    auto fail = [&](int code) {
        out.reset();
        return code;
    };

    std::vector<uint8_t> buf(kBuffer);
    uint64_t blocks = 0, written = 0;
    // An empty file has no data blocks, so the loop is skipped and the trailer follows the first
    // block directly.
    while (blocks < data_blocks) {
        size_t want = static_cast<size_t>(std::min<uint64_t>(buf.size() / 8, data_blocks - blocks) * 8);
        if (std::fread(buf.data(), 1, want, in.get()) != want) return fail(kContainerReadError);
        for (size_t at = 0; at < want;) {
            size_t run = std::min<size_t>(want - at, (kProgressBlocks - blocks % kProgressBlocks) * 8);
            cipher.Decrypt(buf.data() + at, run);
            uint64_t before = blocks;
            blocks += run / 8;
            at += run;
            if (!Step(progress, before, blocks, std::min<uint64_t>(blocks * 8, length), length)) return fail(kContainerAborted);
        }
        // Drops the padding of the last block: for a length of 20, 24 bytes are decrypted and 20
        // written.
        size_t keep = static_cast<size_t>(std::min<uint64_t>(want, length - written));
        if (std::fwrite(buf.data(), 1, keep, out.get()) != keep) return fail(kContainerWriteError);
        written += keep;
    }
    uint8_t trailer[8];
    if (std::fread(trailer, 1, 8, in.get()) != 8) return fail(kContainerReadError);
    cipher.Decrypt(trailer, 8);
    // The trailer was encrypted from the same length and time as the first block, so it must
    // decrypt to the same 8 bytes. Reading it after the data keeps the CBC chain in step.
    if (std::memcmp(trailer, first, 8) != 0) return fail(kContainerDamaged);
    // The data is forced to disk before Commit, so the target name is not given to contents that
    // are still unwritten.
    if (std::fflush(out.get()) != 0 || ::fsync(fileno(out.get())) != 0) return fail(kContainerWriteError);
    if (std::fclose(out.release()) != 0) return kContainerWriteError;
    if (!work.Commit()) return kContainerCannotCreate;
    if (time_out) *time_out = GetBe32(first + 4);
    SecureWipe(buf.data(), buf.size());
    return kContainerOk;
}

// Builds m from the first 64 pool bytes and takes the session key from the first 24 of them, so
// the key equals words 0-5 of m in little-endian form. UnwrapSessionKey depends on that. The pool
// is marked not ready while its bytes are in use.
void DrawSessionBlock(EntropyPool& pool, uint32_t time, uint32_t m[32], uint8_t session_key[24]) {
    pool.set_ready(false);
    pool.MixSystemRandom();
    uint8_t* b = pool.bytes();
    for (int i = 0; i < 16; ++i) m[i] = GetLe32(b + 4 * i);
    std::memcpy(session_key, b, 24);
    // Time and mask must be set before the copy, since the recipient recognizes the right root by
    // its two equal halves. The copy also carries the cleared top bit of word 15 into word 31.
    m[14] = time;
    m[15] &= 0x7FFF0100;
    std::memcpy(m + 16, m, 16 * sizeof(uint32_t));
    SecretBytes<16> digest, second;
    Md5(b, 64, digest);
    Md5(b + 64, 64, second);
    // The digests overwrite pool bytes 0-31, which include the 24 that became the session key.
    std::memcpy(b, digest, 16);
    std::memcpy(b + 16, second, 16);
    pool.set_ready(true);
}

int EncryptWithPublicKey(const uint32_t n[32], uint32_t t0, uint32_t t1, uint32_t time, const std::string& source,
                         const std::string& target, EntropyPool& pool, const DigestProgress& progress) {
    uint8_t head[kPublicKeyHeaderSize];
    Header(kPublicKeyMagic, head);
    SignatureIdDigest(n, t0, t1, head + 8);
    uint32_t c[32];
    SecretWords<32> m;
    SecretWords<64> product;
    SecretBytes<24> session_key;
    DrawSessionBlock(pool, time, m, session_key);
    // Encryption is squaring: c = m * m mod n. Undoing it takes square roots modulo the primes p
    // and q, which the recipient's key record holds.
    loongmulmod(32, n, m, m, c, product);
    // The header is 8 magic bytes, a 16-byte key digest and 128 bytes of c, which adds up to
    // kPublicKeyHeaderSize, 152.
    for (int i = 0; i < 32; ++i) PutLe32(head + 24 + 4 * i, c[i]);

    int result = kContainerOk;
    {
        // The inner scope closes the header file before EncryptWithPassword reopens it in append
        // mode, so the nested container lands right behind the header.
        File out(std::fopen(target.c_str(), "wb"));
        if (!out) result = kContainerCannotCreate;
        else if (std::fwrite(head, 1, sizeof head, out.get()) != sizeof head || std::fclose(out.release()) != 0)
            result = kContainerWriteError;
    }
    if (result == kContainerOk) result = EncryptWithPassword(session_key, source, target, true, time, progress);
    return result;
}

int UnwrapSessionKey(const KeyRecord& key, const std::string& path, uint8_t session_key[24], uint32_t* time) {
    File f(std::fopen(path.c_str(), "rb"));
    if (!f) return kContainerCannotOpen;
    uint8_t head[kPublicKeyHeaderSize];
    size_t got = std::fread(head, 1, sizeof head, f.get());
    if (got < sizeof head && std::ferror(f.get())) return kContainerReadError;
    if (got < 8 || GetLe32(head) != kPublicKeyMagic || GetLe32(head + 4) != kContainerMagic2) return kNotContainer;
    // The magic words matched, so a header cut short is a read error here and not a different kind
    // of file.
    if (got < sizeof head) return kContainerReadError;
    uint32_t c[32];
    for (int i = 0; i < 32; ++i) c[i] = GetLe32(head + 24 + 4 * i);

    // The four square roots of c modulo n from the roots modulo p and q.
    const StackBurnGuard burn;
    SecretWords<32> sp, sq, a, b;
    SecretWords<64> product;
    SecretWords<4 * 32> roots;
    PrimeRoot(key.p, c, sp);
    PrimeRoot(key.q, c, sq);
    // Combines the roots by the Chinese remainder theorem, for which c_p must be 1 modulo p and 0
    // modulo q, and c_q the reverse. With p = 7, q = 11 and c = 4, the prime roots are 2 and 9,
    // c_p = 22 and c_q = 56, so a = 44 and b = 42. The four roots are then 9, 68, 2 and 75, each
    // with square 4 modulo 77.
    loongmulmod(32, key.n, sp, key.c_p, a, product);
    loongmulmod(32, key.n, sq, key.c_q, b, product);
    loongaddmod(32, key.n, a, b, roots);
    loongsub(32, key.n, roots, roots + 32);
    loongsubmod(32, key.n, a, b, roots + 64);
    loongsub(32, key.n, roots + 64, roots + 96);
    for (int k = 0; k < 4; ++k) {
        const uint32_t* m = roots + 32 * k;
        // Squaring loses which root was m; the repeated half set by DrawSessionBlock singles it
        // out. With another key no candidate is expected to pass, and the loop ends in
        // kContainerWrongKey with session_key and time untouched.
        if (!HasEqualHalves(m)) continue;
        for (int i = 0; i < 6; ++i) PutLe32(session_key + 4 * i, m[i]);
        *time = m[14];
        return kContainerOk;
    }
    return kContainerWrongKey;
}

}  // namespace kx::crypto
