// One row of a chat-app table as the chat readers decode it.
//
// The reader hands every row over as a record: serial types, then the column
// contents in the same order. A row is live (its table's b-tree), a whole cell
// of a free page, or carved from deleted space (no row id). The chat readers
// look at a few columns by position:
//
//   serial type   what the chat readers take from it
//   -----------   ----------------------------------------------------------
//   0             nothing (NULL; also the row-id alias column)
//   1 .. 6        a big-endian two's-complement integer of 1 2 3 4 6 8 bytes
//   7             a big-endian IEEE 754 double (dates only)
//   8, 9          the integers 0 and 1, stored without content
//   n >= 13, odd  UTF-8 text of (n - 13) / 2 bytes
//   n >= 12, even a blob: never read
//
// A row keeps spans into the reader's page or payload buffer; it is valid
// only inside the decoder call that received it.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace retrivo::dbrecovery {

struct ChatColumn {
  uint64_t serialType = 0;
  std::span<const uint8_t> content;

  [[nodiscard]] bool IsNull() const { return serialType == 0; }
  [[nodiscard]] bool IsInteger() const {
    return (serialType >= 1 && serialType <= 6) || serialType == 8 || serialType == 9;
  }
  [[nodiscard]] bool IsConstant() const { return serialType == 8 || serialType == 9; }
  [[nodiscard]] bool IsFloat() const { return serialType == 7; }
  [[nodiscard]] bool IsText() const { return serialType >= 13 && serialType % 2 == 1; }
};

// Where a row came from.
enum class RowSource : uint8_t {
  kLive,      // a cell of the table's b-tree
  kFreePage,  // a whole cell of a free page
  kCarved,    // a record found in deleted space, of a root or a free page
};

struct ChatRow {
  RowSource source = RowSource::kLive;
  bool onFreePage = false;          // read while the free pages were processed
  int64_t rowId = 0;                // 0 for carved rows
  std::vector<ChatColumn> columns;  // by position; missing positions are NULL

  [[nodiscard]] int32_t Deleted() const { return source == RowSource::kLive ? 0 : 1; }
  // The column at a position; a NULL column for positions the row lacks.
  [[nodiscard]] ChatColumn At(int position) const;
};

// The integer of an integer column (serial types 1 to 6, 8, 9).
[[nodiscard]] std::optional<int64_t> IntegerOf(const ChatColumn& column);
// The double of serial type 7.
[[nodiscard]] std::optional<double> FloatOf(const ChatColumn& column);
// The bytes of a text column.
[[nodiscard]] std::optional<std::string_view> TextOf(const ChatColumn& column);

// Whether text converts cleanly: valid UTF-8 without a zero byte and without
// U+FFFD. Empty text is clean.
[[nodiscard]] bool IsCleanUtf8(std::string_view text);
// The text with every invalid UTF-8 sequence replaced by U+FFFD.
[[nodiscard]] std::string ValidUtf8(std::string_view bytes);

// Whole seconds of a stored double; nullopt for NaN, infinities and values
// no date can have.
[[nodiscard]] std::optional<int64_t> WholeSeconds(double seconds);

// Sorts stably by date text, letter case ignored.
template <typename Message>
void SortByDate(std::vector<Message>& messages);

// Whether date text `a` comes before `b`: bytes compared in order, letter
// case ignored.
[[nodiscard]] bool DateTextLess(std::string_view a, std::string_view b);

// A date text as a number that orders as DateTextLess orders the texts, so
// that millions of messages sort without their texts: "YYYY-MM-DD hh:mm:ss"
// (the form of every date the readers make) gives its fourteen digits plus
// one, the empty text 0. Any other text gives kUnpackedDate: a list holding
// one must be ordered by its texts.
inline constexpr uint64_t kUnpackedDate = UINT64_MAX;
[[nodiscard]] uint64_t PackedDateKey(std::string_view date);

// Removes the deleted messages that repeat a live one or an earlier deleted
// one (equal `KeyOf`): an updated row leaves its older copy in deleted space,
// and one record can be carved more than once. Live messages all stay.
template <typename Message, typename KeyOf>
void DropRepeatedDeleted(std::vector<Message>& messages, KeyOf keyOf);

}  // namespace retrivo::dbrecovery

#include <algorithm>
#include <set>
#include <type_traits>

namespace retrivo::dbrecovery {

template <typename Message>
void SortByDate(std::vector<Message>& messages) {
  std::stable_sort(messages.begin(), messages.end(),
                   [](const Message& a, const Message& b) { return DateTextLess(a.date, b.date); });
}

template <typename Message, typename KeyOf>
void DropRepeatedDeleted(std::vector<Message>& messages, KeyOf keyOf) {
  using Key = std::decay_t<decltype(keyOf(messages.front()))>;
  std::set<Key> seen;
  for (const Message& message : messages) {
    if (message.deleted == 0) seen.insert(keyOf(message));
  }
  std::erase_if(messages, [&](const Message& message) {
    return message.deleted != 0 && !seen.insert(keyOf(message)).second;
  });
}

}  // namespace retrivo::dbrecovery
