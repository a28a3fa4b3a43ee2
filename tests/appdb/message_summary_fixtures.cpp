/*
 * Builds binary property lists with libplist for message tests. EditHistoryPlist stores one
 * archived text and one date per version, and UnsentPlist stores one part with a range. Both build
 * a dictionary tree and pass it to BinaryPlist, which serializes the tree, copies the bytes into a
 * vector, and frees both the buffer and the tree, so callers hold no plist handles.
 */
#include "message_summary_fixtures.h"

#include <plist/plist.h>

#include <cstdlib>

#include "typedstream_fixtures.h"

namespace appdb_test {

namespace {

// The binary form of `root`; frees it.
std::vector<uint8_t> BinaryPlist(plist_t root) {
  char* bin = nullptr;
  uint32_t size = 0;
  plist_to_bin(root, &bin, &size);
  // The copy must finish before free releases the buffer that libplist allocated.
  std::vector<uint8_t> bytes(reinterpret_cast<const uint8_t*>(bin),
                             reinterpret_cast<const uint8_t*>(bin) + size);
  free(bin);
  plist_free(root);
  return bytes;
}

}  // namespace

// Every version sits under key "0" of the "ec" dictionary, in the order of the texts given.
std::vector<uint8_t> EditHistoryPlist(const std::vector<std::string>& texts, double firstDate) {
  plist_t root = plist_new_dict();
  plist_t history = plist_new_dict();
  plist_t versions = plist_new_array();
  for (size_t i = 0; i < texts.size(); ++i) {
    const std::vector<uint8_t> archive = ArchivedText(texts[i], {.mutableClasses = false});
    plist_t version = plist_new_dict();
    plist_dict_set_item(
        version, "t",
        plist_new_data(reinterpret_cast<const char*>(archive.data()), archive.size()));
    // Dates step by 10 from firstDate: 100.0 with three texts gives 100, 110 and 120.
    plist_dict_set_item(version, "d", plist_new_real(firstDate + 10.0 * static_cast<double>(i)));
    plist_array_append_item(versions, version);
  }
  plist_dict_set_item(history, "0", versions);
  plist_dict_set_item(root, "ec", history);
  plist_dict_set_item(root, "amc", plist_new_uint(0));
  return BinaryPlist(root);
}

std::vector<uint8_t> UnsentPlist(uint64_t length) {
  plist_t root = plist_new_dict();
  plist_t parts = plist_new_array();
  plist_array_append_item(parts, plist_new_uint(0));
  plist_dict_set_item(root, "rp", parts);
  plist_t range = plist_new_dict();
  plist_dict_set_item(range, "lo", plist_new_uint(0));
  // The range starts at 0 and spans `length`, and is stored under key "0", matching part 0 listed
  // in "rp".
  plist_dict_set_item(range, "le", plist_new_uint(length));
  plist_t ranges = plist_new_dict();
  plist_dict_set_item(ranges, "0", range);
  plist_dict_set_item(root, "otr", ranges);
  return BinaryPlist(root);
}

}  // namespace appdb_test
