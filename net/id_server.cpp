/*
 * Reads the server settings from the stored profile and turns the server setting into the
 * addresses for submission and lookup. Both address builders go through IdServerBase, so scheme
 * and slash handling happen in one place. LookupSignatureId builds the lookup address and hands it
 * to the desktop's opener. Settings are read afresh on each call and nothing is cached here, so a
 * newly written host applies to the next call.
 */
#include "net/id_server.h"

#include <cstdio>

#include "platform/profile.h"
#include "platform/prompter.h"
#include "platform/shell_open.h"

namespace kx::net {
namespace {

constexpr char kSection[] = "Settings";

constexpr char kDefaultServer[] = "ids.ostrevin.example";
constexpr char kDefaultOperatorEmail[] = "ids@ostrevin.example";
constexpr char kDefaultOperatorPostal[] = "Ostrevin Corporation\nSignature ID Server\nP.O. Box 1024\nOstrevin";
constexpr char kDefaultNotaryEmail[] = "notary@ostrevin.example";

bool IsUrlSafe(unsigned char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-';
}

}  // namespace

IdServerSettings ReadIdServerSettings() {
    IdServerSettings s;
    s.server = platform::ProfileGetString(kSection, "IdServerHost", kDefaultServer);
    s.operatorEmail = platform::ProfileGetString(kSection, "IdServerEmail", kDefaultOperatorEmail);
    s.operatorPostal = platform::ProfileGetString(kSection, "IdServerPostal", kDefaultOperatorPostal);
    s.notaryEmail = platform::ProfileGetString(kSection, "NotaryEmail", kDefaultNotaryEmail);
    return s;
}

void WriteIdServerServer(const std::string& server) { platform::ProfileWriteString(kSection, "IdServerHost", server); }

std::string IdServerBase(const std::string& server) {
    std::string base = server.find("://") == std::string::npos ? "http://" + server : server;
    while (!base.empty() && base.back() == '/') base.pop_back();
    return base;
}

std::string SubmissionUrl(const std::string& server) { return IdServerBase(server) + "/cgi-bin/submitid.cgi"; }

std::string LookupUrl(const std::string& server, const std::string& id, int32_t serial) {
    std::string url = IdServerBase(server) + "/cgi-bin/idsearch.cgi?ID=";
    // The byte must be unsigned: 0xE9 as a negative char would widen to FFFFFFE9 and be cut short
    // in the buffer. As written it gives "%E9", and a blank gives "%20"; three characters and the
    // terminator fill hex exactly.
    for (unsigned char c : id) {
        if (IsUrlSafe(c)) {
            url += static_cast<char>(c);
        } else {
            char hex[4];
            std::snprintf(hex, sizeof hex, "%%%02X", c);
            url += hex;
        }
    }
    char s[16];
    std::snprintf(s, sizeof s, "%X", static_cast<uint32_t>(serial));
    return url + "&S=" + s;
}

int LookupSignatureId(const std::string& id, int32_t serial, const std::string& server) {
    int r = platform::ShellOpen("open", LookupUrl(server.empty() ? ReadIdServerSettings().server : server, id, serial));
    // Only a missing browser gets a message here; other failures reach the caller through the
    // returned result alone.
    if (r == platform::kShellNoAssociation) {
        platform::Ask("Cannot find your default web browser. You must have a browser, such Netscape Navigator or "
                      "Microsoft Internet Explorer, installed to connect to the Signature ID Server.",
                      "Cannot find default web browser", platform::PromptButtons::Ok, platform::PromptIcon::Warning);
    }
    return r;
}

}  // namespace kx::net
