/*
 * Provides type-checked access to libplist nodes together with conversions to and from bytes.
 * Every accessor checks the node type first and returns null or nothing on any mismatch. Borrowed
 * item pointers from ArrayItem and DictItem stay owned by their container. ParsePlist is the only
 * producer of owned nodes and refuses binary lists that carry a NUL in a string.
 */
#include "device/plist_node.h"

#include "device/binary_plist_check.h"

#include <cstdlib>
#include <cstring>
#include <span>
#include <string_view>

namespace retrivo::device {

plist_t ArrayItem(plist_t array, uint32_t index) {
  if (array == nullptr || plist_get_node_type(array) != PLIST_ARRAY) return nullptr;
  if (index >= plist_array_get_size(array)) return nullptr;
  return plist_array_get_item(array, index);
}

plist_t DictItem(plist_t dict, const char* key) {
  if (dict == nullptr || plist_get_node_type(dict) != PLIST_DICT) return nullptr;
  return plist_dict_get_item(dict, key);
}

std::optional<std::string> StringValue(plist_t node) {
  if (node == nullptr || plist_get_node_type(node) != PLIST_STRING) return std::nullopt;
  // Read with its length: libplist's copying read asserts that the string
  // holds no NUL, and a device's string may hold one. Such a string is not a
  // name or path of ours: it reads as absent.
  uint64_t length = 0;
  const char* text = plist_get_string_ptr(node, &length);
  // A string node with no text pointer reads as an empty string, not as absent.
  if (text == nullptr) return std::string();
  const std::string_view value(text, length);
  if (value.find('\0') != std::string_view::npos) return std::nullopt;
  return std::string(value);
}

std::optional<uint64_t> UintValue(plist_t node) {
  if (node == nullptr || plist_get_node_type(node) != PLIST_UINT) return std::nullopt;
  uint64_t value = 0;
  plist_get_uint_val(node, &value);
  return value;
}

std::optional<bool> BoolValue(plist_t node) {
  if (node == nullptr || plist_get_node_type(node) != PLIST_BOOLEAN) return std::nullopt;
  uint8_t value = 0;
  plist_get_bool_val(node, &value);
  return value != 0;
}

std::optional<double> NumberValue(plist_t node) {
  if (node == nullptr) return std::nullopt;
  if (plist_get_node_type(node) == PLIST_REAL) {
    double value = 0;
    plist_get_real_val(node, &value);
    return value;
  }
  // The integer goes through int64_t first, so 2^64 - 1 (a negative code sent unsigned) reads as
  // -1.0.
  if (auto integer = UintValue(node)) return static_cast<double>(static_cast<int64_t>(*integer));
  return std::nullopt;
}

std::optional<std::vector<uint8_t>> DataValue(plist_t node) {
  if (node == nullptr || plist_get_node_type(node) != PLIST_DATA) return std::nullopt;
  char* bytes = nullptr;
  uint64_t length = 0;
  plist_get_data_val(node, &bytes, &length);
  // A null pointer from the library yields an empty vector rather than a copy from null.
  std::vector<uint8_t> value(bytes, bytes + (bytes ? length : 0));
  std::free(bytes);
  return value;
}

std::vector<uint8_t> ToBinary(plist_t node) {
  char* bytes = nullptr;
  uint32_t length = 0;
  plist_to_bin(node, &bytes, &length);
  // An encoding failure leaves the pointer null, which produces the empty result that Send treats
  // as malformed.
  std::vector<uint8_t> out(bytes, bytes + (bytes ? length : 0));
  std::free(bytes);
  return out;
}

std::string ToXml(plist_t node) {
  char* text = nullptr;
  uint32_t length = 0;
  plist_to_xml(node, &text, &length);
  std::string out(text ? text : "", text ? length : 0);
  std::free(text);
  return out;
}

Plist ParsePlist(const uint8_t* data, size_t size) {
  // Both format tests read eight bytes, hence the minimum size; the upper bound keeps the length
  // within libplist's 32-bit size.
  if (data == nullptr || size < 8 || size > UINT32_MAX) return nullptr;
  plist_t node = nullptr;
  const char* text = reinterpret_cast<const char*>(data);
  if (std::memcmp(text, "bplist00", 8) == 0) {
    // The scan happens before libplist parses, so a list that would trip the NUL assertion never
    // reaches it.
    if (BinaryPlistHasNulString(std::span<const uint8_t>(data, size))) return nullptr;
    plist_from_bin(text, static_cast<uint32_t>(size), &node);
  } else if (std::memcmp(text, "<?xml", 5) == 0) {
    plist_from_xml(text, static_cast<uint32_t>(size), &node);
  }
  // Data with neither header leaves the node null, giving an empty Plist.
  return Plist(node);
}

}  // namespace retrivo::device
