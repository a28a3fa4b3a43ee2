// libFuzzer target: arbitrary bytes as a property list from a device, parsed
// and walked with every typed read the device layer uses.
#include <cstdint>

#include "device/plist_node.h"

namespace {

using namespace retrivo::device;

// Runs every typed read on each node whatever its type, then recurses into arrays and dicts; the
// depth cap of 64 and the cap of 1000 items per container bound the work a deeply nested or huge
// input can cause.
void Walk(plist_t node, int depth) {
  if (node == nullptr || depth > 64) return;
  (void)StringValue(node);
  (void)UintValue(node);
  (void)BoolValue(node);
  (void)NumberValue(node);
  (void)DataValue(node);
  switch (plist_get_node_type(node)) {
    case PLIST_ARRAY:
      // A null from ArrayItem ends the loop, so a shorter array stops before the cap.
      for (uint32_t i = 0; i < 1000; ++i) {
        plist_t item = ArrayItem(node, i);
        if (item == nullptr) break;
        Walk(item, depth + 1);
      }
      break;
    case PLIST_DICT: {
      plist_dict_iter iterator = nullptr;
      plist_dict_new_iter(node, &iterator);
      for (int i = 0; iterator != nullptr && i < 1000; ++i) {
        char* key = nullptr;
        plist_t value = nullptr;
        // A null key marks the end of the dict; each key is looked up again through DictItem
        // before it is freed.
        plist_dict_next_item(node, iterator, &key, &value);
        if (key == nullptr) break;
        (void)DictItem(node, key);
        free(key);
        Walk(value, depth + 1);
      }
      free(iterator);
      break;
    }
    default:
      break;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // If parsing yields no node, node.get() is null and Walk returns at once.
  const Plist node = ParsePlist(data, size);
  Walk(node.get(), 0);
  return 0;
}
