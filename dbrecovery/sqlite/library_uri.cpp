#include "dbrecovery/sqlite/library_uri.h"

#include "dbrecovery/sqlite/write_ahead_log.h"

namespace retrivo::dbrecovery {

std::string ReadOnlyLibraryUri(const std::filesystem::path& file) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string uri = "file:";
  for (const char c : file.string()) {
    const auto byte = static_cast<unsigned char>(c);
    const bool unreserved = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                            (c >= '0' && c <= '9') || c == '-' || c == '_' || c == '.' || c == '~';
    if (unreserved || c == '/') {
      uri += c;
    } else {
      uri += '%';
      uri += kHex[byte >> 4];
      uri += kHex[byte & 0x0f];
    }
  }
  return uri + (WriteAheadLogOf(file) ? "?mode=ro" : "?immutable=1");
}

}  // namespace retrivo::dbrecovery
