// kestrix certify, kestrix add-cert: issuing notary certificates and adding
// them to a signature's certificate list.
#include <unistd.h>

#include <cstdio>
#include <memory>
#include <optional>
#include <string>

#include "cli/command.h"
#include "cli/key_select.h"
#include "cli/signature_settings.h"
#include "cli/signing_args.h"
#include "cli/terminal.h"
#include "crypto/certificate.h"
#include "crypto/keyfile.h"
#include "crypto/signature.h"
#include "crypto/signature_id.h"
#include "crypto/time_text.h"
#include "crypto/trust.h"
#include "crypto/validity_period.h"
#include "crypto/wipe.h"
#include "platform/terminal_prompter.h"
#include "platform/visible_text.h"

namespace kx::cli {
namespace {

// Replaces text with the whole file, read in binary so no line ending changes. A file that cannot
// be opened leaves text untouched; a read error leaves the part read so far and returns false. An
// empty file counts as read, so a caller that needs content must check for it.
bool ReadText(const std::string& path, std::string* text) {
    std::unique_ptr<FILE, int (*)(FILE*)> f(std::fopen(path.c_str(), "rb"), std::fclose);
    if (!f) return false;
    char buf[8192];
    size_t n;
    text->clear();
    while ((n = std::fread(buf, 1, sizeof buf, f.get())) > 0) text->append(buf, n);
    // fread returns 0 both at the end of the file and on an error, so the stream is asked which of
    // the two ended the loop.
    return !std::ferror(f.get());
}

// Settles what it can without the secret key first: options, both input files, and the dates. The
// notary key is unlocked after that, so a mistyped date or path ends the command before a pass
// phrase is needed. It then takes the serial number, signs, and writes the certificate.
int RunCertify(int argc, char** argv) {
    std::string notary_id, subject, statement_file, issuer, from_text, to_text, error;
    SigningArgs args;
    // Handles the options that belong to certify alone. Returning false for an unknown name or a
    // missing value leaves *i where it was; on success *i rests on the value just taken.
    bool parsed = ParseSigningArgs(argc, argv, "certify", &args, [&](const std::string& a, int* i) {
        std::string* value = a == "--notary-key" ? &notary_id : a == "--subject" ? &subject
                           : a == "--statement" ? &statement_file : a == "--issuer" ? &issuer
                           : a == "--from" ? &from_text : a == "--to" ? &to_text : nullptr;
        // With "--from" as the last argument, *i + 1 equals argc, and the lambda returns before it
        // would read past the arguments.
        if (!value || *i + 1 >= argc) return false;
        *value = argv[++*i];
        return true;
    }, &error);
    if (!parsed) return UsageError(error);
    const std::string& public_file = args.file;
    const std::string& out = args.out;
    const SecretSource& secrets = args.secrets;
    // --issuer, --from and --to are left out of this test because each has a default further down.
    if (public_file.empty() || notary_id.empty() || subject.empty() || statement_file.empty() || out.empty())
        return UsageError("usage: kestrix certify PUBLIC-SIGNATURE-FILE --notary-key ID --subject NAME --statement FILE "
                     "[--from DATE --to DATE] -o CERT");

    crypto::CertificateRequest req;
    // Serves twice: first it holds the public signature file, later the finished certificate that
    // is written to out.
    std::string text;
    if (!ReadText(public_file, &text) ||
        !crypto::ReadPublicSignatureText(text, req.certified_n.data(), &req.certified_t0, &req.certified_t1))
        return UsageError(public_file + " is not a public signature file (or its ID does not fit its key)");
    if (!ReadText(statement_file, &req.statement)) return UsageError("cannot read " + statement_file);
    // The certified key's own period is the default, and each date option replaces one end of it.
    // For a key valid from 2020 to 2030, --from 2025-01-01 alone gives a certificate running from
    // 2025 to 2030.
    req.valid_from = req.certified_t0;
    req.valid_to = req.certified_t1;
    crypto::LocalDateTime when;
    // An empty option skips the whole test and keeps the default. Otherwise the text must parse
    // before `when` may be converted, which the order of the && operands guarantees.
    if (!from_text.empty() && !(crypto::ParseLocalDateTime(from_text, &when) && crypto::ToValidityTime(when, &req.valid_from)))
        return UsageError("dates are YYYY-MM-DD [HH:MM[:SS]], local time, years 1970 to 2036");
    if (!to_text.empty() && !(crypto::ParseLocalDateTime(to_text, &when) && crypto::ToValidityTime(when, &req.valid_to)))
        return UsageError("dates are YYYY-MM-DD [HH:MM[:SS]], local time, years 1970 to 2036");
    // Compared after defaults and options are merged, so a lone --from later than the end of the
    // certified key's period is caught too.
    if (req.valid_to < req.valid_from) return UsageError("certify: the certificate's period must end after it starts");

    crypto::KeyRecord notary;
    std::string id;
    // notary holds the secret key from here until WipeKeyRecord. Keep early returns out of that
    // stretch, or wipe the record before leaving. id receives the ID that was unlocked, and the
    // steps below use it instead of the text typed by the user.
    if (!UnlockKey(notary_id, secrets, &notary, &id, &error)) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return kExitUsage;
    }
    // The name comes from --issuer, else from the trust record of the notary key, else from the
    // owner name setting. The result of ReadTrustRecord is not needed, since an empty name is what
    // selects the last choice.
    if (issuer.empty()) {
        crypto::TrustRecord rec;
        crypto::ReadTrustRecord(id, &rec);
        issuer = rec.name.empty() ? OwnerName() : rec.name;
    }
    req.issuer_name = issuer;
    req.subject_name = subject;
    int32_t serial = 0;
    // Taken this late because the setting goes up by one: a command refused by the checks above
    // uses up no number.
    TakeSerialNumber(&serial);
    req.serial = static_cast<uint32_t>(serial);
    req.issue_date = crypto::CurrentTime();
    bool issued = crypto::IssueCertificate(req, notary, &text);
    // Wiped before the result is looked at, so a failed signing clears the key as well.
    crypto::WipeKeyRecord(notary);
    if (!issued) return UsageError("signing the certificate failed");
    std::unique_ptr<FILE, int (*)(FILE*)> f(std::fopen(out.c_str(), "wb"), std::fclose);
    // Buffered data may fail to reach the disk until the file is closed, so the result of fclose
    // counts too. release() gives up ownership first, otherwise the deleter would close the stream
    // a second time; after a short write the deleter does the closing.
    if (!f || std::fwrite(text.data(), 1, text.size(), f.get()) != text.size() || std::fclose(f.release()) != 0)
        return UsageError("cannot write " + out);
    std::printf("Certificate %u for %s issued by %s (%s)\n", req.serial,
                crypto::SignatureId(req.certified_n.data(), req.certified_t0, req.certified_t1).c_str(),
                issuer.c_str(), id.c_str());
    return kExitOk;
}

// Reads and parses the certificate, confirms that the signature it certifies is in the folder,
// prints its details, and then changes the list. The details come before AddCertificateToList so
// that they are on screen when a replacement question is asked.
int RunAddCert(int argc, char** argv) {
    if (argc != 2) return UsageError("usage: kestrix add-cert CERTFILE");
    std::string path = argv[1];
    std::unique_ptr<FILE, int (*)(FILE*)> f(std::fopen(path.c_str(), "rb"), std::fclose);
    if (!f) return UsageError("Error opening certificate file:\n" + path);
    std::string text;
    crypto::Certificate cert;
    // One time value serves both parsing and adding, so the two steps judge the certificate at the
    // same moment.
    uint32_t now = crypto::CurrentTime();
    if (crypto::ReadCertificateText(f.get(), &text) != crypto::kCertTextFound || !crypto::CertificateParsed(crypto::ParseCertificate(text, now, &cert)))
        return UsageError("Error reading certificate file:\n" + path + "\nThe file does not contain a valid certificate.");
    f.reset();

    std::string folder = SigFolder();
    uint32_t n[32], t0, t1;
    // The call is made to learn whether the certified signature's public key file can be opened in
    // this folder; n, t0 and t1 are not used afterwards.
    if (crypto::ReadPublicKeyOfId(folder, cert.certified_id, n, &t0, &t1) == crypto::kKeyFileCannotOpen)
        return UsageError("File: " + path + "\ncontains a certificate notarizing signature:\n" + cert.certified_id +
                     "\nThis signature, however, is not found in your signature folder:\n" + folder +
                     "\nIf you have changed your signature folder, you should move all files:\n" + cert.certified_id +
                     ".*\ninto the above folder before you can add the digital certificate to this signature.");

    crypto::InstallBuiltInTrustRecords();
    // The encounter is recorded for the notary's key, not the certified one, and before the list
    // is touched. It therefore stays recorded when the user keeps the old certificate.
    crypto::RecordSignatureSeen(EncounterFile(), cert.issuer_name, cert.notary_n.data(), cert.notary_t0,
                                cert.notary_t1,
                                {static_cast<int32_t>(cert.serial), cert.issue_date, crypto::kEncounterVerify,
                                 "Digital Certificate for: " + cert.certified_id + " of " + cert.subject_name});
    std::printf("Add Notarization to Signature: ID = %s\nIssuer: %s\nSerial No: %u\nIssued: %s\n%s"
                "Notary: %s (%s -- %s)\nCertificate valid: %s -- %s\n\n",
                cert.certified_id.c_str(), platform::VisibleText(cert.issuer_name).c_str(), cert.serial,
                crypto::GmtText(cert.issue_date).c_str(), platform::VisibleLines(crypto::ExpandStatement(cert)).c_str(),
                cert.notary_id.c_str(), crypto::GmtText(cert.notary_t0, "%b %d, %Y %H:%M:%S").c_str(),
                crypto::GmtText(cert.notary_t1).c_str(), crypto::GmtText(cert.valid_from).c_str(),
                crypto::GmtText(cert.valid_to).c_str());

    // Replacement questions are asked on a terminal; elsewhere they take
    // their default, which keeps the old certificate.
    platform::TerminalPrompter terminal;
    // Filled on a terminal only, and alive until the function returns, so it covers
    // AddCertificateToList. It is declared after `terminal`, which it refers to, and so is
    // destroyed before it.
    std::optional<platform::ScopedPrompter> asking;
    if (IsTerminal(STDIN_FILENO)) asking.emplace(terminal);
    std::string list = crypto::CertificateListPath(folder, cert.certified_id);
    int r = crypto::AddCertificateToList(list, text, now);
    if (r == crypto::kCertAdded) {
        std::printf("The following digital certificate has been successfully added.\n\nIssuer: %s\nSigned with: %s\n"
                    "Serial No: %u   date: %s\nYour Signature Certified:\n%s\n",
                    platform::VisibleText(cert.issuer_name).c_str(), cert.notary_id.c_str(), cert.serial,
                    crypto::GmtText(cert.issue_date).c_str(), cert.certified_id.c_str());
        return kExitOk;
    }
    // Keeping the old certificate is an answer and not an error, so it gets its own exit status
    // and no error message.
    if (r == crypto::kCertKeptOld || r == crypto::kCertAddCancelled) return kExitCheckFailed;
    return UsageError("Error adding digital certificate to file: " + list +
                 "\nThe disk may be full or write protected. It is also possible that the file data may be corrupted. "
                 "In such a case, you should remove this file before adding any new digital certificates. "
                 "(This will remove all old certificates certifying the same signature)");
}

}  // namespace

