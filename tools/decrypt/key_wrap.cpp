/*
 * Implements RFC 3394 key wrap and unwrap over AES-256. AesBlock keys one ECB context per call,
 * and each step passes the 64-bit integrity register A with one 8-byte block R[i] through AES,
 * mixing the step counter n*j + i into A; WrapKey and UnwrapKey run these steps in opposite order.
 */
#include "tools/decrypt/key_wrap.h"

#include <openssl/evp.h>

#include <array>
#include <cstring>
#include <memory>

namespace retrivo::backupcrypto {

namespace {

// A starts as this value when wrapping and must return to it after unwrapping.
constexpr uint64_t kDefaultIv = 0xA6A6A6A6A6A6A6A6ull;

using CipherCtx = std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)>;

// One AES-256 block operation (ECB, no padding) keyed once per wrap.
class AesBlock {
 public:
  AesBlock(ByteView key, bool encrypt) : ctx_(EVP_CIPHER_CTX_new(), &EVP_CIPHER_CTX_free) {
    ok_ = ctx_ && key.size() == kAesKeyBytes &&
          EVP_CipherInit_ex(ctx_.get(), EVP_aes_256_ecb(), nullptr, key.data(), nullptr,
                            encrypt ? 1 : 0) == 1 &&
          EVP_CIPHER_CTX_set_padding(ctx_.get(), 0) == 1;
  }
  bool ok() const { return ok_; }
  // Encrypts or decrypts one 16-byte block, replacing its contents with the result.
  bool Run(std::array<uint8_t, 16>& block) {
    int len = 0;
    std::array<uint8_t, 16> out{};
    if (EVP_CipherUpdate(ctx_.get(), out.data(), &len, block.data(), 16) != 1 || len != 16) {
      return false;
    }
    block = out;
    return true;
  }

 private:
  CipherCtx ctx_;
  bool ok_ = false;
};

uint64_t LoadBe64(const uint8_t* p) {
  uint64_t v = 0;
  for (int i = 0; i < 8; ++i) v = v << 8 | p[i];
  return v;
}
void StoreBe64(uint8_t* p, uint64_t v) {
  for (int i = 7; i >= 0; --i) {
    p[i] = static_cast<uint8_t>(v);
    v >>= 8;
  }
}

}  // namespace

Bytes WrapKey(ByteView kek, ByteView key) {
  if (key.size() < 16 || key.size() % 8 != 0) return {};
  AesBlock aes(kek, true);
  if (!aes.ok()) return {};
  const size_t n = key.size() / 8;
  Bytes r(key.begin(), key.end());
  uint64_t a = kDefaultIv;
  std::array<uint8_t, 16> block{};
  for (uint64_t j = 0; j <= 5; ++j) {
    for (size_t i = 1; i <= n; ++i) {
      StoreBe64(block.data(), a);
      std::memcpy(block.data() + 8, &r[(i - 1) * 8], 8);
      if (!aes.Run(block)) return {};
      // The step counter n*j + i runs 1..6n; for a 32-byte key n is 4, so it reaches 24 and the
      // result is 40 bytes.
      a = LoadBe64(block.data()) ^ (n * j + i);
      std::memcpy(&r[(i - 1) * 8], block.data() + 8, 8);
    }
  }
  Bytes out(8);
  StoreBe64(out.data(), a);
  out.insert(out.end(), r.begin(), r.end());
  return out;
}

std::optional<Bytes> UnwrapKey(ByteView kek, ByteView wrapped) {
  if (wrapped.size() < 24 || wrapped.size() % 8 != 0) return std::nullopt;
  AesBlock aes(kek, false);
  if (!aes.ok()) return std::nullopt;
  // A 40-byte WPKY gives n = 4: 24 AES decryptions, the counter falling from 24 to 1.
  const size_t n = wrapped.size() / 8 - 1;
  uint64_t a = LoadBe64(wrapped.data());
  Bytes r(wrapped.begin() + 8, wrapped.end());
  std::array<uint8_t, 16> block{};
  // j runs 5 down to 0 and i from n down to 1, the reverse of WrapKey's order.
  for (uint64_t j = 6; j-- > 0;) {
    for (size_t i = n; i >= 1; --i) {
      StoreBe64(block.data(), a ^ (n * j + i));
      std::memcpy(block.data() + 8, &r[(i - 1) * 8], 8);
      if (!aes.Run(block)) return std::nullopt;
      a = LoadBe64(block.data());
      std::memcpy(&r[(i - 1) * 8], block.data() + 8, 8);
    }
  }
  // A wrong key-encryption key leaves A different from the default, so the key is refused rather
  // than returned as garbage.
  if (a != kDefaultIv) return std::nullopt;
  return r;
}

}  // namespace retrivo::backupcrypto
