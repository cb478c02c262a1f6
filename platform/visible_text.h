// Text that comes from outside (a file, an archive, a certificate, a trust
// record, a server) made safe to show on a terminal or in a window: the
// characters that would move the cursor, change colours or reorder what is
// shown are written as visible escapes instead. Both programs show every
// such text through these two functions.
//
//   C0 controls and DEL              ^@ .. ^_, ^?  (a tab is ^I)
//   C1 controls (U+0080-U+009F)      <U+009B>
//   bidirectional embeddings,
//   overrides and isolates           <U+202E>  (U+202A-U+202E, U+2066-U+2069)
//   a stray byte 0x80-0x9F           <9B>  (not part of UTF-8: C1 on an 8-bit terminal)
#pragma once

#include <string>
#include <string_view>

namespace kx::platform {

// One line: every control escaped, line breaks too.
std::string VisibleText(std::string_view text);

// Several lines: a line feed (alone or after a carriage return) stays a line
// break; everything else as VisibleText.
std::string VisibleLines(std::string_view text);

}  // namespace kx::platform
