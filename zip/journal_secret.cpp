/*
 * Computes an HMAC-SHA256 over a string, keyed with a 32-byte random secret kept in a file in the
 * user's data folder. JournalMac makes the secret if its path does not exist, then reads it back
 * from that path even when this run has just made it, so runs racing to create it end up with the
 * same key. Failures return false with the reason in `why`.
 */
#include "zip/journal_secret.h"

#include <fcntl.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/file_lock.h"
#include "platform/folders.h"

namespace kx::zip {

namespace {

constexpr size_t kSecretSize = 32;

bool ReadSecret(const std::string& path, uint8_t secret[kSecretSize], std::string& why) {
    int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        why = std::strerror(errno);
        return false;
    }
    struct stat st;
    // Tested on the open descriptor, so the file checked is the file read. Mode 0600 passes; 0640
    // leaves 040 under the mask and is refused.
    bool ok = fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == geteuid() && (st.st_mode & 077) == 0 &&
              st.st_size == static_cast<off_t>(kSecretSize) &&
              pread(fd, secret, kSecretSize, 0) == static_cast<ssize_t>(kSecretSize);
    close(fd);
    if (!ok) why = path + " is not a journal secret of this user";
    return ok;
}

// Made whole under another name, then linked into place: two runs making
// it at once agree on the one that got the name.
bool MakeSecret(const std::string& path, std::string& why) {
    // Keeps the trailing slash: "/a/b/journal-secret" gives "/a/b/".
    const std::string folder = path.substr(0, path.rfind('/') + 1);
    if (platform::MakePrivateFolders(folder) == platform::FolderResult::Failed) {
        why = "cannot make " + folder;
        return false;
    }
    uint8_t secret[kSecretSize];
    if (getrandom(secret, sizeof secret, 0) != static_cast<ssize_t>(sizeof secret)) {
        why = std::strerror(errno);
        return false;
    }
    std::string temp;
    int fd = platform::CreateOwnedFile(folder, ".journal-secret", 0600, temp);
    if (fd < 0) {
        why = std::strerror(errno);
        return false;
    }
    // Synced before the link below, so the final name is not given to contents still unwritten.
    bool ok = fchmod(fd, 0600) == 0 && write(fd, secret, sizeof secret) == static_cast<ssize_t>(sizeof secret) &&
              fsync(fd) == 0;
    std::memset(secret, 0, sizeof secret);
    if (!ok) why = std::strerror(errno);
    close(fd);
    // A name already there is another run's secret, made just now.
    if (ok && link(temp.c_str(), path.c_str()) != 0 && errno != EEXIST) {
        why = std::strerror(errno);
        ok = false;
    }
    // Drops only the temporary name; a secret linked into place keeps its other one.
    unlink(temp.c_str());
    return ok;
}

}  // namespace

std::string JournalSecretPath() { return platform::UserDataBaseFolder() + "journal-secret"; }

bool JournalMac(const std::string& data, uint8_t mac[kJournalMacSize], std::string& why) {
    const std::string path = JournalSecretPath();
    uint8_t secret[kSecretSize];
    struct stat st;
    // Only a missing file leads to a new secret. A dangling symlink counts as present here, and
    // O_NOFOLLOW in ReadSecret then refuses it.
    if (lstat(path.c_str(), &st) != 0 && errno == ENOENT && !MakeSecret(path, why)) return false;
    if (!ReadSecret(path, secret, why)) return false;
    unsigned length = 0;
    const bool ok = HMAC(EVP_sha256(), secret, sizeof secret, reinterpret_cast<const unsigned char*>(data.data()),
                         data.size(), mac, &length) != nullptr &&
                    length == kJournalMacSize;
    std::memset(secret, 0, sizeof secret);
    if (!ok) why = "the journal's MAC cannot be computed";
    return ok;
}

}  // namespace kx::zip
