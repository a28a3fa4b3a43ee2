/*
 * Keeps each message's encoded record in a spool and holds only a small entry per message in
 * memory. Add encodes a row, appends it to the spool and records where it went, with its
 * conversation, date key and deleted-copy hashes. DropFalseDeleted filters the entries through the
 * Rows view. FileInto then sorts entry indices by date and gives each conversation a list of
 * references over the same spool bytes. Dates outside the packed form are kept in otherDates_,
 * which DateTextOf and Earlier read back by index.
 */
#include "dbrecovery/apps/messages_db_spool.h"

#include <algorithm>
#include <map>
#include <numeric>

#include "dbrecovery/apps/text_conversion.h"
#include "dbrecovery/chats/chat_row.h"
#include "model/record_spool.h"

namespace retrivo::dbrecovery {

namespace {

// "YYYY-MM-DD hh:mm:ss": digits everywhere but these positions (the form
// PackedDateKey packs).
constexpr std::string_view kDateForm = "0000-00-00 00:00:00";

}  // namespace

// Records go to the spool current on this thread when there is one; otherwise a new in-memory
// spool is used.
SpooledMessages::SpooledMessages()
    : spool_(SpoolScope::Current() ? SpoolScope::Current() : RecordSpool::InMemory()) {}

void SpooledMessages::Add(const MessageRow& row) {
  Entry entry;
  std::string bytes;
  RecordCodec<MessageItem>::Encode(row.item, bytes);
  // The size is taken from the encoded bytes before Append, so the reference covers exactly what
  // was written.
  entry.ref.size = static_cast<uint32_t>(bytes.size());
  entry.ref.offset = spool_->Append(bytes);
  entry.ref.flags = row.item.deleted != 0 ? kRecordDeleted : 0;
  entry.keys = KeysOf(row);
  entry.dateKey = DateKeyOf(row.item.date);
  entry.conversation = static_cast<uint32_t>(row.item.handleId);
  entries_.push_back(entry);
}

MessageItem SpooledMessages::Rows::Item(size_t i) const {
  const RecordRef& ref = messages.entries_[i].ref;
  std::string bytes;
  messages.spool_->Read(ref.offset, ref.size, bytes);
  return RecordCodec<MessageItem>::Decode(bytes);
}

void SpooledMessages::DropFalseDeleted() {
  // The rule returns one flag per entry in entry order, so flag i belongs to entry i in the
  // compaction below.
  const std::vector<bool> drop = FalseDeletedOf(Rows{*this});
  size_t out = 0;
  for (size_t i = 0; i < entries_.size(); ++i) {
    // Kept entries are copied down in place, so their relative order is unchanged.
    if (!drop[i]) entries_[out++] = entries_[i];
  }
  entries_.resize(out);
  entries_.shrink_to_fit();  // frees the blocks past the end
}

uint64_t SpooledMessages::DateKeyOf(const std::string& date) {
  const uint64_t packed = PackedDateKey(date);
  if (packed != kUnpackedDate) return packed;
  otherDates_.push_back(date);
  // Example: the third date not in the readers' form gets key kOtherDate | 2, and DateTextOf reads
  // otherDates_[2] back.
  return kOtherDate | (otherDates_.size() - 1);
}

std::string SpooledMessages::DateTextOf(uint64_t key) const {
  if (key == 0) return std::string();
  if ((key & kOtherDate) != 0) return otherDates_[key & ~kOtherDate];
  // Packed keys are the digits plus one, which keeps 0 free for the empty date. Example: key 1
  // gives digits 0 and the text "0000-00-00 00:00:00".
  uint64_t digits = key - 1;
  std::string text(kDateForm);
  // Walks backwards and fills only the '0' placeholders, so the lowest digit lands in the last
  // seconds position and the separators stay in place.
  for (size_t i = text.size(); i-- > 0;) {
    if (text[i] != '0') continue;
    text[i] = static_cast<char>('0' + digits % 10);
    digits /= 10;
  }
  return text;
}

bool SpooledMessages::Earlier(const Entry& a, const Entry& b) const {
  // Two packed keys compare as numbers, which orders them as their text does. If either key is an
  // other-text key, both keys are rebuilt as text and compared ignoring case.
  if (((a.dateKey | b.dateKey) & kOtherDate) == 0) return a.dateKey < b.dateKey;
  return LessIgnoringCase(DateTextOf(a.dateKey), DateTextOf(b.dateKey));
}

void SpooledMessages::FileInto(ConversationMap& conversations) const {
  std::vector<uint32_t> order(entries_.size());
  std::iota(order.begin(), order.end(), 0u);
  // A stable sort keeps the adding order among messages with equal dates.
  std::stable_sort(order.begin(), order.end(),
                   [&](uint32_t a, uint32_t b) { return Earlier(entries_[a], entries_[b]); });
  std::map<uint32_t, std::vector<RecordRef>> refsOf;
  // The std::map yields conversations in ascending key order, and each vector receives its
  // references already in date order.
  for (const uint32_t i : order) refsOf[entries_[i].conversation].push_back(entries_[i].ref);
  // Frees the index vector before the lists are built.
  order = {};
  for (auto& [key, refs] : refsOf) {
    RecordList<MessageItem>& list = conversations[key];
    if (list.empty()) {
      // An empty list in the caller's map is replaced outright by a list over these references.
      list = RecordList<MessageItem>(spool_, std::move(refs));
      continue;
    }
    // A conversation the caller had already begun: its records follow.
    const RecordList<MessageItem> added(spool_, std::move(refs));
    // Each record is decoded and appended after the caller's existing records, not merged with
    // them by date.
    for (const MessageItem& message : added) list.push_back(message);
  }
}

}  // namespace retrivo::dbrecovery
