// The one form of the checks a decoder makes of the data it is given, which
// is untrusted: KX_CHECK(condition, code) returns `code` from the calling
// function unless `condition` holds. A failing check is the rare path.
#pragma once

#define KX_CHECK(condition, code)         \
    do {                                  \
        if (!(condition)) [[unlikely]]    \
            return (code);                \
    } while (0)
