/*
 * Names stored files: FileIdOf hashes a domain path with SHA-1 through OpenSSL's EVP_Digest and
 * writes the digest as lowercase hex, and IsFileId checks that a name has that shape.
 */
#include "engine/manifest/file_id.h"

#include <openssl/evp.h>

#include <array>

namespace retrivo {
namespace {

constexpr char kHexDigits[] = "0123456789abcdef";

bool IsHexDigit(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

}  // namespace

std::string FileIdOf(std::string_view domainPath) {
  std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
  unsigned int digestLength = 0;
  if (EVP_Digest(domainPath.data(), domainPath.size(), digest.data(), &digestLength, EVP_sha1(),
                 nullptr) != 1) {
    // An empty string when the digest fails.
    return {};
  }
  std::string fileId;
  fileId.reserve(2 * digestLength);
  for (unsigned int i = 0; i < digestLength; ++i) {
    // High nibble first: a byte 0x3d becomes "3d".
    fileId.push_back(kHexDigits[digest[i] >> 4]);
    fileId.push_back(kHexDigits[digest[i] & 0x0F]);
  }
  return fileId;
}

std::string FileIdOf(std::string_view domain, std::string_view relativePath) {
  std::string domainPath;
  domainPath.reserve(domain.size() + 1 + relativePath.size());
  domainPath.append(domain).append("-").append(relativePath);
  return FileIdOf(domainPath);
}

bool IsFileId(std::string_view text) {
  if (text.size() != kFileIdLength) return false;
  for (char c : text) {
    // Upper-case digits pass too, though FileIdOf only writes lower case.
    if (!IsHexDigit(c)) return false;
  }
  return true;
}

}  // namespace retrivo
