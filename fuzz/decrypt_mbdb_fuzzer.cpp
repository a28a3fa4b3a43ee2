// libFuzzer target: arbitrary bytes as the "Manifest.mbdb" of an older
// encrypted backup, read record by record the way the decryption tool reads
// it, each record written back and read again unchanged.
#include <cstdint>
#include <cstdlib>
#include <sstream>
#include <string>

#include "tools/decrypt/mbdb.h"

namespace {

using namespace retrivo::backupcrypto;

bool Same(const MbdbString& a, const MbdbString& b) {
  return a.present == b.present && a.value == b.value;
}

bool Same(const MbdbRecord& a, const MbdbRecord& b) {
  if (!Same(a.domain, b.domain) || !Same(a.path, b.path) || !Same(a.linkTarget, b.linkTarget) ||
      !Same(a.digest, b.digest) || !Same(a.encryptionKey, b.encryptionKey) ||
      std::string_view(reinterpret_cast<const char*>(a.fixed), sizeof a.fixed) !=
          std::string_view(reinterpret_cast<const char*>(b.fixed), sizeof b.fixed) ||
      a.properties.size() != b.properties.size()) {
    return false;
  }
  for (size_t i = 0; i < a.properties.size(); ++i) {
    if (!Same(a.properties[i].first, b.properties[i].first) ||
        !Same(a.properties[i].second, b.properties[i].second)) {
      return false;
    }
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::istringstream in(std::string(reinterpret_cast<const char*>(data), size));
  MbdbReader reader(in);
  if (!reader.ReadHeader()) return 0;
  MbdbRecord record;
  while (reader.Next(record) == MbdbRead::kRecord) {
    std::ostringstream out;
    WriteMbdbRecord(out, record);
    std::istringstream back(out.str());
    MbdbReader again(back);
    MbdbRecord copy;
    if (again.Next(copy) != MbdbRead::kRecord || !Same(record, copy)) std::abort();
  }
  return 0;
}
