// Where the ID server is and who runs it: the settings both front ends read,
// the two addresses built from the server setting, and LookupSignatureId,
// which opens a signer's lookup page in the user's browser.
//
// The server setting is a host with an optional port and scheme
// ("ids.example", "127.0.0.1:8080", "https://ids.example"), so a local
// server or one behind TLS can be used; a bare host means http.
#pragma once
#include <cstdint>
#include <string>

namespace kx::net {

struct IdServerSettings {
    std::string server;          // "IdServerHost"
    std::string operatorEmail;   // "IdServerEmail": where saved ".ent" files are mailed
    std::string operatorPostal;  // "IdServerPostal": several lines, "\n" between them
    std::string notaryEmail;     // "NotaryEmail": the request's "Email Address:" line
};

// The settings as stored now, each with its default when missing.
IdServerSettings ReadIdServerSettings();
void WriteIdServerServer(const std::string& server);

// "scheme://host[:port]" of the server setting, with "http://" when no
// scheme is written and no trailing "/".
std::string IdServerBase(const std::string& server);
std::string SubmissionUrl(const std::string& server);  // base + "/cgi-bin/submitid.cgi"

// base + "/cgi-bin/idsearch.cgi?ID=" + id + "&S=" + the serial as "%X" of its
// 32 bits (-2, no known serial, gives FFFFFFFE). Bytes of the ID other than
// letters, digits and "-" are percent-encoded, so a damaged ID cannot add
// parameters.
std::string LookupUrl(const std::string& server, const std::string& id, int32_t serial);

// Opens the lookup page of `id` on `server` (empty: the setting) in the
// user's browser through the desktop's opener. Without one, says "Cannot
// find your default web browser..." through the current prompter. Returns
// the shell-open result (above 32 is success).
int LookupSignatureId(const std::string& id, int32_t serial, const std::string& server = {});

}  // namespace kx::net
