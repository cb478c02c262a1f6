// Private key files, public signature files and the signature folder.
//
// Key file layout (integers big-endian unless stated): magic A7 F7 0D 8B
// A2 A9 33 xx (xx = BA current, BB older), word count 32, the DES-CBC
// encrypted body (p, q, c_p, c_q, n, creation time, reserved as
// little-endian words; the older form lacks the last two), n in the clear
// (least significant word first), T0, T1. A wrong pass phrase shows as a
// decrypted n that differs from the plain one.
#include "crypto/keyfile.h"

#include <cctype>
#include <cerrno>
#include <strings.h>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

#include "crypto/byte_order.h"
#include "crypto/stdio_file.h"
#include "crypto/des.h"
#include "crypto/md5.h"
#include "crypto/signature_id.h"
#include "crypto/time_text.h"
#include "crypto/wipe.h"
#include "platform/folders.h"
#include "platform/prompter.h"

namespace kx::crypto {
namespace {

// Turns a key record into an encrypted key file and a readable public text, reads both back, and
// manages the folder they live in. A pass phrase becomes a DES key, which the key file writer and
// reader both take; the public part can be read without it. Saving builds both files under work
// names, reads the key file back through the normal reader, then renames them into place. Listing
// accepts a file by name and magic, and lookup by ID recomputes the ID from the stored public
// part. The calls share no state beyond the files themselves.
constexpr uint8_t kMagic[7] = {0xA7, 0xF7, 0x0D, 0x8B, 0xA2, 0xA9, 0x33};
constexpr size_t kBodyWords = 16 + 16 + 34 + 34 + 32 + 1 + 1;
constexpr size_t kBodySize = kBodyWords * 4;   // 536
// The older form drops two words, so 134 words become 132. Both sizes are multiples of 8 (67 and
// 66 DES blocks), so CBC needs no padding; a new field must keep that true.
constexpr size_t kOlderBodySize = kBodySize - 8;  // 528

// The body's words in file order, as pointers into the key record.
struct BodyField { uint32_t* words; int count; };
// Writer and reader both walk this table, so the order here is the file format. The two words the
// older form lacks must stay last, because both sides handle that form by stopping after the fifth
// field.
void BodyFields(KeyRecord* key, BodyField out[7]) {
    out[0] = {key->p, 16};
    out[1] = {key->q, 16};
    out[2] = {key->c_p, 34};
    out[3] = {key->c_q, 34};
    out[4] = {key->n, 32};
    out[5] = {&key->creation_time, 1};
    out[6] = {&key->reserved, 1};
}

bool ReadExactly(FILE* f, void* buf, size_t n) { return std::fread(buf, 1, n, f) == n; }

// Nanoseconds since the epoch, used to find the newest key. The mask tells whether the file system
// supplied a birth time; if not, the time of the last status change stands in. A failed statx
// gives 0, which sorts as oldest.
int64_t CreationTime(const std::string& path) {
    struct statx sx;
    if (statx(AT_FDCWD, path.c_str(), 0, STATX_BTIME | STATX_CTIME, &sx) != 0) return 0;
    if (sx.stx_mask & STATX_BTIME) return sx.stx_btime.tv_sec * 1000000000LL + sx.stx_btime.tv_nsec;
    return sx.stx_ctime.tv_sec * 1000000000LL + sx.stx_ctime.tv_nsec;
}

}  // namespace

std::string DefaultSigFolder(const std::string& user_data_dir) { return user_data_dir + "sig/"; }

// An empty folder gets no slash, so the result stays relative instead of pointing at the root.
// ListKeys passes a whole file name with an empty extension just to get the slash handling.
std::string SignatureFilePath(const std::string& folder, const std::string& id, const char* ext) {
    std::string path = folder;
    if (!path.empty() && path.back() != '/') path += '/';
    return path + id + ext;
}

void PassPhraseDesKey(std::string_view pass_phrase, uint8_t des_key[8]) {
    SecretBytes<256> buffer;
    std::memcpy(buffer, pass_phrase.data(), std::min<size_t>(pass_phrase.size(), buffer.bytes()));
    SecretBytes<16> digest;
    Md5(buffer, buffer.bytes(), digest);
    std::memcpy(des_key, digest, 8);
}

int WriteKeyFile(const KeyRecord& key, const uint8_t des_key[8], FILE* file, uint8_t form) {
    uint8_t head[12];
    std::memcpy(head, kMagic, 7);
    head[7] = form;
    PutBe32(head + 8, 32);

    // BodyFields hands out writable pointers, so it needs a copy of the const record. That copy
    // holds the private words and is wiped below; there is no return in between that could skip
    // the wipe.
    KeyRecord copy = key;
    BodyField fields[7];
    BodyFields(&copy, fields);
    SecretBytes<kBodySize> body;
    size_t at = 0;
    // Afterwards `at` is the body length, 528 for the older form and 536 for the current one, and
    // it sets both the block count and the number of bytes written.
    for (int f = 0; f < (form == kKeyFileOlder ? 5 : 7); ++f)
        for (int i = 0; i < fields[f].count; ++i, at += 4) PutLe32(body + at, fields[f].words[i]);
    DesKeySchedule schedule;
    DesSetKey(des_key, schedule);
    uint8_t iv[8] = {};
    DesCbcEncrypt(schedule, iv, body, body, at / 8);
    DesWipe(schedule);

    uint8_t tail[128 + 8];
    for (int i = 0; i < 32; ++i) PutBe32(tail + 4 * i, key.n[i]);
    PutBe32(tail + 128, key.t0);
    PutBe32(tail + 132, key.t1);

    // The flush is part of the result because fwrite may only have filled the stdio buffer; a full
    // disk can first show here.
    bool ok = std::fwrite(head, 1, sizeof head, file) == sizeof head &&
              std::fwrite(body, 1, at, file) == at &&
              std::fwrite(tail, 1, sizeof tail, file) == sizeof tail && std::fflush(file) == 0;
    WipeKeyRecord(copy);
    return ok ? kKeyFileOk : kKeyFileShortWrite;
}

// The caller's record is assigned only on success, so after a failure it still holds what it held
// before. Decryption goes into a local record that is wiped on each path that reaches it.
int ReadKeyFile(const uint8_t des_key[8], FILE* file, KeyRecord* key) {
    uint8_t head[12];
    // The magic is read and judged before the word count, so a 9-byte file of another kind is
    // reported as not a key file rather than as a read error.
    if (!ReadExactly(file, head, 8)) return kKeyFileReadError;
    if (std::memcmp(head, kMagic, 7) != 0) return kKeyFileNotKeyFile;
    if (!ReadExactly(file, head + 8, 4)) return kKeyFileReadError;
    size_t body_size = head[7] == kKeyFileOlder ? kOlderBodySize : kBodySize;
    SecretBytes<kBodySize> body;
    if (!ReadExactly(file, body, body_size)) return kKeyFileReadError;
    DesKeySchedule schedule;
    DesSetKey(des_key, schedule);
    uint8_t iv[8] = {};
    DesCbcDecrypt(schedule, iv, body, body, body_size / 8);
    DesWipe(schedule);

    KeyRecord plain;
    BodyField fields[7];
    BodyFields(&plain, fields);
    size_t at = 0;
    // For the older form `at` reaches 528 after the fifth field and the loop stops, so the last
    // two words are not taken from beyond the body.
    for (int f = 0; f < 7 && at < body_size; ++f)
        for (int i = 0; i < fields[f].count; ++i, at += 4) fields[f].words[i] = GetLe32(body + at);

    uint8_t tail[128 + 8];
    int result = kKeyFileOk;
    if (!ReadExactly(file, tail, 128)) {
        result = kKeyFileReadError;
    } else {
        for (int i = 0; i < 32 && result == kKeyFileOk; ++i)
            if (GetBe32(tail + 4 * i) != plain.n[i]) result = kKeyFileWrongPassPhrase;
        // Validity is read after the comparison, so a wrong pass phrase is reported as such even
        // if the file ends right after n.
        if (result == kKeyFileOk && !ReadExactly(file, tail + 128, 8)) result = kKeyFileReadError;
    }
    if (result == kKeyFileOk) {
        plain.t0 = GetBe32(tail + 128);
        plain.t1 = GetBe32(tail + 132);
        *key = plain;
    }
    WipeKeyRecord(plain);
    return result;
}

// A file too short or without the magic is damaged; only a failing read is
// a read error, so that nobody is offered to delete a key the disk could not read.
int ReadPublicKey(FILE* file, uint32_t n[32], uint32_t* t0, uint32_t* t1) {
    auto failed = [file] { return std::ferror(file) ? kKeyFileReadError : kKeyFileNotKeyFile; };
    uint8_t head[12];
    // Rewinding lets the caller pass a file at any position.
    if (std::fseek(file, 0, SEEK_SET) != 0) return kKeyFileReadError;
    if (!ReadExactly(file, head, sizeof head)) return failed();
    if (std::memcmp(head, kMagic, 7) != 0) return kKeyFileNotKeyFile;
    long body = head[7] == kKeyFileOlder ? kOlderBodySize : kBodySize;
    uint8_t tail[136];
    // Skips the encrypted body: the plain part starts at 12 + 536 = 548, or at 540 in the older
    // form. Seeking past the end succeeds, so a truncated file is caught by the read that follows.
    // The outputs are written only after that read.
    if (std::fseek(file, 12 + body, SEEK_SET) != 0) return kKeyFileReadError;
    if (!ReadExactly(file, tail, sizeof tail)) return failed();
    for (int i = 0; i < 32; ++i) n[i] = GetBe32(tail + 4 * i);
    *t0 = GetBe32(tail + 128);
    *t1 = GetBe32(tail + 132);
    return kKeyFileOk;
}

int ReadPublicKeyOfId(const std::string& folder, const std::string& id, uint32_t n[32], uint32_t* t0, uint32_t* t1) {
    File f(std::fopen(SignatureFilePath(folder, id, ".key").c_str(), "rb"));
    if (!f) return kKeyFileCannotOpen;
    if (int r = ReadPublicKey(f.get(), n, t0, t1); r != kKeyFileOk) return r;
    // The ID is derived from n, T0 and T1, so this ties the content to the file name. Case is
    // ignored. On a mismatch the outputs have already been filled, so callers must look at the
    // result first.
    return strcasecmp(SignatureId(n, *t0, *t1).c_str(), id.c_str()) == 0 ? kKeyFileOk : kKeyIdMismatch;
}

// The public check runs first, so a file stored under the wrong ID gives kKeyIdMismatch before the
// DES key is used at all.
int ReadKeyFileOfId(const std::string& folder, const std::string& id, const uint8_t des_key[8], KeyRecord* key) {
    uint32_t n[32], t0, t1;
    int r = ReadPublicKeyOfId(folder, id, n, &t0, &t1);
    if (r != kKeyFileOk) return r;
    File f(std::fopen(SignatureFilePath(folder, id, ".key").c_str(), "rb"));
    if (!f) return kKeyFileCannotOpen;
    return ReadKeyFile(des_key, f.get(), key);
}

// The mode is set on the open descriptor before any data is written, so private content does not
// sit in a file with wider permissions. Null means failure; on success the returned FILE owns the
// descriptor and closes it.
FILE* CreateFileWithMode(const std::string& path, mode_t mode, const char* stdio_mode) {
    int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, mode);
    if (fd < 0) return nullptr;
    if (::fchmod(fd, mode) != 0) {  // an existing file keeps its mode through O_CREAT, a new one loses the umask's bits
        ::close(fd);
        return nullptr;
    }
    FILE* f = ::fdopen(fd, stdio_mode);
    // A failed fdopen does not take over the descriptor, so it has to be closed here.
    if (!f) ::close(fd);
    return f;
}

