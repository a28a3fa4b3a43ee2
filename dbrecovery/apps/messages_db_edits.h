// Edited and unsent messages (iOS 16 and later): message.message_summary_info.
//
// The column holds a binary property list. The keys read here:
//
//   key   content
//   ----  ----------------------------------------------------------------
//   ec    dictionary: body part index ("0", "1", ...) -> array of versions,
//         oldest first, the last one the current text; a version is a
//         dictionary { t: typedstream archive of the text (data),
//                      d: when it was written, seconds since 2001 (real) }
//   rp    array of the body part indexes the sender took back (unsent)
//   otr   dictionary: part index -> { lo: start, le: length } of each part
//         (edited and unsent messages alike; the length of an unsent part is
//         all that is left of it)
//
// An edited message keeps its current text in `attributedBody` (its `text`
// is NULL from the edit on); an unsent one keeps neither, and its row has
// `date_retracted` set.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "model/records.h"

namespace retrivo::dbrecovery {

struct MessageSummaryInfo {
  std::vector<MessageEdit> edits;  // earlier versions, part by part, oldest first
  bool unsentPart = false;         // "rp" names a part
};

// Reads the property list; anything it cannot read gives an empty result.
[[nodiscard]] MessageSummaryInfo ReadMessageSummaryInfo(std::span<const uint8_t> plist);

}  // namespace retrivo::dbrecovery
