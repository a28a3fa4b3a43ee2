// Messages on their way from the `message` table to the conversation map.
//
// A phone can hold millions of messages; built as objects they would need
// gigabytes. Each message is therefore put in the record spool
// (model/record_spool.h) the moment it has been read and completed, and only
// a small entry stays in memory:
//
//   entry   where the record is (RecordRef), its conversation, a date key to
//           order it by, and the hashes the deleted-copy rule compares
//           (MessageKeys, messages_db_deleted.h)
//
// When the table has been read, the rule drops the deleted copies (decoding
// only the records whose hashes match), each conversation is ordered by date
// text (stable, letter case ignored) and handed over as a RecordList over
// the same spool bytes: nothing is copied.
//
// Date keys: a date written "YYYY-MM-DD hh:mm:ss" (the readers' form) is kept
// as its 14 digits plus one, which orders as the text does; "" is 0; any
// other text is kept aside and compared as text.
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "dbrecovery/apps/messages_db_deleted.h"
#include "dbrecovery/apps/messages_db_rows.h"
#include "model/record_list.h"
#include "model/records.h"

namespace retrivo::dbrecovery {

class SpooledMessages {
 public:
  // Records go to the thread's current spool, else to a memory spool.
  SpooledMessages();

  // Stores a finished message (its `item.handleId` names its conversation).
  void Add(const MessageRow& row);

  // Drops the deleted copies (DropFalseDeletedMessages' rule).
  void DropFalseDeleted();

  // Appends every message to its conversation, each conversation in
  // ascending order of date text (stable, ignoring letter case).
  void FileInto(ConversationMap& conversations) const;

  [[nodiscard]] size_t size() const { return entries_.size(); }

 private:
  struct Entry {
    RecordRef ref;
    MessageKeys keys;
    uint64_t dateKey = 0;  // see the header; kOtherDate | index for other texts
    uint32_t conversation = 0;
  };
  static constexpr uint64_t kOtherDate = uint64_t{1} << 63;

  // The deleted-copy rule's view of the entries.
  struct Rows {
    const SpooledMessages& messages;
    [[nodiscard]] size_t size() const { return messages.entries_.size(); }
    [[nodiscard]] const MessageKeys& Keys(size_t i) const { return messages.entries_[i].keys; }
    [[nodiscard]] MessageItem Item(size_t i) const;
  };

  [[nodiscard]] uint64_t DateKeyOf(const std::string& date);
  [[nodiscard]] std::string DateTextOf(uint64_t key) const;
  [[nodiscard]] bool Earlier(const Entry& a, const Entry& b) const;

  std::shared_ptr<RecordSpool> spool_;
  // A deque: it grows by blocks, never holding two copies of the entries.
  std::deque<Entry> entries_;
  std::vector<std::string> otherDates_;  // dates not in the readers' form
};

}  // namespace retrivo::dbrecovery
