// Owned property-list nodes and the few typed look-ups the device layer needs.
// Every look-up checks the node's type first: a message with an item of the
// wrong type reads as "absent", never as a crash.
#pragma once

#include <plist/plist.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

namespace retrivo::device {

struct PlistDeleter {
  void operator()(void* node) const { plist_free(static_cast<plist_t>(node)); }
};

// A node that frees itself; null when empty.
using Plist = std::unique_ptr<std::remove_pointer_t<plist_t>, PlistDeleter>;

// Item `index` of an array node (borrowed), or null.
plist_t ArrayItem(plist_t array, uint32_t index);

// Value of `key` in a dictionary node (borrowed), or null.
plist_t DictItem(plist_t dict, const char* key);

// Typed values; nothing when `node` is null or of another type. A string
// holding a NUL byte reads as nothing.
std::optional<std::string> StringValue(plist_t node);
std::optional<uint64_t> UintValue(plist_t node);
std::optional<bool> BoolValue(plist_t node);
// A real, or an integer read as a real.
std::optional<double> NumberValue(plist_t node);
std::optional<std::vector<uint8_t>> DataValue(plist_t node);

// Binary and XML encodings; empty on failure.
std::vector<uint8_t> ToBinary(plist_t node);
std::string ToXml(plist_t node);

// Parses a binary ("bplist00") or XML property list; null when it is neither,
// and for a binary list with a NUL in a string or key (binary_plist_check.h).
Plist ParsePlist(const uint8_t* data, size_t size);

}  // namespace retrivo::device
