// The lookup page: one signer's published identity, validity and status as
// HTML, every stored text escaped.
#pragma once
#include <string>

#include "idserver/id_store.h"

namespace kx::idserver {

std::string HtmlEscape(const std::string& text);
// A pending entry is shown as unknown: nothing of it is confirmed yet. Of
// the identity only an e-mail address that answered its own mail is shown
// as verified; the rest is labelled as the key holder stated it.
std::string LookupPage(const PublicEntry& entry);

}  // namespace kx::idserver
