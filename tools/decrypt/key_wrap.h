// AES key wrap (RFC 3394) with a 256-bit key-encryption key.
//
//   wrapped = A || R[1] || ... || R[n]      (8 + 8n bytes, n >= 2)
//
// Unwrapping runs j = 5..0, i = n..1:
//   B = AES-Decrypt(KEK, (A xor (n*j + i)) || R[i]);  A = MSB64(B);  R[i] = LSB64(B)
// and the key is good only when A ends as the default value A6A6A6A6A6A6A6A6:
// with a wrong key-encryption key this check fails, which is how a wrong
// backup password shows.
#pragma once

#include <optional>

#include "tools/decrypt/bytes.h"

namespace retrivo::backupcrypto {

inline constexpr size_t kAesKeyBytes = 32;

// Wraps `key` (a multiple of 8 bytes, at least 16) with the 32-byte `kek`;
// empty on bad sizes.
Bytes WrapKey(ByteView kek, ByteView key);

// Unwraps; nothing when the sizes are wrong or the integrity check fails.
std::optional<Bytes> UnwrapKey(ByteView kek, ByteView wrapped);

}  // namespace retrivo::backupcrypto
