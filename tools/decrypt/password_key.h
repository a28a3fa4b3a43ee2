// From the backup password to the key that unwraps the class keys.
//
//   newer backups (key bag has DPSL and DPIC):
//     k1      = PBKDF2-HMAC-SHA256(password, DPSL, DPIC rounds, 32 bytes)
//     passkey = PBKDF2-HMAC-SHA1  (k1,       SALT, ITER rounds, 32 bytes)
//   older backups:
//     passkey = PBKDF2-HMAC-SHA1  (password, SALT, ITER rounds, 32 bytes)
//
// The password is its UTF-8 bytes as typed, without a terminator.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "tools/decrypt/bytes.h"

namespace retrivo::backupcrypto {

struct PasswordKeyParams {
  Bytes salt;                     // SALT, for the SHA-1 round
  uint32_t iterations = 0;        // ITER
  Bytes doubleSalt;               // DPSL, empty for older backups
  uint32_t doubleIterations = 0;  // DPIC, 0 for older backups
  bool HasDoubleRound() const { return !doubleSalt.empty() && doubleIterations > 0; }
};

// PBKDF2 with HMAC over `digest` ("SHA1" or "SHA256"); empty on failure.
Bytes Pbkdf2(std::string_view digest, ByteView password, ByteView salt, uint32_t iterations,
             size_t length);

// The 32-byte passkey; empty when a round count is 0 or the derivation fails.
Bytes DerivePasskey(std::string_view password, const PasswordKeyParams& params);

}  // namespace retrivo::backupcrypto