FILE* CreatePrivateFile(const std::string& path) { return CreateFileWithMode(path, 0600); }

// ReadPublicSignatureText searches for the labels "Signature ID:", "Public key:" and "Validity Raw
// Data:", so their wording is part of the format. The two GMT lines are for people; the raw line
// carries the values that are read back.
std::string PublicSignatureText(const uint32_t n[32], uint32_t t0, uint32_t t1) {
    std::string t = "Signature ID:\r\n" + SignatureId(n, t0, t1) + "\r\n";
    t += "Valid from: " + GmtText(t0) + "\r\n";
    t += "        to: " + GmtText(t1) + "\r\n";
    t += "Public key:\r\n";
    char buf[32];
    for (int i = 0; i < 32; ++i) {
        std::snprintf(buf, sizeof buf, "%08X ", n[i]);
        t += buf;
        // Four words to a line give eight lines for the 32 words.
        if (i % 4 == 3) t += "\r\n";
    }
    std::snprintf(buf, sizeof buf, "%08X %08X", t0, t1);
    t += std::string("Validity Raw Data: ") + buf + "\r\n";
    return t;
}

bool ReadPublicSignatureText(const std::string& text, uint32_t n[32], uint32_t* t0, uint32_t* t1) {
    size_t id_at = text.find("Signature ID:");
    size_t key_at = text.find("Public key:");
    size_t raw_at = text.find("Validity Raw Data:");
    if (id_at == std::string::npos || key_at == std::string::npos || raw_at == std::string::npos) return false;
    std::string id;
    // Starts after the 13 characters of the label and collects 32 non-blank characters, so line
    // breaks and spaces inside the ID do not matter.
    for (size_t i = id_at + 13; i < text.size() && id.size() < 32; ++i)
        if (text[i] != ' ' && text[i] != '\r' && text[i] != '\n' && text[i] != '\t') id += text[i];
    // Reads one hex word at `*at` and moves past it. One to eight digits are accepted; a ninth
    // fails instead of shifting the top digit out. strchr also matches the terminating zero, hence
    // the extra test for a NUL byte in the text.
    auto read_hex = [&text](size_t* at, uint32_t* v) {
        while (*at < text.size() && std::strchr(" \t\r\n", text[*at]) && text[*at] != '\0') ++*at;
        uint32_t value = 0;
        int digits = 0;
        for (; *at < text.size() && std::isxdigit(static_cast<unsigned char>(text[*at])); ++*at, ++digits) {
            if (digits == 8) return false;
            char c = text[*at];
            // Clearing bit 0x20 makes a letter upper case: 'f' (0x66) becomes 'F' (0x46), and 'F'
            // - 'A' + 10 is 15.
            value = value << 4 | static_cast<uint32_t>(std::isdigit(static_cast<unsigned char>(c)) ? c - '0'
                                                       : (c & ~0x20) - 'A' + 10);
        }
        *v = value;
        return digits > 0;
    };
    size_t at = key_at + 11;
    for (int i = 0; i < 32; ++i)
        if (!read_hex(&at, &n[i])) return false;
    at = raw_at + 18;
    if (!read_hex(&at, t0) || !read_hex(&at, t1)) return false;
    // Recomputing the ID catches a damaged word or validity value. Unlike the key file lookup,
    // this comparison is case-sensitive.
    return SignatureId(n, *t0, *t1) == id;
}

