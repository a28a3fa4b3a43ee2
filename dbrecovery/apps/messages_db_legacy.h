// Messages of older phones (iOS 4 and 5): the `message` table of the days
// before handles, where each row carries its own address.
//
//   table              columns used (by name)
//   -----------------  -----------------------------------------------------
//   message            address (an SMS's number), date, text, flags,
//                      group_id, madrid_attributedBody, madrid_handle (an
//                      iMessage's number or address), madrid_flags, is_madrid
//   group_member       group_id, address: who takes part in a thread
//   msg_pieces         message_id, data, part_id, content_type, content_loc:
//                      the parts of an MMS (text parts hold their text in
//                      `data`; other parts are files named by content_loc)
//   madrid_attachment  message_id, filename: the files of an iMessage
//
//   row kind           address         date                  sent when
//   -----------------  --------------  --------------------  -----------------
//   SMS / MMS          address         seconds since 1970    flags bit 0 (2
//                                                            received, 3 sent)
//   iMessage           madrid_handle   seconds since 2001    madrid_flags bit
//   (is_madrid = 1)                                          0x8000 (12289
//                                                            received, 36869
//                                                            sent)
//
// A thread (msg_group) of one member is that member's conversation; a
// thread of several is a group conversation, filed under a key of its own
// (kGroupConversationKeyBase + the group's row id) with its members.
#pragma once

#include <functional>
#include <vector>

#include "dbrecovery/apps/messages_db_rows.h"

namespace retrivo::dbrecovery {

// Whether the parser's `message` table has the older layout: an address
// and flags of its own, no handle_id.
[[nodiscard]] bool HasAddressMessageLayout(CSqliteFileParser& parser);

// Every message row of the older layout with text or parts, live and
// deleted. `reached`, when given, is told the page of every cell first
// (RowHandlers).
[[nodiscard]] std::vector<MessageRow> ReadAddressMessages(
    CSqliteFileParser& parser, const std::function<bool(uint32_t pageIndex)>& reached = {});

// Adds the text and file names of MMS parts and the files of iMessages.
void AddMessageParts(CSqliteFileParser& parser, std::vector<MessageRow>& messages);

// Files every message by its thread (see above); a row without a thread
// goes with the thread of its address, else with the other rows of its
// address.
void FileByThread(CSqliteFileParser& parser, std::vector<MessageRow>& messages);

}  // namespace retrivo::dbrecovery
