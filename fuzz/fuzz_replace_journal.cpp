// Journals beside an archive read by the next run. The input is the
// journal; the archive's identity, the check range's CRC and the seal are
// filled in when its layout allows, so that the reader's later steps are
// reached. Whatever the bytes: no crash, a journal that is not applied
// leaves the archive byte for byte, a grow undone leaves the recorded old
// length, and no other file of the folder is touched.
#include <sys/stat.h>

#include <cstring>

#include "fuzz/fuzz_support.h"
#include "zip/crc32.h"
#include "zip/replace_journal.h"

namespace {

namespace fs = std::filesystem;

const std::string kArchive = std::string("PK\3\4") + std::string(300, 'a') + "PK\1\2" + std::string(80, 'c');
const std::string kTemp = std::string("PK\3\4") + std::string(500, 't');

uint64_t Get64(const std::string& s, size_t at) {
    uint64_t v = 0;
    for (int i = 7; i >= 0; --i) v = v << 8 | static_cast<uint8_t>(s[at + i]);
    return v;
}
void Put64(std::string& s, size_t at, uint64_t v) {
    for (int i = 0; i < 8; ++i) s[at + i] = static_cast<char>(v >> (8 * i));
}
void Put32(std::string& s, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) s[at + i] = static_cast<char>(v >> (8 * i));
}

std::string ReadAll(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// The journal's fields that depend on this run's files, filled in.
void FillIn(std::string& j, const fs::path& archive, const fs::path& temp) {
    if (j.size() < 120) return;
    struct stat a, t;
    stat(archive.c_str(), &a);
    stat(temp.c_str(), &t);
    Put64(j, 16, a.st_dev);
    Put64(j, 24, a.st_ino);
    const uint64_t central = Get64(j, 40), from = Get64(j, 48);
    if (from <= central && central <= kArchive.size())
        Put32(j, 56, kx::zip::Crc32(0, kArchive.data() + from, central - from));
    Put64(j, 64, t.st_dev);
    Put64(j, 72, t.st_ino);
    Put64(j, 80, static_cast<uint64_t>(t.st_size));
    Put64(j, 88, static_cast<uint64_t>(t.st_mtim.tv_sec) * 1000000000 + static_cast<uint64_t>(t.st_mtim.tv_nsec));
    std::string sealed = j.substr(0, j.size() - 8);
    sealed[8] = 'P';
    Put32(j, j.size() - 8, kx::zip::Crc32(0, sealed.data(), sealed.size()));
    std::memcpy(j.data() + j.size() - 4, "END\n", 4);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const fs::path dir = kx::fuzz::PrivateDir() / "journal";
    std::error_code ec;
    fs::remove_all(dir, ec);
    fs::create_directories(dir);
    const fs::path archive = dir / "old.zip", temp = dir / "ziFUZZ", other = dir / "keep.txt";
    kx::fuzz::WriteInput(archive, reinterpret_cast<const uint8_t*>(kArchive.data()), kArchive.size());
    kx::fuzz::WriteInput(temp, reinterpret_cast<const uint8_t*>(kTemp.data()), kTemp.size());
    kx::fuzz::WriteInput(other, reinterpret_cast<const uint8_t*>("keep"), 4);
    std::string journal = kx::fuzz::AsText(data, size);
    FillIn(journal, archive, temp);
    const std::string journal_path = kx::zip::JournalPath(archive.string());
    kx::fuzz::WriteInput(journal_path, reinterpret_cast<const uint8_t*>(journal.data()), journal.size());

    const kx::zip::Recovery r = kx::zip::RecoverArchive(archive.string());
    using Outcome = kx::zip::Recovery::Outcome;
    const std::string now = ReadAll(archive);
    if ((r.outcome == Outcome::kLeft || r.outcome == Outcome::kCleared) && now != kArchive) {
        std::fprintf(stderr, "a journal not applied changed the archive: %s\n", r.message.c_str());
        std::abort();
    }
    if (r.outcome == Outcome::kRestored && now.size() != Get64(journal, 32)) {
        std::fprintf(stderr, "a grow undone to another length than the recorded one\n");
        std::abort();
    }
    if (r.outcome == Outcome::kFinished && now != kTemp) {
        std::fprintf(stderr, "a copy finished with other bytes than the new archive's\n");
        std::abort();
    }
    if (ReadAll(other) != "keep" || !fs::exists(archive)) {
        std::fprintf(stderr, "a journal touched another file of the folder\n");
        std::abort();
    }
    return 0;
}