bool IsSignatureIdText(std::string_view s) {
    if (s.size() != 32) return false;
    for (size_t i = 0; i < s.size(); ++i) {
        bool dash = i == 4 || i == 9 || i == 15 || i == 16 || i == 21 || i == 26;
        if (dash ? s[i] != '-' : !std::isalnum(static_cast<unsigned char>(s[i]))) return false;
    }
    return true;
}

bool IsKeyFileName(const std::string& path) {
    size_t slash = path.find_last_of('/');
    std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    // 36 characters are the 32 of the ID plus ".key". The name is tested before the file is
    // opened, so unrelated files in the folder cost no read.
    if (path.size() <= 35 || name.size() != 36 || strcasecmp(name.c_str() + 32, ".key") != 0) return false;
    if (!IsSignatureIdText(std::string_view(name).substr(0, 32))) return false;
    File f(std::fopen(path.c_str(), "rb"));
    uint8_t magic[8];
    return f && ReadExactly(f.get(), magic, 8) && std::memcmp(magic, kMagic, 7) == 0;
}

// A folder that cannot be opened gives an empty list, the same as one without keys. `created` runs
// parallel to `ids`, so both must be appended together.
KeyList ListKeys(const std::string& folder, const std::string& def_key_id) {
    KeyList list;
    std::unique_ptr<DIR, int (*)(DIR*)> dir(opendir(folder.c_str()), closedir);
    if (!dir) return list;
    std::vector<int64_t> created;
    while (dirent* e = readdir(dir.get())) {
        std::string name = e->d_name;
        std::string path = SignatureFilePath(folder, name, "");
        if (!IsKeyFileName(path)) continue;
        list.ids.push_back(name.substr(0, 32));
        created.push_back(CreationTime(path));
    }
    if (list.ids.empty()) return list;
    // IDs in the list are 32 characters long, so an empty or shorter setting matches none and the
    // newest key is chosen.
    std::string wanted = def_key_id.substr(0, 32);
    for (size_t i = 0; i < list.ids.size(); ++i)
        if (strcasecmp(list.ids[i].c_str(), wanted.c_str()) == 0) list.default_index = static_cast<int>(i);
    if (list.default_index < 0) {
        list.default_index = 0;
        // The strict comparison keeps the earlier entry on a tie: times 5, 9, 9 select index 1.
        for (size_t i = 1; i < list.ids.size(); ++i)
            if (created[i] > created[list.default_index]) list.default_index = static_cast<int>(i);
    }
    return list;
}

