/*
 * Rules shared by the notes readers: converting a Core Data date column to a record date, judging
 * whether text can stand as a name, and removing deleted notes that another note covers. The last
 * is done by DropDeletedCopies, with NoteCovers as the covering test.
 */
#include "dbrecovery/apps/note_records.h"

#include <iterator>

#include "dbrecovery/apps/deleted_copies.h"
#include "dbrecovery/apps/text_conversion.h"

namespace retrivo::dbrecovery {

namespace {

// A known value of `part` equals the one of `whole`.
bool KnownEqual(std::string_view part, std::string_view whole) {
  // An empty value in the part counts as unknown and matches anything.
  return part.empty() || part == whole;
}

// The part's body must be a prefix of the whole's body; an empty body matches any body.
bool NoteCovers(const NoteItem& whole, const NoteItem& part) {
  return KnownEqual(part.title, whole.title) && KnownEqual(part.date, whole.date) &&
         KnownEqual(part.modified, whole.modified) && KnownEqual(part.folder, whole.folder) &&
         std::string_view(whole.body).starts_with(part.body);
}

}  // namespace

RecordDate CoreDataDate(const ChatColumn& column) {
  // The integer form is tried first. A real value gives a date only when WholeSeconds returns a
  // value for it.
  if (const std::optional<int64_t> seconds = IntegerOf(column)) return AppleSecondsDate(*seconds);
  if (const std::optional<double> value = FloatOf(column)) {
    if (const std::optional<int64_t> seconds = WholeSeconds(*value)) {
      return AppleSecondsDate(*seconds);
    }
  }
  return {};
}

bool IsPlausibleName(std::string_view text) {
  // Converting to valid UTF-8 leaves the text unchanged only when the text was already valid.
  return ToValidUtf8(text) == text && !HasControlCharacter(text) &&
         text.find("\xEF\xBF\xBD") == std::string_view::npos;
}

void DropDeletedNoteCopies(std::vector<NoteItem>& notes, size_t first) {
  if (first >= notes.size()) return;
  // The notes from `first` on are moved into a vector of their own, so the rule sees only them.
  std::vector<NoteItem> own(std::make_move_iterator(notes.begin() + static_cast<ptrdiff_t>(first)),
                            std::make_move_iterator(notes.end()));
  notes.resize(first);
  DropDeletedCopies(
      own, [](const NoteItem&) { return 0; }, NoteCovers);
  // The notes that remain are appended after the caller's untouched notes.
  for (NoteItem& note : own) notes.push_back(std::move(note));
}

}  // namespace retrivo::dbrecovery
