// The backup key bag ("BackupKeyBag" of Manifest.plist).
//
// A flat run of tag-length-value records, integers big-endian:
//
//   +------+--------+-----------------+
//   | tag  | length | value           |   tag: four ASCII letters
//   | 4    | 4 (BE) | length bytes    |   a 4-byte value of a number tag is BE32
//   +------+--------+-----------------+
//
// Everything before the second "UUID" is the header (VERS, TYPE, UUID, HMCK,
// WRAP, SALT, ITER, and since iOS 10.2 DPWT, DPIC, DPSL). Each "UUID" from the
// second on opens one class-key record: CLAS (protection class), WRAP (bit 2:
// wrapped with the password key; bit 1: with the device key, which never
// leaves the phone), KTYP, WPKY (the RFC 3394 wrapped class key, 40 bytes).
// Unknown tags are skipped.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tools/decrypt/bytes.h"
#include "tools/decrypt/password_key.h"

namespace retrivo::backupcrypto {

inline constexpr uint32_t kWrapDevice = 1;
inline constexpr uint32_t kWrapPasscode = 2;

struct ClassKeyRecord {
  Bytes uuid;
  uint32_t protectionClass = 0;  // CLAS
  uint32_t wrap = 0;             // WRAP
  uint32_t keyType = 0;          // KTYP: 0 AES, 1 Curve25519
  Bytes wrappedKey;              // WPKY
};

struct KeyBag {
  uint32_t version = 0;  // VERS
  uint32_t type = 0;     // TYPE (1 = backup)
  Bytes uuid;
  PasswordKeyParams passwordKey;  // SALT, ITER, DPSL, DPIC
  std::vector<ClassKeyRecord> classKeys;
};

// Unwrapped class keys by protection class.
using ClassKeys = std::map<uint32_t, Bytes>;

// Most rounds a key bag may ask for in either password stage. The phone uses
// 10 000 000 (DPIC) and 10 000 (ITER); a larger count can only come from a
// damaged or hostile key bag and would keep the tool busy for hours.
inline constexpr uint32_t kMaxKeyBagIterations = 10'000'000;

// Parses a key bag; nothing when a record runs past the end, a number tag
// is not 4 bytes long, SALT/ITER are missing, or an iteration count is 0 or
// above kMaxKeyBagIterations. `why`, when given, says which.
std::optional<KeyBag> ParseKeyBag(ByteView blob, std::string* why = nullptr);

// Writes `bag` back in the layout above (header, then one record per class).
Bytes SerializeKeyBag(const KeyBag& bag);

enum class UnlockResult { kUnlocked, kWrongPassword, kNoPasswordKeys };

// Unwraps every class key wrapped with the password key `passkey`. A failed
// integrity check on any of them means the password is wrong.
UnlockResult UnlockClassKeys(const KeyBag& bag, ByteView passkey, ClassKeys& out);

}  // namespace retrivo::backupcrypto
