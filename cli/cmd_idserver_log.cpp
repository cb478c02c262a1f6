// kestrix idserver-log verify: the auditor's check of an ID server's whole
// transparency log, from its first leaf to its latest signed checkpoint.
#include <cstdio>
#include <map>
#include <string>

#include "cli/command.h"
#include "cli/signature_settings.h"
#include "net/base64.h"
#include "net/id_log_fetch.h"
#include "net/id_server.h"

namespace kx::cli {
namespace {

// Replays an ID server's log from its first leaf and accepts the latest signed checkpoint only if
// the replay agrees with it. RunIdServerLog fetches the checkpoint, then pages of leaves, and
// feeds each leaf both to a map of the last event per Signature ID, judged by Follows, and to a
// hash tree. The tree's root must equal the checkpoint's before AcceptCheckpoint compares that
// checkpoint with what was trusted before. The first failed check ends the run through Fail.
const char kHelp[] =
    "usage: kestrix idserver-log verify [--server HOST]\n"
    "\n"
    "Checks the ID server's transparency log as an auditor does: reads every entry of\n"
    "the log from the first, recomputes the root of the server's latest signed\n"
    "checkpoint, checks that checkpoint against the last one this account saw from the\n"
    "server (the log may only grow), and that each Signature ID's history can have\n"
    "happened (published, updated, revoked, erased, in that order). Prints the changes\n"
    "since the checkpoint seen last, then remembers the new one.\n"
    "\n"
    "  --server HOST   the ID server (default: the \"IdServerHost\" setting)\n"
    "\n"
    "The log's key is the \"IdLogKey\" setting, or the key recorded on first use.\n"
    "Exit status: 0 when the log is consistent, 1 when a check failed or the server\n"
    "could not be asked, 2 for usage errors.\n";

int Fail(const std::string& message) {
    std::fprintf(stderr, "kestrix idserver-log: %s\n", message.c_str());
    return kExitCheckFailed;
}

// A history that cannot have happened: anything after an erasure, or a
// publication after a revocation.
bool Follows(net::LogEvent before, net::LogEvent next) {
    // Erasure is final: even a second erasure is refused.
    if (before == net::LogEvent::kErased) return false;
    // After a revocation only an erasure may come, so a repeated revocation is refused as well.
    if (before == net::LogEvent::kRevoked) return next == net::LogEvent::kErased;
    return true;
}

int RunIdServerLog(int argc, char** argv) {
    std::string server = net::ReadIdServerSettings().server;
    bool verify = false;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        // A second "verify" does not match here and ends in the usage error below.
        if (a == "verify" && !verify) {
            verify = true;
        } else if (a == "--server" && i + 1 < argc) {
            server = argv[++i];
        } else {
            std::fputs(kHelp, stderr);
            return kExitUsage;
        }
    }
    if (!verify) {
        std::fputs(kHelp, stderr);
        return kExitUsage;
    }
    const net::LogTrust trust = net::ReadLogTrust(UserDataDir());
    const auto seen = net::LastSeenCheckpoint(trust, server);
    std::string error;
    auto signedCheckpoint = net::FetchLogText(server, "/v1/log/checkpoint", 64 * 1024, &error);
    if (!signedCheckpoint) return Fail(error);
    auto note = tlog::ParseNote(*signedCheckpoint);
    auto checkpoint = note ? tlog::ParseCheckpoint(note->text) : std::nullopt;
    if (!checkpoint) return Fail("the ID server's checkpoint cannot be read");

    tlog::CompactRange tree;
    std::map<std::string, net::LogEvent> last;
    // Leaf indexes start at 0, so the size seen last is the index of the first new leaf: after a
    // checkpoint of 120 entries, printing starts at index 120. With no earlier checkpoint
    // everything is printed.
    const uint64_t changesFrom = seen ? seen->size : 0;
    while (tree.size() < checkpoint->size) {
        const uint64_t start = tree.size();
        // The end is exclusive. If a page held 100 leaves, a log of 250 would be asked for as 0 to
        // 100, 100 to 200 and 200 to 250.
        const uint64_t end = std::min(checkpoint->size, start + net::kLeavesPerPage);
        auto page = net::FetchLogText(
            server, "/v1/log/leaves?start=" + std::to_string(start) + "&end=" + std::to_string(end), 16 << 20, &error);
        if (!page) return Fail(error);
        size_t at = 0;
        for (uint64_t index = start; index < end; ++index) {
            // Each leaf is one Base64 line. A last line without its newline is not decoded, so a
            // page cut short cannot pass off a partial leaf as a whole one.
            const size_t nl = page->find('\n', at);
            auto bytes = nl == std::string::npos ? std::nullopt : Base64Decode(page->substr(at, nl - at));
            const std::string text = bytes ? std::string(bytes->begin(), bytes->end()) : "";
            auto leaf = net::ParseLogLeaf(text);
            if (!leaf) return Fail("entry " + std::to_string(index) + " of the log cannot be read");
            auto before = last.find(leaf->id);
            if (before != last.end() && !Follows(before->second, leaf->event))
                return Fail("entry " + std::to_string(index) + " of the log says " + leaf->id + " was " +
                            net::LogEventName(leaf->event) + " after it was " + net::LogEventName(before->second));
            last[leaf->id] = leaf->event;
            // The hash covers the decoded bytes, not the Base64 line. Appending also moves
            // tree.size() on, which is what brings the outer loop to its end.
            tree.Append(tlog::LeafHash(text));
            if (index >= changesFrom)
                std::printf("%llu %s %s %lld\n", static_cast<unsigned long long>(index), leaf->id.c_str(),
                            net::LogEventName(leaf->event), static_cast<long long>(leaf->time));
            at = nl + 1;
        }
    }
    // The changes above were printed while reading, so they are confirmed only once this
    // comparison and the next check pass.
    if (tree.Root() != checkpoint->root)
        return Fail("the ID server's log entries do not give the root of its signed checkpoint");
    // Comes after the root comparison, so a checkpoint that its own entries contradict never gets
    // this far. It takes the signed text as fetched, not the parsed form.
    net::LogCheck check = net::AcceptCheckpoint(server, *signedCheckpoint, trust, net::HttpLogFetch(server));
    if (!check.ok) return Fail(check.message);
    if (!check.message.empty()) std::fprintf(stderr, "kestrix idserver-log: %s\n", check.message.c_str());
    // The min keeps the unsigned subtraction from wrapping: with 120 entries seen before and a
    // checkpoint of 100, it prints 0 new.
    std::printf("log consistent: %llu entries, %llu new since the last check\n",
                static_cast<unsigned long long>(checkpoint->size),
                static_cast<unsigned long long>(checkpoint->size - std::min(changesFrom, checkpoint->size)));
    return kExitOk;
}

}  // namespace

KX_CLI_COMMAND({"idserver-log", "check the ID server's transparency log (for auditors)", kHelp, &RunIdServerLog});

}  // namespace kx::cli