// The placeholders named for --statement are not replaced by RunCertify, which hands the statement
// over as read. RunAddCert shows them filled in through ExpandStatement.
KX_CLI_COMMAND({"certify", "issue a notary certificate for a public signature file",
                "usage: kestrix certify PUBLIC-SIGNATURE-FILE --notary-key ID --subject NAME --statement FILE\n"
                "                       [--issuer NAME] [--from DATE --to DATE] -o CERT [--passphrase-file FILE]\n"
                "\n"
                "The notary side: signs a certificate text stating that the key in\n"
                "PUBLIC-SIGNATURE-FILE (an ID.txt file) belongs to NAME, with the notary's key\n"
                "ID from the signature folder.\n"
                "\n"
                "  --statement FILE  the statement; it may use <SERIALNUM>, <ISSUEDATE>,\n"
                "                    <SIGNATUREID>, <VALIDFROM> and <VALIDTO>\n"
                "  --issuer NAME     the issuer's name; default the notary key's owner name\n"
                "  --from, --to      the certificate's own validity (local time, YYYY-MM-DD\n"
                "                    [HH:MM[:SS]]); default the certified key's period\n"
                "  -o CERT           the certificate text file to write\n"
                "The serial number is the \"MySerialNum\" setting, which then goes up by one.\n",
                &RunCertify});

// The exit status 1 promised here is the kExitCheckFailed that RunAddCert returns for a kept or
// cancelled replacement; change the two together.
KX_CLI_COMMAND({"add-cert", "add a notary certificate to one of your signatures",
                "usage: kestrix add-cert CERTFILE\n"
                "\n"
                "Checks the certificate in CERTFILE and adds it to the certificate list (.cel)\n"
                "of the signature it certifies, which must be in the signature folder. A\n"
                "certificate from a notary that already certified the signature replaces the\n"
                "old one only when you answer Yes on the terminal; without a terminal the old\n"
                "one is kept (exit status 1).\n",
                &RunAddCert});

}  // namespace kx::cli
