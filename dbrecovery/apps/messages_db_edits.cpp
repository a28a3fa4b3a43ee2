#include "dbrecovery/apps/messages_db_edits.h"

#include <plist/plist.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "dbrecovery/apps/apple_date.h"
#include "dbrecovery/apps/text_conversion.h"
#include "dbrecovery/formats/typedstream.h"

namespace retrivo::dbrecovery {

namespace {

struct PlistFree {
  void operator()(plist_t node) const { plist_free(node); }
};
using PlistPtr = std::unique_ptr<std::remove_pointer_t<plist_t>, PlistFree>;

// Body parts of one message looked for: a message has a handful.
constexpr uint32_t kMaxParts = 64;

plist_t Child(plist_t dict, const char* key, plist_type type) {
  if (dict == nullptr || plist_get_node_type(dict) != PLIST_DICT) return nullptr;
  plist_t node = plist_dict_get_item(dict, key);
  return node != nullptr && plist_get_node_type(node) == type ? node : nullptr;
}

// One version of a part: its text and when it was written; nullopt when its
// archive cannot be read.
std::optional<MessageEdit> VersionOf(plist_t version) {
  plist_t archive = Child(version, "t", PLIST_DATA);
  if (archive == nullptr) return std::nullopt;
  uint64_t length = 0;
  const char* bytes = plist_get_data_ptr(archive, &length);
  if (bytes == nullptr) return std::nullopt;
  const TypedstreamText read =
      ReadTypedstreamText({reinterpret_cast<const uint8_t*>(bytes), static_cast<size_t>(length)});
  if (read.status != TypedstreamStatus::kOk) return std::nullopt;
  MessageEdit edit;
  edit.text = ToValidUtf8(read.text);
  if (plist_t when = Child(version, "d", PLIST_REAL)) {
    double seconds = 0;
    plist_get_real_val(when, &seconds);
    if (std::isfinite(seconds) && std::fabs(seconds) < 1e15) {
      RecordDate date = AppleSecondsDate(static_cast<int64_t>(seconds));
      edit.date = std::move(date.text);
      edit.unixTime = date.unixTime;
    }
  }
  return edit;
}

// The parts of "ec" in the order of their index, looked up by name ("0",
// "1", ...): libplist 2.2 aborts the program when it hands out a key that
// holds a NUL byte, as iterating a dictionary does, and a damaged list can
// carry one.
std::vector<plist_t> PartsInOrder(plist_t history) {
  std::vector<plist_t> parts;
  const uint32_t count = std::min<uint32_t>(plist_dict_get_size(history), kMaxParts);
  for (uint32_t index = 0, found = 0; index < kMaxParts && found < count; ++index) {
    plist_t versions = plist_dict_get_item(history, std::to_string(index).c_str());
    if (versions == nullptr) continue;
    ++found;
    if (plist_get_node_type(versions) == PLIST_ARRAY) parts.push_back(versions);
  }
  return parts;
}

}  // namespace

MessageSummaryInfo ReadMessageSummaryInfo(std::span<const uint8_t> plist) {
  MessageSummaryInfo info;
  if (plist.size() < 8 || plist.size() > UINT32_MAX) return info;
  plist_t raw = nullptr;
  plist_from_bin(reinterpret_cast<const char*>(plist.data()), static_cast<uint32_t>(plist.size()),
                 &raw);
  const PlistPtr root(raw);
  if (!root || plist_get_node_type(root.get()) != PLIST_DICT) return info;

  if (plist_t unsent = Child(root.get(), "rp", PLIST_ARRAY)) {
    info.unsentPart = plist_array_get_size(unsent) > 0;
  }
  plist_t history = Child(root.get(), "ec", PLIST_DICT);
  if (history == nullptr) return info;
  for (plist_t versions : PartsInOrder(history)) {
    const uint32_t count = plist_array_get_size(versions);
    // The last version is the current text, which the row itself holds.
    for (uint32_t i = 0; i + 1 < count; ++i) {
      if (auto edit = VersionOf(plist_array_get_item(versions, i))) {
        info.edits.push_back(std::move(*edit));
      }
    }
  }
  return info;
}

}  // namespace retrivo::dbrecovery
