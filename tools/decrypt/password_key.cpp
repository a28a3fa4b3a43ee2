/*
 * Derives the passkey with PBKDF2 from OpenSSL. Pbkdf2 checks its inputs and maps the digest name,
 * and DerivePasskey chains one or two rounds of it, depending on the parameters, using the first
 * round's 32 bytes as the second round's password.
 */
#include "tools/decrypt/password_key.h"

#include <openssl/evp.h>

#include <climits>

namespace retrivo::backupcrypto {

Bytes Pbkdf2(std::string_view digest, ByteView password, ByteView salt, uint32_t iterations,
             size_t length) {
  const EVP_MD* md = digest == "SHA256" ? EVP_sha256() : digest == "SHA1" ? EVP_sha1() : nullptr;
  // The bounds keep every size within the int that PKCS5_PBKDF2_HMAC takes; an unknown digest,
  // zero rounds or a length outside 1..1024 gives an empty result.
  if (!md || iterations == 0 || iterations > INT_MAX || password.size() > INT_MAX ||
      salt.size() > INT_MAX || length == 0 || length > 1024) {
    return {};
  }
  Bytes out(length);
  // An empty password is still a password: pass a valid pointer.
  static const char kEmpty = 0;
  const char* pass = password.empty() ? &kEmpty : reinterpret_cast<const char*>(password.data());
  if (PKCS5_PBKDF2_HMAC(pass, static_cast<int>(password.size()), salt.data(),
                        static_cast<int>(salt.size()), static_cast<int>(iterations), md,
                        static_cast<int>(length), out.data()) != 1) {
    return {};
  }
  return out;
}

Bytes DerivePasskey(std::string_view password, const PasswordKeyParams& params) {
  if (params.HasDoubleRound()) {
    const Bytes k1 =
        Pbkdf2("SHA256", AsBytes(password), params.doubleSalt, params.doubleIterations, 32);
    // A failed first stage stops here instead of feeding an empty password into the SHA-1 stage.
    if (k1.empty()) return {};
    return Pbkdf2("SHA1", k1, params.salt, params.iterations, 32);
  }
  return Pbkdf2("SHA1", AsBytes(password), params.salt, params.iterations, 32);
}

}  // namespace retrivo::backupcrypto
