// libFuzzer target: arbitrary bytes as the key bag of an encrypted backup
// ("BackupKeyBag" of Manifest.plist). A bag that parses is unlocked with a
// fixed password key (no key derivation: its iteration counts would make a
// run take minutes), and written back and read again: the class keys, the
// salt and the iteration count must survive.
#include <cstdint>
#include <cstdlib>

#include "tools/decrypt/key_bag.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace retrivo::backupcrypto;
  const std::optional<KeyBag> bag = ParseKeyBag(ByteView(data, size));
  if (!bag) return 0;
  const Bytes passkey(32, 0x5A);
  ClassKeys keys;
  (void)UnlockClassKeys(*bag, passkey, keys);

  const std::optional<KeyBag> again = ParseKeyBag(SerializeKeyBag(*bag));
  if (!again || again->passwordKey.salt != bag->passwordKey.salt ||
      again->passwordKey.iterations != bag->passwordKey.iterations ||
      again->classKeys.size() != bag->classKeys.size()) {
    std::abort();
  }
  for (size_t i = 0; i < bag->classKeys.size(); ++i) {
    const ClassKeyRecord& a = bag->classKeys[i];
    const ClassKeyRecord& b = again->classKeys[i];
    if (a.uuid != b.uuid || a.protectionClass != b.protectionClass || a.wrap != b.wrap ||
        a.keyType != b.keyType || a.wrappedKey != b.wrappedKey) {
      std::abort();
    }
  }
  return 0;
}
