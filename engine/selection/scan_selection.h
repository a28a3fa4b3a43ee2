// Building the selection of a whole scan: the weight of each kind of row and
// the categories in their numeric order.
//
//   row                    weight (before raising to kMinimumRowWeight)
//   ---------------------  --------------------------------------------
//   media, app, attachment `size`
//   conversation row       characters of `text`
//   contact                characters of `phones` + `name`
//   call                   characters of `phoneNumber` + `contactName`
//   note                   characters of `body`
//   chat row               characters of `text`
//
// Characters are Unicode code points of the UTF-8 text.
#pragma once

#include <cstdint>
#include <string_view>

#include "model/records.h"
#include "engine/selection/derived_rows.h"
#include "engine/selection/statistics.h"

namespace retrivo {

uint64_t CharacterCount(std::string_view utf8);

uint64_t RowWeight(const MediaItem& row);
uint64_t RowWeight(const AttachmentItem& row);
uint64_t RowWeight(const AppFileItem& row);
uint64_t RowWeight(const MessageItem& row);
uint64_t RowWeight(const ContactItem& row);
uint64_t RowWeight(const CallItem& row);
uint64_t RowWeight(const NoteItem& row);
uint64_t RowWeight(const WhatsAppMessage& row);

// Resets `statistics` and builds categories 1 to 11 from `rows`, every row
// ticked.
void BuildStatistics(CStatisticsObj& statistics, const ScanRows& rows);

}  // namespace retrivo
