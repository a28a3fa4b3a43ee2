// Record lists of a scan as plain vectors, for tests that look at single
// records by address (a record list hands out copies).
#pragma once

#include <map>
#include <vector>

#include "model/records.h"

namespace retrivo::test {

template <typename Key, typename Item>
std::map<Key, std::vector<Item>> AsVectors(const std::map<Key, RecordList<Item>>& lists) {
  std::map<Key, std::vector<Item>> vectors;
  for (const auto& [key, list] : lists) vectors[key] = list.ToVector();
  return vectors;
}

}  // namespace retrivo::test
