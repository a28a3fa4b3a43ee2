/*
 * Reads, writes and unlocks backup key bags. ParseKeyBag walks the records once, sending each tag
 * to the header or to the class-key record opened by the latest UUID, then checks the password-key
 * fields together; SerializeKeyBag emits that layout from a KeyBag; UnlockClassKeys then unwraps
 * every password-wrapped class key of a parsed bag with a passkey made elsewhere.
 */
#include "tools/decrypt/key_bag.h"

#include <string>

#include "tools/decrypt/key_wrap.h"

namespace retrivo::backupcrypto {

namespace {

constexpr size_t kRecordHeaderBytes = 8;

// DPWT is length-checked here though the parser keeps no value for it.
bool IsNumberTag(std::string_view tag) {
  return tag == "VERS" || tag == "TYPE" || tag == "ITER" || tag == "DPIC" || tag == "DPWT" ||
         tag == "CLAS" || tag == "WRAP" || tag == "KTYP";
}

void AppendRecord(Bytes& out, std::string_view tag, ByteView value) {
  out.insert(out.end(), tag.begin(), tag.end());
  AppendBe32(out, static_cast<uint32_t>(value.size()));
  out.insert(out.end(), value.begin(), value.end());
}

void AppendNumber(Bytes& out, std::string_view tag, uint32_t value) {
  Bytes v;
  AppendBe32(v, value);
  AppendRecord(out, tag, v);
}

// A tag as printable text (a damaged bag may hold any bytes there).
std::string TagText(std::string_view tag) {
  std::string out(tag);
  for (char& c : out) {
    if (c < 0x20 || c > 0x7E) c = '?';
  }
  return out;
}

}  // namespace

std::optional<KeyBag> ParseKeyBag(ByteView blob, std::string* why) {
  const auto damaged = [why](std::string reason) -> std::optional<KeyBag> {
    if (why) *why = std::move(reason);
    return std::nullopt;
  };
  KeyBag bag;
  int uuidCount = 0;
  bool haveSalt = false, haveIter = false, haveDoubleSalt = false, haveDoubleIter = false;
  size_t pos = 0;
  // Stops when fewer than 8 bytes remain, so a shorter trailing fragment is ignored without error.
  while (blob.size() - pos >= kRecordHeaderBytes) {
    const std::string_view tag(reinterpret_cast<const char*>(blob.data() + pos), 4);
    const uint32_t length = ReadBe32(blob.subspan(pos + 4, 4));
    pos += kRecordHeaderBytes;
    // Compared with the remaining size so pos + length never overflows: in a 20-byte blob a first
    // record claiming 16 bytes leaves 12 after its header and is refused.
    if (length > blob.size() - pos) {
      return damaged("record " + TagText(tag) + " runs past the end");
    }
    const ByteView value = blob.subspan(pos, length);
    pos += length;
    if (IsNumberTag(tag) && length != 4) {
      return damaged("number " + TagText(tag) + " is not 4 bytes long");
    }
    const uint32_t number = length == 4 ? ReadBe32(value) : 0;

    // The first UUID belongs to the bag; each later one opens a class-key record filled by the
    // tags up to the next UUID.
    if (tag == "UUID") {
      if (++uuidCount == 1) {
        bag.uuid.assign(value.begin(), value.end());
      } else {
        bag.classKeys.push_back({});
        bag.classKeys.back().uuid.assign(value.begin(), value.end());
      }
      continue;
    }
    // Inside a class record, header tags such as SALT or ITER are ignored.
    if (!bag.classKeys.empty()) {
      ClassKeyRecord& key = bag.classKeys.back();
      if (tag == "CLAS") {
        key.protectionClass = number;
      } else if (tag == "WRAP") {
        key.wrap = number;
      } else if (tag == "KTYP") {
        key.keyType = number;
      } else if (tag == "WPKY") {
        key.wrappedKey.assign(value.begin(), value.end());
      }
      continue;
    }
    if (tag == "VERS") {
      bag.version = number;
    } else if (tag == "TYPE") {
      bag.type = number;
    } else if (tag == "SALT") {
      bag.passwordKey.salt.assign(value.begin(), value.end());
      haveSalt = true;
    } else if (tag == "ITER") {
      bag.passwordKey.iterations = number;
      haveIter = true;
    } else if (tag == "DPSL") {
      bag.passwordKey.doubleSalt.assign(value.begin(), value.end());
      // An empty DPSL counts as absent.
      haveDoubleSalt = !value.empty();
    } else if (tag == "DPIC") {
      bag.passwordKey.doubleIterations = number;
      haveDoubleIter = true;
    }
  }
  // An empty blob skips the loop, so this is checked before the SALT test would report it.
  if (blob.empty()) return damaged("it is missing");
  if (!haveSalt || !haveIter) return damaged("it has no SALT or ITER");
  for (const auto& [tag, rounds] : {std::pair{"ITER", bag.passwordKey.iterations},
                                    std::pair{"DPIC", bag.passwordKey.doubleIterations}}) {
    if (rounds > kMaxKeyBagIterations) {
      return damaged(std::string(tag) + " asks for " + std::to_string(rounds) +
                     " rounds, more than the " + std::to_string(kMaxKeyBagIterations) +
                     " of any real backup");
    }
  }
  if (bag.passwordKey.iterations == 0) return damaged("ITER is 0");
  // DPSL and DPIC must come both or neither, and a present DPIC of 0 is refused like ITER 0.
  if (haveDoubleSalt != haveDoubleIter ||
      (haveDoubleIter && bag.passwordKey.doubleIterations == 0)) {
    return damaged("DPSL and DPIC do not come together");
  }
  return bag;
}

// HMCK is written as 40 zero bytes and the header WRAP as 0; DPWT 1, DPIC and DPSL appear only
// when HasDoubleRound.
Bytes SerializeKeyBag(const KeyBag& bag) {
  Bytes out;
  AppendNumber(out, "VERS", bag.version);
  AppendNumber(out, "TYPE", bag.type);
  AppendRecord(out, "UUID", bag.uuid);
  AppendRecord(out, "HMCK", Bytes(40, 0));
  AppendNumber(out, "WRAP", 0);
  AppendRecord(out, "SALT", bag.passwordKey.salt);
  AppendNumber(out, "ITER", bag.passwordKey.iterations);
  if (bag.passwordKey.HasDoubleRound()) {
    AppendNumber(out, "DPWT", 1);
    AppendNumber(out, "DPIC", bag.passwordKey.doubleIterations);
    AppendRecord(out, "DPSL", bag.passwordKey.doubleSalt);
  }
  for (const ClassKeyRecord& key : bag.classKeys) {
    AppendRecord(out, "UUID", key.uuid);
    AppendNumber(out, "CLAS", key.protectionClass);
    AppendNumber(out, "WRAP", key.wrap);
    AppendNumber(out, "KTYP", key.keyType);
    AppendRecord(out, "WPKY", key.wrappedKey);
  }
  return out;
}

UnlockResult UnlockClassKeys(const KeyBag& bag, ByteView passkey, ClassKeys& out) {
  out.clear();
  bool any = false;
  for (const ClassKeyRecord& key : bag.classKeys) {
    // Keys with only the device bit, or no WPKY, cannot be opened with the password and are
    // skipped.
    if ((key.wrap & kWrapPasscode) == 0 || key.wrappedKey.empty()) continue;
    any = true;
    std::optional<Bytes> unwrapped = UnwrapKey(passkey, key.wrappedKey);
    // One failed unwrap empties out, so a caller never sees a partial set.
    if (!unwrapped) {
      out.clear();
      return UnlockResult::kWrongPassword;
    }
    // Two records with the same class leave the later key.
    out[key.protectionClass] = std::move(*unwrapped);
  }
  return any ? UnlockResult::kUnlocked : UnlockResult::kNoPasswordKeys;
}

}  // namespace retrivo::backupcrypto
