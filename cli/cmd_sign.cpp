// kestrix sign: the signing step of Save As without its dialogs. The
// signature's certificate list goes into the C block when it loads, else its
// signer information into the U block, else nothing (N).
#include <strings.h>
#include <unistd.h>

#include <atomic>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>

#include "cli/command.h"
#include "cli/crypto_messages.h"
#include "cli/key_select.h"
#include "cli/signature_settings.h"
#include "cli/signing_args.h"
#include "cli/terminal.h"
#include "crypto/certificate.h"
#include "crypto/signature.h"
#include "crypto/signed_file.h"
#include "crypto/signer_info.h"
#include "crypto/trust.h"
#include "crypto/wipe.h"
#include "platform/folders.h"
#include "platform/profile.h"

namespace kx::cli {
namespace {

namespace fs = std::filesystem;

std::atomic<bool> g_abort{false};
void OnInterrupt(int) { g_abort = true; }

enum class Block { kChoose, kCertified, kSignerInfo };

std::string Lower(std::string s) {
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// Text mode preset from "DefTextModeExts"; choosing it for a new extension adds that one.
bool TextModeFor(const std::string& target, bool asked) {
    std::string exts = Lower(platform::ProfileGetString("Settings", "DefTextModeExts", ".txt;.htm;.html;"));
    std::string ext = Lower(fs::path(target).extension().string());
    bool listed = !ext.empty() && exts.find(ext + ";") != std::string::npos;
    if (asked && !listed && !ext.empty() && exts.size() < 500)
        platform::ProfileWriteString("Settings", "DefTextModeExts", exts + ext + ";");
    return asked || listed;
}

int RunSign(int argc, char** argv) {
    std::string wanted, error;
    bool text = false;
    Block block = Block::kChoose;
    SigningArgs args;
    bool parsed = ParseSigningArgs(argc, argv, "sign", &args, [&](const std::string& a, int* i) {
        if (a == "--text") return text = true;
        Block chosen = a == "--certified" ? Block::kCertified : a == "--signer-info" ? Block::kSignerInfo : Block::kChoose;
        if (chosen != Block::kChoose && block == Block::kChoose) {
            block = chosen;
            return true;
        }
        if (a != "--key" || *i + 1 >= argc) return false;
        wanted = argv[++*i];
        return true;
    }, &error);
    if (!parsed) return UsageError(error + " (--certified and --signer-info exclude each other)");
    const std::string& source = args.file;
    std::string target = args.out;
    const SecretSource& secrets = args.secrets;
    if (source.empty()) return UsageError("usage: kestrix sign FILE [-o OUT] [--key ID] [--text] [--certified|--signer-info]");
    if (target.empty()) target = source;
    if (!fs::is_regular_file(source)) return UsageError("cannot open " + source);

    crypto::KeyRecord key;
    std::string id;
    if (!UnlockKey(wanted, secrets, &key, &id, &error)) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return kExitUsage;
    }
    SetDefKeyId(id);
    bool text_mode = TextModeFor(target, text);

    // The certificate or signer-information block.
    std::string folder = SigFolder();
    uint32_t now = crypto::CurrentTime();
    std::vector<crypto::Certificate> certs;
    std::string cert_path, info_path;
    unsigned flags = text_mode ? crypto::kSignTextDigest : 0;
    if (block != Block::kSignerInfo && crypto::LoadCertificateList(folder, id, now, &certs)) {
        cert_path = crypto::CertificateListPath(folder, id);
        flags |= crypto::kSignNotarized;
    } else if (block == Block::kCertified) {
        crypto::WipeKeyRecord(key);
        return UsageError("signature " + id + " has no valid certificate list (" + crypto::CertificateListPath(folder, id) +
                     "); add one with 'kestrix add-cert'");
    } else {
        crypto::SignerInfoFields fields;
        std::string name, other;
        if (crypto::ReadSignerInfoFile(folder, id, &fields)) {
            crypto::ComposeSignerInfo(fields, &name, &other);
        } else if (block == Block::kSignerInfo) {
            crypto::TrustRecord rec;
            crypto::ReadTrustRecord(id, &rec);
            name = rec.name.empty() ? OwnerName() : rec.name;
            if (name.empty()) {
                crypto::WipeKeyRecord(key);
                return UsageError("no signer information for " + id + ": no " + crypto::SignerInfoFilePath(folder, id) +
                             " and no owner name");
            }
        }
        if (!name.empty()) {
            std::string temp;
            if (platform::UniqueTempFileName(platform::TempPath(), "nci", temp) &&
                crypto::WriteSignerInfoBlock(temp, name, other) == 0)
                info_path = temp;
            else if (!temp.empty())
                std::remove(temp.c_str());
        }
    }

    // Sign a copy beside the target and move it into place only when complete;
    // SignFile writes the copy and digests it in one pass.
    std::string work = target + ".kxsignXXXXXX";
    int fd = ::mkstemp(work.data());
    int32_t serial = NextSerialNumber();
    int r = crypto::kSignCannotAppend;  // the work file cannot be made
    if (fd >= 0) {
        ::close(fd);
        ProgressLine line;
        crypto::DigestProgress progress;
        progress.abort = &g_abort;
        progress.report = [&](uint64_t done, uint64_t total) {
            if (done == total || done % (8u << 20) < crypto::kDigestStep)
                line.Show("Signing... " + FormatBytes(done) + " of " + FormatBytes(total));
        };
        InterruptGuard interrupt(OnInterrupt);
        r = crypto::SignFile(key, work, cert_path.empty() ? info_path : cert_path, fs::path(source).filename().string(),
                             now, static_cast<uint32_t>(serial), flags, progress, source);
    }
    crypto::WipeKeyRecord(key);
    if (!info_path.empty()) std::remove(info_path.c_str());
    if (r != 0 || ::rename(work.c_str(), target.c_str()) != 0) {
        if (fd >= 0) std::remove(work.c_str());
        std::fprintf(stderr, "Error saving file: %s.\n%s\n", target.c_str(),
                     SignFileError(r == 0 ? crypto::kSignShortWrite : r, source).c_str());
        return kExitUsage;
    }
    crypto::RecordEncounter(EncounterFile(), id, {serial, now, crypto::kEncounterSign, "File: " + fs::absolute(target).string()}, false);
    SetNextSerialNumber(serial + 1);
    std::printf("%s signed by %s, serial number %d, %s digest, %s\n", target.c_str(), id.c_str(), serial,
                text_mode ? "text" : "binary",
                !cert_path.empty() ? "with notary certificates" : !info_path.empty() ? "with signer information"
                                                                                     : "no certificate");
    return kExitOk;
}

}  // namespace

KX_CLI_COMMAND({"sign", "sign a file with one of your keys",
                "usage: kestrix sign FILE [-o OUT] [--key ID] [--text] [--certified|--signer-info]\n"
                "                    [--passphrase-file FILE]\n"
                "\n"
                "Appends a signature trailer to a copy of FILE written to OUT (default: FILE\n"
                "itself, replaced once the signed copy is complete).\n"
                "\n"
                "  --key ID        the key to sign with; default the default key ('kestrix keys')\n"
                "  --text          sign in text mode (line ends and blanks may change later);\n"
                "                  default for the extensions in the \"DefTextModeExts\" setting\n"
                "  --certified     attach the key's notary certificates (its .cel list)\n"
                "  --signer-info   attach signer information: the key's .nci file, else its owner name\n"
                "Without either, certificates are attached when the key has a valid list, else\n"
                "signer information when it has a .nci file. The serial number is the\n"
                "\"MySerialNum\" setting, which then goes up by one.\n",
                &RunSign});

}  // namespace kx::cli