int EnsureFolder(const std::string& path, bool show_errors) {
    switch (platform::MakePrivateFolders(path)) {
        case platform::FolderResult::Existed: return 1;
        case platform::FolderResult::Created: return 2;
        case platform::FolderResult::Failed: break;
    }
    if (show_errors)
        platform::Ask("Folder: " + (path.empty() ? std::string("(NULL)") : path) + "\n" +
                          "does not exist and cannot be created.\n",
                      "ERROR - Cannot Create New Folder.", platform::PromptButtons::Ok, platform::PromptIcon::Error);
    return 0;
}

namespace {

// A work file beside `path`, removed unless kept.
struct BesideFile {
    explicit BesideFile(const std::string& path, unsigned mode) : name(platform::CreateWorkFileBeside(path, mode)) {}
    ~BesideFile() {
        if (!name.empty()) ::unlink(name.c_str());
    }
    std::string name;
};

// Flushed, synced and closed.
bool CloseSynced(File& f) {
    bool ok = std::fflush(f.get()) == 0 && ::fsync(fileno(f.get())) == 0;
    return std::fclose(f.release()) == 0 && ok;
}

}  // namespace

// `*id` is set before any file is written, so it may be filled even when the result is an error.
int SaveKeyFiles(const std::string& folder, const KeyRecord& key, const uint8_t des_key[8], std::string* id) {
    if (EnsureFolder(folder, false) == 0) return kSaveKeyNoFolder;
    *id = SignatureId(key.n, key.t0, key.t1);
    const std::string key_path = SignatureFilePath(folder, *id, ".key");
    const std::string txt_path = SignatureFilePath(folder, *id, ".txt");
    // Both files are written and checked under work names first; only
    // whole ones take their names, the key last, so that a key is never
    // found without its public file, and a failure leaves neither.
    BesideFile key_work(key_path, 0600), txt_work(txt_path, 0644);
    if (key_work.name.empty()) return kSaveKeyCannotOpen;
    {
        File f(CreatePrivateFile(key_work.name));
        if (!f) return kSaveKeyCannotOpen;
        if (WriteKeyFile(key, des_key, f.get()) != 0 || !CloseSynced(f)) return kSaveKeyWriteFailed;
    }
    {
        File f(std::fopen(key_work.name.c_str(), "rb"));
        KeyRecord back;
        int r = f ? ReadKeyFile(des_key, f.get(), &back) : -2;
        // ReadKeyFile has already matched the decrypted n against the plain one; this also matches
        // it against the key in memory.
        bool same = r == 0 && std::memcmp(back.n, key.n, sizeof key.n) == 0;
        WipeKeyRecord(back);
        if (!same) return kSaveKeyReadBack;
    }
    if (txt_work.name.empty()) return kSaveKeyPublicOpen;
    std::string text = PublicSignatureText(key.n, key.t0, key.t1);
    {
        File f(CreateFileWithMode(txt_work.name, 0644));
        if (!f) return kSaveKeyPublicOpen;
        if (std::fwrite(text.data(), 1, text.size(), f.get()) != text.size() || !CloseSynced(f))
            return kSaveKeyPublicWrite;
    }
    if (::rename(txt_work.name.c_str(), txt_path.c_str()) != 0) return kSaveKeyPublicWrite;
    // The public file now has its final name, so from here on a failure must remove it by that
    // name, as the next step does.
    txt_work.name.clear();
    if (::rename(key_work.name.c_str(), key_path.c_str()) != 0) {
        ::unlink(txt_path.c_str());
        return kSaveKeyWriteFailed;
    }
    key_work.name.clear();
    // Syncing the folder makes the two renames themselves last through a power loss. It is best
    // effort: the files are already in place, so a failure here does not change the result.
    if (int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
    return kSaveKeyOk;
}

// The key goes first, so an interruption in between leaves a public file without a key, not a key
// without its public file.
void RemoveKeyFiles(const std::string& folder, const std::string& id) {
    ::unlink(SignatureFilePath(folder, id, ".key").c_str());
    ::unlink(SignatureFilePath(folder, id, ".txt").c_str());
}

bool WriteFileAtomically(const std::string& path, const std::string& data) {
    std::string temp = platform::CreateWorkFileBeside(path);
    int fd = temp.empty() ? -1 : ::open(temp.c_str(), O_WRONLY | O_CLOEXEC);
    if (fd < 0) {
        if (!temp.empty()) ::unlink(temp.c_str());
        return false;
    }
    struct stat st;
    // The rename would replace the old file's permissions with the work file's, so they are
    // carried over: 0100644 & 0777 is 0644. With no old file the work file keeps its own mode.
    if (::stat(path.c_str(), &st) == 0) ::fchmod(fd, st.st_mode & 0777);
    // The data is synced before the rename, so the name does not come to point at content that has
    // not reached the disk. A short write counts as failure and leaves the old file untouched.
    bool ok = ::write(fd, data.data(), data.size()) == static_cast<ssize_t>(data.size()) && ::fsync(fd) == 0;
    ok = ::close(fd) == 0 && ok;
    if (ok && ::rename(temp.c_str(), path.c_str()) == 0) return true;
    ::unlink(temp.c_str());
    return false;
}

}  // namespace kx::crypto
