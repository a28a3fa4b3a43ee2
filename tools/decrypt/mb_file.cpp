/*
 * Reads and writes the archived MBFile record. ParseMbFile decodes a binary plist, follows
 * $top.root through $objects by UID, and pulls out the size, mode, protection class and key bytes.
 * BuildMbFile assembles a six-object keyed archive and serializes it to binary. Resolve turns UIDs
 * into $objects entries, and UintOf and DataOf give neutral values for missing or mistyped nodes,
 * so a damaged record yields zeros and an empty key rather than a failure. In each function a
 * PlistPtr owns the libplist root, so every child node added to it is freed with that root.
 */
#include "tools/decrypt/mb_file.h"

#include <plist/plist.h>

#include <cstdlib>
#include <memory>

namespace retrivo::backupcrypto {

namespace {

// Deleter for unique_ptr, so a libplist root is released with plist_free on every return path,
// including the early failures in ParseMbFile.
struct PlistFree {
  void operator()(plist_t p) const { plist_free(p); }
};
using PlistPtr = std::unique_ptr<void, PlistFree>;

// Follows a UID into $objects; other nodes are returned as they are.
plist_t Resolve(plist_t objects, plist_t node) {
  // Only UID nodes are followed, and a null node comes back as null, so callers check the type of
  // the result rather than the input.
  if (!node || plist_get_node_type(node) != PLIST_UID) return node;
  uint64_t index = 0;
  plist_get_uid_val(node, &index);
  // An index past the end of $objects, for example UID 7 in a five-item array, gives null instead
  // of an element.
  if (index >= plist_array_get_size(objects)) return nullptr;
  return plist_array_get_item(objects, static_cast<uint32_t>(index));
}

// Empty when the node is absent or is not an unsigned integer, so each caller picks its own
// default with value_or.
std::optional<uint64_t> UintOf(plist_t node) {
  if (!node || plist_get_node_type(node) != PLIST_UINT) return std::nullopt;
  uint64_t v = 0;
  plist_get_uint_val(node, &v);
  return v;
}

// Copies the bytes out, because the pointer belongs to the plist tree that ParseMbFile frees on
// return; a non-data node gives an empty buffer.
Bytes DataOf(plist_t node) {
  if (!node || plist_get_node_type(node) != PLIST_DATA) return {};
  uint64_t length = 0;
  const char* p = plist_get_data_ptr(node, &length);
  if (!p) return {};
  return Bytes(reinterpret_cast<const uint8_t*>(p), reinterpret_cast<const uint8_t*>(p) + length);
}

// Builds the $classname/$classes dictionary that a $class UID points to, with the class names
// listed in the order given.
plist_t ClassObject(const char* name, std::initializer_list<const char*> classes) {
  plist_t dict = plist_new_dict();
  plist_dict_set_item(dict, "$classname", plist_new_string(name));
  plist_t list = plist_new_array();
  for (const char* c : classes) plist_array_append_item(list, plist_new_string(c));
  plist_dict_set_item(dict, "$classes", list);
  return dict;
}

}  // namespace

std::optional<MbFile> ParseMbFile(ByteView blob) {
  // Fewer than 8 bytes cannot hold a binary plist header, and the length must fit the uint32_t
  // that plist_from_bin takes.
  if (blob.size() < 8 || blob.size() > UINT32_MAX) return std::nullopt;
  plist_t raw = nullptr;
  plist_from_bin(reinterpret_cast<const char*>(blob.data()), static_cast<uint32_t>(blob.size()),
                 &raw);
  // Ownership is taken before any check, so the tree is freed on every return below while raw
  // stays usable as a borrowed handle.
  PlistPtr root(raw);
  if (!raw || plist_get_node_type(raw) != PLIST_DICT) return std::nullopt;
  plist_t objects = plist_dict_get_item(raw, "$objects");
  plist_t top = plist_dict_get_item(raw, "$top");
  // Both containers must have the right type before any lookup, because Resolve indexes objects as
  // an array.
  if (!objects || plist_get_node_type(objects) != PLIST_ARRAY || !top ||
      plist_get_node_type(top) != PLIST_DICT) {
    return std::nullopt;
  }
  plist_t record = Resolve(objects, plist_dict_get_item(top, "root"));
  if (!record || plist_get_node_type(record) != PLIST_DICT) return std::nullopt;

  MbFile file;
  // A missing or non-integer field reads as 0, and the casts keep only the low 32 bits of class
  // and mode.
  file.protectionClass =
      static_cast<uint32_t>(UintOf(plist_dict_get_item(record, "ProtectionClass")).value_or(0));
  file.mode = static_cast<uint32_t>(UintOf(plist_dict_get_item(record, "Mode")).value_or(0));
  file.size = UintOf(plist_dict_get_item(record, "Size")).value_or(0);
  // EncryptionKey may be a UID to an NS.data wrapper dictionary (whose NS.data may itself be a
  // UID) or inline data; anything else leaves the key empty.
  plist_t key = Resolve(objects, plist_dict_get_item(record, "EncryptionKey"));
  if (key && plist_get_node_type(key) == PLIST_DICT) {
    file.encryptionKey = DataOf(Resolve(objects, plist_dict_get_item(key, "NS.data")));
  } else {
    file.encryptionKey = DataOf(key);
  }
  return file;
}

Bytes BuildMbFile(const MbFile& file, const std::string& relativePath, int64_t modified,
                  bool shuffled) {
  // Object order: $null, MBFile, key data, MBFile class, path, data class;
  // shuffled: $null, path, data class, key data, MBFile class, MBFile.
  const bool hasKey = !file.encryptionKey.empty();
  // Each UID is the index its object takes in items. Unshuffled, the record at 1 carries $class
  // UID 3 and key UID 2. Shuffled, the record moves to 5, its $class becomes 4 and the path
  // becomes 1.
  const uint64_t uRecord = shuffled ? 5 : 1, uKey = shuffled ? 3 : 2, uClass = shuffled ? 4 : 3,
                 uPath = shuffled ? 1 : 4, uDataClass = shuffled ? 2 : 5;

  plist_t record = plist_new_dict();
  plist_dict_set_item(record, "$class", plist_new_uid(uClass));
  plist_dict_set_item(record, "Size", plist_new_uint(file.size));
  plist_dict_set_item(record, "ProtectionClass", plist_new_uint(file.protectionClass));
  // Without a key the record has no EncryptionKey, yet the wrapper with empty NS.data is still
  // stored at uKey, so all six slots stay filled.
  if (hasKey) plist_dict_set_item(record, "EncryptionKey", plist_new_uid(uKey));
  plist_dict_set_item(record, "Mode", plist_new_uint(file.mode));
  // One timestamp fills all three time fields, stored as the unsigned bit pattern of the signed
  // value.
  plist_dict_set_item(record, "LastModified", plist_new_uint(static_cast<uint64_t>(modified)));
  plist_dict_set_item(record, "LastStatusChange", plist_new_uint(static_cast<uint64_t>(modified)));
  plist_dict_set_item(record, "Birth", plist_new_uint(static_cast<uint64_t>(modified)));
  plist_dict_set_item(record, "UserID", plist_new_uint(501));
  plist_dict_set_item(record, "GroupID", plist_new_uint(501));
  plist_dict_set_item(record, "InodeNumber", plist_new_uint(1));
  plist_dict_set_item(record, "Flags", plist_new_uint(0));
  plist_dict_set_item(record, "RelativePath", plist_new_uid(uPath));

  plist_t keyData = plist_new_dict();
  plist_dict_set_item(keyData, "NS.data",
                      plist_new_data(reinterpret_cast<const char*>(file.encryptionKey.data()),
                                     file.encryptionKey.size()));
  plist_dict_set_item(keyData, "$class", plist_new_uid(uDataClass));

  // In both layouts the six indices are a permutation of 0..5, so every slot is filled exactly
  // once before the array is built.
  plist_t items[6] = {};
  items[0] = plist_new_string("$null");
  items[uRecord] = record;
  items[uKey] = keyData;
  items[uClass] = ClassObject("MBFile", {"MBFile", "NSObject"});
  items[uPath] = plist_new_string(relativePath.c_str());
  items[uDataClass] = ClassObject("NSMutableData", {"NSMutableData", "NSData", "NSObject"});
  plist_t objects = plist_new_array();
  // Appending hands each node to the array, which then goes to archive, so the single PlistPtr
  // frees the whole tree.
  for (plist_t item : items) plist_array_append_item(objects, item);

  plist_t top = plist_new_dict();
  plist_dict_set_item(top, "root", plist_new_uid(uRecord));
  PlistPtr archive(plist_new_dict());
  plist_dict_set_item(archive.get(), "$version", plist_new_uint(100000));
  plist_dict_set_item(archive.get(), "$objects", objects);
  plist_dict_set_item(archive.get(), "$archiver", plist_new_string("NSKeyedArchiver"));
  plist_dict_set_item(archive.get(), "$top", top);

  char* bin = nullptr;
  uint32_t length = 0;
  // The buffer comes from libplist, so it is copied into Bytes and then released with
  // plist_to_bin_free.
  plist_to_bin(archive.get(), &bin, &length);
  Bytes out(reinterpret_cast<uint8_t*>(bin), reinterpret_cast<uint8_t*>(bin) + length);
  plist_to_bin_free(bin);
  return out;
}

}  // namespace retrivo::backupcrypto
