/*
 * Converts between bytes and hex text and names backup files: FileIdOf hashes domain, "-" and
 * relative path with SHA-1 and hex-encodes the 20-byte digest through ToHex, and IsFileId accepts
 * only names of that 40-digit shape.
 */
#include "tools/decrypt/bytes.h"

#include <openssl/evp.h>

namespace retrivo::backupcrypto {

namespace {
int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}
}  // namespace

std::string ToHex(ByteView b) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  out.reserve(b.size() * 2);
  for (uint8_t v : b) {
    out.push_back(kDigits[v >> 4]);
    out.push_back(kDigits[v & 15]);
  }
  return out;
}

Bytes FromHex(std::string_view hex) {
  Bytes out;
  // -1 while no half byte is pending; "a 1" yields 0xa1, while "a1f" leaves one digit over and
  // returns empty.
  int high = -1;
  for (char c : hex) {
    if (c == ' ' || c == '\n' || c == '\t' || c == '\r') continue;
    const int v = HexValue(c);
    if (v < 0) return {};
    if (high < 0) {
      high = v;
    } else {
      out.push_back(static_cast<uint8_t>(high << 4 | v));
      high = -1;
    }
  }
  if (high >= 0) return {};
  return out;
}

std::string FileIdOf(std::string_view domain, std::string_view relativePath) {
  std::string domainPath;
  domainPath.reserve(domain.size() + 1 + relativePath.size());
  domainPath.append(domain).append("-").append(relativePath);
  uint8_t digest[20];
  unsigned int length = 0;
  if (EVP_Digest(domainPath.data(), domainPath.size(), digest, &length, EVP_sha1(), nullptr) != 1 ||
      length != sizeof digest) {
    // An empty name when the digest cannot be computed, which IsFileId rejects since it is not 40
    // digits.
    return {};
  }
  return ToHex(digest);
}

bool IsFileId(std::string_view name) {
  if (name.size() != 40) return false;
  for (char c : name) {
    if (HexValue(c) < 0) return false;
  }
  return true;
}

}  // namespace retrivo::backupcrypto
