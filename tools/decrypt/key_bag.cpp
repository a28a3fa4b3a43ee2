#include "tools/decrypt/key_bag.h"

#include <string>

#include "tools/decrypt/key_wrap.h"

namespace retrivo::backupcrypto {

namespace {

constexpr size_t kRecordHeaderBytes = 8;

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

}  // namespace

std::optional<KeyBag> ParseKeyBag(ByteView blob) {
  KeyBag bag;
  int uuidCount = 0;
  bool haveSalt = false, haveIter = false;
  size_t pos = 0;
  while (blob.size() - pos >= kRecordHeaderBytes) {
    const std::string_view tag(reinterpret_cast<const char*>(blob.data() + pos), 4);
    const uint32_t length = ReadBe32(blob.subspan(pos + 4, 4));
    pos += kRecordHeaderBytes;
    if (length > blob.size() - pos) return std::nullopt;
    const ByteView value = blob.subspan(pos, length);
    pos += length;
    if (IsNumberTag(tag) && length != 4) return std::nullopt;
    const uint32_t number = length == 4 ? ReadBe32(value) : 0;

    if (tag == "UUID") {
      if (++uuidCount == 1) {
        bag.uuid.assign(value.begin(), value.end());
      } else {
        bag.classKeys.push_back({});
        bag.classKeys.back().uuid.assign(value.begin(), value.end());
      }
      continue;
    }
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
    } else if (tag == "DPIC") {
      bag.passwordKey.doubleIterations = number;
    }
  }
  if (!haveSalt || !haveIter) return std::nullopt;
  return bag;
}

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
    if ((key.wrap & kWrapPasscode) == 0 || key.wrappedKey.empty()) continue;
    any = true;
    std::optional<Bytes> unwrapped = UnwrapKey(passkey, key.wrappedKey);
    if (!unwrapped) {
      out.clear();
      return UnlockResult::kWrongPassword;
    }
    out[key.protectionClass] = std::move(*unwrapped);
  }
  return any ? UnlockResult::kUnlocked : UnlockResult::kNoPasswordKeys;
}

}  // namespace retrivo::backupcrypto
