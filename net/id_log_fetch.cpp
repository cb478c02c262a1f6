/*
 * Supplies the log checks of net/id_log.h with the user's settings and with data fetched from the
 * ID server. CheckStatusAnswer checks the proof that came with an answer, using HttpLogFetch's
 * callbacks for whatever else the check needs. FetchLookupProof asks for a proof and parses it but
 * does not verify it. Both kinds of request go through FetchLogText, which downloads to a
 * temporary file and returns its text or an error sentence.
 */
#include "net/id_log_fetch.h"

#include <cstdio>
#include <fstream>
#include <sstream>

#include "crypto/signature_settings.h"
#include "net/http_client.h"
#include "net/id_server.h"
#include "platform/folders.h"
#include "platform/profile.h"

namespace kx::net {

namespace {
constexpr const char* kSection = "Settings";
// Ample for a proof's hashes: 64 of them, at 44 Base64 characters and a comma each, take 2880
// bytes.
constexpr size_t kSmallAnswer = 64 * 1024;
}  // namespace

LogTrust ReadLogTrust(const std::string& userDataDir) {
    LogTrust t;
    t.stateFolder = platform::WithSlash(userDataDir) + "idlog/";
    t.pinnedKey = platform::ProfileGetString(kSection, "IdLogKey", "");
    std::stringstream witnesses(platform::ProfileGetString(kSection, "IdLogWitnesses", ""));
    // Keys are separated by white space of any length, and an empty setting gives no witnesses.
    for (std::string w; witnesses >> w;) t.witnesses.push_back(w);
    t.witnessesRequired = platform::ProfileGetInt(kSection, "IdLogWitnessQuorum", 0);
    return t;
}

// `error` must not be null: each failure writes its sentence there. Any status outside 200 to 299
// is a failure, even when a body arrived.
std::optional<std::string> FetchLogText(const std::string& server, const std::string& pathAndQuery, size_t maxBytes,
                                        std::string* error) {
    std::string temp;
    if (!platform::UniqueTempFileName(platform::TempPath(), "idl", temp)) {
        *error = "cannot make a temporary file";
        return std::nullopt;
    }
    HttpReport report;
    const std::string url = IdServerBase(server) + pathAndQuery;
    const int result = HttpGetToFile(url, 80, temp, {}, &report);
    std::string body;
    {
        std::ifstream in(temp, std::ios::binary);
        body.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    // Removed before the result is looked at, so that the failure returns below leave no file
    // behind.
    std::remove(temp.c_str());
    if (result < 200 || result > 299) {
        *error = result == kHttpCertificateRefused ? "the ID server's certificate was refused: " + report.failure
                 : result < 0 ? "cannot reach the ID server at " + IdServerBase(server)
                              : "the ID server answered " + url + " with status " + std::to_string(result);
        return std::nullopt;
    }
    if (body.size() > maxBytes) {
        *error = "the ID server's answer to " + pathAndQuery + " is larger than " + std::to_string(maxBytes) + " bytes";
        return std::nullopt;
    }
    return body;
}

LogFetch HttpLogFetch(const std::string& server) {
    LogFetch f;
    // Both callbacks hold their own copy of `server`, so the LogFetch may outlive the argument.
    // The key's line end is trimmed because the key is later stored as a one-line field.
    f.key = [server]() -> std::optional<std::string> {
        // The fetch error is dropped here; AcceptCheckpoint gives its own message when no key
        // comes back.
        std::string error;
        auto text = FetchLogText(server, "/v1/log/key", 1024, &error);
        if (!text) return std::nullopt;
        while (!text->empty() && (text->back() == '\n' || text->back() == '\r')) text->pop_back();
        return text;
    };
    f.consistency = [server](uint64_t from, uint64_t to) -> std::optional<std::vector<tlog::Hash>> {
        std::string error;
        auto text = FetchLogText(server, "/v1/log/consistency?old=" + std::to_string(from) + "&new=" + std::to_string(to),
                                 kSmallAnswer, &error);
        if (!text) return std::nullopt;
        return tlog::ParseHashes(*text);
    };
    return f;
}

std::optional<LookupProofAnswer> FetchLookupProof(const std::string& server, const std::string& id,
                                                  std::string* error) {
    std::string query;
    for (unsigned char c : id) {
        // Letters, digits and hyphens need no escaping in a query, and refusing the rest keeps an
        // id from adding a parameter with "&".
        if (!std::isalnum(c) && c != '-') {
            *error = "'" + id + "' is not a Signature ID";
            return std::nullopt;
        }
        query += char(c);
    }
    auto text = FetchLogText(server, "/v1/log/proof?id=" + query, kSmallAnswer, error);
    if (!text) return std::nullopt;
    LookupProofAnswer answer;
    const size_t nl = text->find('\n');
    // Without a line end `nl` is npos and the whole text is the first line.
    const std::string first = text->substr(0, nl);
    if (first.rfind("status ", 0) != 0) {
        *error = "the ID server's log answer has no status";
        return std::nullopt;
    }
    // "status " is 7 characters long: "status published" gives "published", and the proof is read
    // from the next line on.
    answer.status = first.substr(7);
    // Other statuses are returned without a proof, so the caller must expect `proof` to be empty.
    if (answer.status == "published" || answer.status == "revoked") {
        answer.proof = ParseLogProof(nl == std::string::npos ? "" : text->substr(nl + 1));
        if (!answer.proof) {
            *error = "the ID server's log answer for " + id + " carries no readable proof";
            return std::nullopt;
        }
    }
    return answer;
}

bool CheckStatusAnswer(const std::string& server, const std::string& id, const std::string& word,
                       const std::string& rest, std::string* error, std::string* notice) {
    if (word != "published" && word != "revoked") return true;  // nothing in the log to show
    const LogTrust trust = ReadLogTrust(crypto::ReadSignatureSettings().user_data_dir);
    auto proof = ParseLogProof(rest);
    if (!proof) {
        // An answer without a proof passes only while no key is set and no checkpoint has been
        // accepted from this server. After that a missing proof is an error, so a server cannot
        // stop showing its log unnoticed.
        if (trust.pinnedKey.empty() && !LastSeenCheckpoint(trust, server)) return true;
        *error = "the ID server's answer for " + id + " carries no proof from its transparency log";
        return false;
    }
    LogCheck check = CheckLookupProof(server, id, word, *proof, trust, HttpLogFetch(server));
    if (!check.ok) {
        *error = check.message + "; its answer is not believed";
        return false;
    }
    // Carries the first-use message, or empty text when nothing new was trusted. Unlike `error`,
    // `notice` may be null.
    if (notice) *notice = check.message;
    return true;
}

}  // namespace kx::net
