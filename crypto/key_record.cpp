/*
 * Hands a key record's memory to SecureWipe in one piece, which covers everything because the
 * record holds its numbers inline, without pointers.
 */
#include "crypto/key_record.h"

#include "crypto/wipe.h"

namespace kx::crypto {

void WipeKeyRecord(KeyRecord& key) { SecureWipe(&key, sizeof key); }

}  // namespace kx::crypto
