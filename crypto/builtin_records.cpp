// The two signatures every installation trusts from the start: the maker's
// and its notary service's. Only their public parts are here; the key pairs
// were made once with this program's own generator and the private halves
// are kept by whoever runs the notary service, never in the sources.
#include "crypto/trust.h"

namespace kx::crypto {

const BuiltInRecord kBuiltInRecords[2] = {
    {"09N3-Q890-CJP2B--U6TH-N0FL-M3R3C", "Ostrevin Corporation",
     {0x5D28E5B5, 0x7C2AD8ED, 0x610FEE76, 0xA85491F1, 0x967E9722, 0xD56F79CB,
      0xE48D7ABA, 0xF8106DDC, 0xE227234A, 0x225AE21F, 0xAF797FC8, 0x4BE631F8,
      0x1B2EA4EF, 0x383F5B64, 0xB777C0E1, 0xF2008F50, 0x75666EED, 0x554059CD,
      0x943D534D, 0xA18B04F6, 0x2388578D, 0x5C34258A, 0x4FE5EE8F, 0x1D165864,
      0xBC7F62FE, 0x1ABFB90A, 0x151EFC09, 0x4E6FBCFA, 0xF2A825CB, 0x564C1FC1,
      0x629EF72F, 0xE3D46962},
     0x34AADC80, 0x7E06E3FF},
    {"XCGP-7SEM-UY5XD--RK52-KT2A-1H5A7", "Ostrevin Signature Notarization Service",
     {0xC3BADEBD, 0xF3EBB3A6, 0xF2F630FF, 0x11CB02CB, 0xA7266B36, 0xBCF42099,
      0x2EAB0128, 0xDAFF2005, 0xA3A9B6E3, 0x66AE68AE, 0xC7B606BC, 0x70777858,
      0x86B4D49B, 0xE6BE77D0, 0x9AEE74D9, 0xDA53C9F7, 0xBFAE0683, 0xF9E5DB0D,
      0x93B15F78, 0xEECA3D6D, 0xAA418A82, 0xF13E8142, 0xDC640313, 0x20740565,
      0xBB58F428, 0xC7CBEF49, 0xBB943085, 0xAFC6F83F, 0xDE607202, 0xCA2DD20B,
      0x781553BF, 0xBA3EF6DD},
     0x34AADC80, 0x7E06E3FF},
};

}  // namespace kx::crypto
