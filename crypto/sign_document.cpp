#include "crypto/sign_document.h"

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <vector>

#include "crypto/certificate.h"
#include "crypto/signature.h"
#include "crypto/signer_info.h"
#include "crypto/trust.h"
#include "platform/folders.h"

namespace kx::crypto {
namespace {

namespace fs = std::filesystem;

// A temporary file that is removed when it goes out of scope unless kept.
struct TempFile {
    std::string path;
    ~TempFile() {
        if (!path.empty()) std::remove(path.c_str());
    }
};

// The block to attach: its path in *path (empty for none), the SignFile flag
// and kind in *flags and *kind; 0 or kSignNoCertificates / kSignNoSignerInfo.
int ChooseBlock(const SignRequest& r, const SignatureSettings& s, uint32_t now, TempFile* info_file, std::string* path,
                unsigned* flags, char* kind) {
    std::vector<Certificate> certs;
    if (r.block != SignBlock::kSignerInfo && LoadCertificateList(s.sig_folder, r.key_id, now, &certs)) {
        *path = CertificateListPath(s.sig_folder, r.key_id);
        *flags |= kSignNotarized;
        *kind = 'C';
        return 0;
    }
    if (r.block == SignBlock::kCertified) return kSignNoCertificates;
    SignerInfoFields fields;
    std::string name, other;
    if (ReadSignerInfoFile(s.sig_folder, r.key_id, &fields)) {
        ComposeSignerInfo(fields, &name, &other);
    } else if (r.block == SignBlock::kSignerInfo) {
        TrustRecord rec;
        ReadTrustRecord(r.key_id, &rec);
        name = rec.name.empty() ? s.owner_name : rec.name;
        if (name.empty()) return kSignNoSignerInfo;
    }
    if (name.empty()) return 0;
    // A block that cannot be written is left out, as the signature stays good without it.
    if (platform::UniqueTempFileName(r.temp_folder.empty() ? platform::TempPath() : r.temp_folder, "nci",
                                     info_file->path) &&
        WriteSignerInfoBlock(info_file->path, name, other) == 0) {
        *path = info_file->path;
        *kind = 'U';
    }
    return 0;
}

}  // namespace

int SignDocument(const SignRequest& r, SignatureSettings& s, SignOutcome* outcome) {
    s.def_key_id = r.key_id;
    if (r.text_mode) RememberTextModeExt(&s.text_mode_exts, r.target);
    const uint32_t now = r.now ? r.now : CurrentTime();

    TempFile info_file;
    std::string block;
    unsigned flags = r.text_mode ? kSignTextDigest : 0;
    char kind = 'N';
    if (int rc = ChooseBlock(r, s, now, &info_file, &block, &flags, &kind); rc != 0) return rc;

    // The copy is made and signed beside the target, so it can replace the
    // target (even when that is the source) by a rename.
    TempFile work{platform::CreateWorkFileBeside(r.target)};
    if (work.path.empty()) return kSignCannotReplace;
    // Taken before signing, and given back when the signing fails.
    int32_t serial = 0;
    TakeSerialNumber(&serial);
    const std::string name = r.original_name.empty() ? fs::path(r.source).filename().string() : r.original_name;
    int rc = SignFile(*r.key, work.path, block, name, now, static_cast<uint32_t>(serial), flags, r.progress, r.source,
                      r.stamp);
    if (rc == 0 && ::rename(work.path.c_str(), r.target.c_str()) != 0) rc = kSignCannotReplace;
    if (rc != 0) {
        ReturnSerialNumber(serial);
        return rc;
    }
    work.path.clear();

    std::error_code ec;
    fs::path shown = fs::absolute(r.target, ec);
    RecordEncounter(s.encounter_file, r.key_id,
                    {serial, now, kEncounterSign, "File: " + (ec ? r.target : shown.string())}, false);
    if (outcome) *outcome = {serial, now, kind};
    return 0;
}

}  // namespace kx::crypto
