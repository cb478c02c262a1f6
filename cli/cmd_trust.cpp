// kestrix trust, kestrix ids, kestrix encounters: the trust list and the
// encounter records of the signatures met so far.
#include <cstdio>
#include <string>

#include "cli/command.h"
#include "cli/signature_settings.h"
#include "cli/signing_args.h"
#include "crypto/keyfile.h"
#include "crypto/trust.h"
#include "platform/visible_text.h"

namespace kx::cli {
namespace {

// Changes and shows the trust list, and shows the encounter records of a single signature.
// RunTrust and RunEncounters both check the form of the ID first and then look up its trust
// record, so an ID that is not in the list ends with an error before anything is changed or
// printed. RunIds walks the whole list instead. RunTrust is the one that writes, and it changes
// the status alone. Owner names and document texts pass through VisibleText on their way to the
// terminal.
int RunTrust(int argc, char** argv) {
    if (argc != 3) return UsageError("usage: kestrix trust ID trusted|distrusted|unknown");
    std::string word = argv[2];
    // Zero stands for a word that is none of the three, so this works only as long as no status
    // constant is zero. The words are compared exactly, and Trusted with a capital is refused.
    int32_t status = word == "trusted" ? crypto::kTrusted : word == "distrusted" ? crypto::kDistrusted
                   : word == "unknown" ? crypto::kUnknown : 0;
    if (status == 0) return UsageError("trust: the status is trusted, distrusted or unknown");
    if (!crypto::IsSignatureIdText(argv[1])) return UsageError(std::string("trust: ") + argv[1] + " is not a Signature ID");
    crypto::TrustRecord rec;
    // Reads the record for two reasons: to find out whether the ID is in the list, and to have the
    // old status at hand for the message below.
    if (crypto::ReadTrustRecord(argv[1], &rec) == crypto::kNoTrustRecord)
        return UsageError(std::string("trust: no signature ") + argv[1] + " in the trust list");
    // Marking from the trust list keeps the stored name, key and validity.
    if (!crypto::SetTrustStatus(argv[1], status)) {
        // rec was read before the attempt, so it still names the status that remains in force.
        std::fprintf(stderr, "kestrix trust: %s stays %s\n", argv[1], crypto::TrustStatusName(rec.status));
        return kExitUsage;
    }
    std::printf("%s %s\n", argv[1], crypto::TrustStatusName(status));
    return kExitOk;
}

// Prints no heading line, and an empty list prints nothing and still succeeds.
int RunIds(int argc, char** argv) {
    if (argc != 1) return UsageError("ids takes no arguments");
    std::vector<std::string> ids;
    crypto::ListTrustIds(&ids);
    for (const std::string& id : ids) {
        // Declared inside the loop so that each ID starts with a fresh record and no name or
        // status carries over from the one before.
        crypto::TrustRecord rec;
        crypto::ReadTrustRecord(id, &rec);
        // The status column is 10 wide, which just fits DISTRUSTED. The star for an own signature
        // stands directly before the name, without a space.
        std::printf("%s  %-10s  %s%s\n", id.c_str(), crypto::TrustStatusName(rec.status),
                    crypto::IsOwnSignature(id) ? "*" : "", platform::VisibleText(rec.name).c_str());
    }
    return kExitOk;
}

// A signature that is in the trust list but has no encounters is no error: it prints the heading
// and a closing line with zero counts.
int RunEncounters(int argc, char** argv) {
    if (argc != 2) return UsageError("usage: kestrix encounters ID");
    if (!crypto::IsSignatureIdText(argv[1])) return UsageError(std::string("encounters: ") + argv[1] + " is not a Signature ID");
    crypto::TrustRecord rec;
    if (crypto::ReadTrustRecord(argv[1], &rec) == crypto::kNoTrustRecord)
        return UsageError(std::string("encounters: no signature ") + argv[1] + " in the trust list");
    crypto::EncounterSummary summary = crypto::ReadEncounters(EncounterFile(), argv[1]);
    // The widths 10, 19, 7 and 6 are repeated in the row format below, and the two must change
    // together to keep the columns in line.
    std::printf("%-10s  %-19s  %-7s  %6s  %s\n", "serial", "time (GMT)", "action", "count", "document");
    for (const crypto::EncounterRecord& r : summary.rows)
        std::printf("%-10s  %-19s  %-7s  %6d  %s\n", crypto::FormatEncounterSerial(r.serial).c_str(),
                    crypto::FormatEncounterTime(r.time).c_str(), crypto::EncounterActionName(r.action), r.count,
                    platform::VisibleText(r.text).c_str());
    // The two numbers differ because one record can stand for several encounters: a total of 4
    // over two rows prints 4 encounters in 2 records. Each noun gets its singular or plural from
    // its own number.
    std::printf("%lld %s in %zu %s\n", static_cast<long long>(summary.total_count),
                summary.total_count == 1 ? "encounter" : "encounters", summary.rows.size(),
                summary.rows.size() == 1 ? "record" : "records");
    return kExitOk;
}

}  // namespace

KX_CLI_COMMAND({"trust", "mark a signature trusted, distrusted or unknown",
                "usage: kestrix trust ID trusted|distrusted|unknown\n"
                "\n"
                "Sets the trust status of a signature in the trust list; its stored owner\n"
                "name and key stay as they are.\n",
                &RunTrust});

// The summary explains the star because the list itself does not.
KX_CLI_COMMAND({"ids", "list the trust list: Signature IDs, status and owner (* your own)",
                "usage: kestrix ids\n"
                "\n"
                "Lists every signature in the trust list with its status (TRUSTED,\n"
                "DISTRUSTED or UNKNOWN) and owner name; * marks your own signatures.\n",
                &RunIds});

// The longest action names given here, Encrypt and Decrypt, set the width of 7 for that column in
// RunEncounters.
KX_CLI_COMMAND({"encounters", "show where and when a signature was met",
                "usage: kestrix encounters ID\n"
                "\n"
                "Lists the encounter records of a signature: serial number, signing time,\n"
                "action (Verify, Sign, Encrypt, Decrypt), how often, and the document.\n",
                &RunEncounters});

}  // namespace kx::cli
