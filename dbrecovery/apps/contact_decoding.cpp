#include "dbrecovery/apps/contact_decoding.h"

#include <algorithm>

#include "dbrecovery/apps/phone_numbers.h"
#include "dbrecovery/apps/table_reading.h"
#include "dbrecovery/apps/text_conversion.h"

namespace retrivo::dbrecovery {

namespace {

constexpr NameMatch kFts = NameMatch::kFtsSuffix;

// Names as the content table spells them after "c<digits>".
constexpr ColumnRoleSpec kOlderLayout[] = {
    {kContactFirst, 1, {"First"}, kFts},
    {kContactLast, 2, {"Last"}, kFts},
    {kContactOrganization, 7, {"Organization"}, kFts},
    {kContactPhone, 16, {"Phone"}, kFts},
    {kContactEmail, 17, {"Email"}, kFts},
    {kContactAddress, 18, {"Address"}, kFts},
    {kContactSocial, 19, {"SocialProfile"}, kFts},
    {kContactUrl, 20, {"URL"}, kFts},
};
constexpr ColumnRoleSpec kTwelveLayout[] = {
    {kContactFirst, 1, {"First"}, kFts},
    {kContactLast, 2, {"Last"}, kFts},
    {kContactOrganization, 7, {"Organization"}, kFts},
    {kContactPhone, 17, {"Phone"}, kFts},
    {kContactEmail, 18, {"Email"}, kFts},
    {kContactAddress, 19, {"Address"}, kFts},
    {kContactSocial, 20, {"SocialProfile"}, kFts},
    {kContactUrl, 21, {"URL"}, kFts},
};

// Most words a written number spreads over ("+1 (919) 888 73 86").
constexpr size_t kMaxWordsInNumber = 6;

// The next code point of UTF-8 text at `i` (advancing `i`); U+FFFD for a
// broken sequence.
char32_t NextCodePoint(std::string_view text, size_t& i) {
  const auto lead = static_cast<unsigned char>(text[i++]);
  if (lead < 0x80) return lead;
  const int extra = lead >= 0xf0 ? 3 : lead >= 0xe0 ? 2 : lead >= 0xc0 ? 1 : 0;
  if (extra == 0) return 0xfffd;
  char32_t cp = lead & (0x3f >> extra);
  for (int k = 0; k < extra; ++k) {
    if (i >= text.size() || (static_cast<unsigned char>(text[i]) & 0xc0) != 0x80) return 0xfffd;
    cp = (cp << 6) | (static_cast<unsigned char>(text[i++]) & 0x3f);
  }
  return cp;
}

// Han ideographs, kana, Hangul and Bopomofo: the scripts whose names are
// written family name first, without a space.
bool IsCjk(char32_t cp) {
  return (cp >= 0x1100 && cp <= 0x11ff) || (cp >= 0x2e80 && cp <= 0x2fdf) ||
         (cp >= 0x3040 && cp <= 0x31ff) || (cp >= 0x3400 && cp <= 0x4dbf) ||
         (cp >= 0x4e00 && cp <= 0x9fff) || (cp >= 0xa960 && cp <= 0xa97f) ||
         (cp >= 0xac00 && cp <= 0xd7ff) || (cp >= 0xf900 && cp <= 0xfaff) ||
         (cp >= 0xff66 && cp <= 0xff9f) || (cp >= 0x20000 && cp <= 0x3134f);
}

bool IsAllCjk(std::string_view text) {
  if (text.empty()) return false;
  for (size_t i = 0; i < text.size();) {
    if (!IsCjk(NextCodePoint(text, i))) return false;
  }
  return true;
}

std::string JoinLines(const std::vector<std::string>& values) {
  std::string joined;
  for (const std::string& value : values) {
    if (value.empty()) continue;
    if (!joined.empty()) joined += '\n';
    joined += value;
  }
  return joined;
}

// The words of search text, split at spaces.
std::vector<std::string_view> Words(std::string_view text) {
  std::vector<std::string_view> words;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find_first_of(" \t\n", start);
    if (end == std::string_view::npos) end = text.size();
    if (end > start) words.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return words;
}

std::string JoinWords(const std::vector<std::string_view>& words, size_t first, size_t last) {
  std::string joined;
  for (size_t k = first; k <= last; ++k) {
    if (k > first) joined += ' ';
    joined += words[k];
  }
  return joined;
}

// A search form of a number: digits, with a '+' in front at most.
bool IsSearchForm(std::string_view word) {
  if (!word.empty() && word.front() == '+') word.remove_prefix(1);
  return !word.empty() && word.find_first_not_of("0123456789") == std::string_view::npos;
}

// Whether `form` (a search form) spells the written digits with a prefix.
bool SpellsWithPrefix(std::string_view form, std::string_view writtenDigits) {
  const std::string_view written = NumberKey(writtenDigits);
  if (written.size() < 3) return false;
  return NumberKey(NumberDigits(form)).ends_with(written);
}

// Every digit of a text, whatever else it holds ("#322*20#" gives 32220).
std::string AllDigits(std::string_view text) {
  std::string digits;
  for (const char c : text) {
    if (c >= '0' && c <= '9') digits += c;
  }
  return digits;
}

// Whether `word` is a search form of the written number `number`: the same
// number, or for numbers that are none by the rules of phone_numbers.h
// (service codes such as "#322*20#"), digits that end the other's.
bool IsFormOf(std::string_view word, std::string_view number) {
  if (word == number || SameNumber(word, number)) return true;
  if (!IsSearchForm(word)) return false;
  const std::string a = AllDigits(word);
  const std::string b = AllDigits(number);
  return a.size() >= 3 && b.size() >= 3 && (a.ends_with(b) || b.ends_with(a));
}

std::vector<std::string> Values(std::string_view text) {
  std::vector<std::string> values;
  for (std::string_view word : Words(text)) values.emplace_back(word);
  return values;
}

}  // namespace

bool PersonDraft::IsEmpty() const {
  return first.empty() && last.empty() && organization.empty() && phones.empty() &&
         emails.empty() && addresses.empty() && urls.empty() && socials.empty();
}

std::string ContactDisplayName(std::string_view first, std::string_view last,
                               std::string_view organization) {
  if (!first.empty() && !last.empty()) {
    if (IsAllCjk(first) && IsAllCjk(last)) return std::string(last) + std::string(first);
    return std::string(first) + " " + std::string(last);
  }
  if (!first.empty()) return std::string(first);
  if (!last.empty()) return std::string(last);
  return std::string(organization);
}

ContactItem ToContactItem(const PersonDraft& draft) {
  ContactItem contact;
  contact.deleted = draft.deleted;
  contact.rowId = static_cast<int64_t>(draft.rowId);
  contact.name = ContactDisplayName(draft.first, draft.last, draft.organization);
  contact.company = draft.organization;
  contact.phones = JoinLines(draft.phones);
  contact.email = JoinLines(draft.emails);
  contact.address = JoinLines(draft.addresses);
  contact.url = JoinLines(draft.urls);
  contact.social = JoinLines(draft.socials);
  return contact;
}

ColumnRoles ContactRoles(bool iosTwelveOrLater) {
  return iosTwelveOrLater ? ColumnRoles(kTwelveLayout) : ColumnRoles(kOlderLayout);
}

std::optional<PersonDraft> DecodeSearchRow(const DecodedRow& row, const ColumnRoles& roles) {
  PersonDraft person;
  person.deleted = row.deleted;
  person.rowId = row.rowId;
  bool clean = true;
  std::string phoneText;
  ForEachColumn(row, [&](int p, const ColumnValue& column) {
    // The table keeps text only, and NULL in the docid column: anything else
    // is bytes read out of step.
    if (p == 0 ? !column.IsNull() : !(column.IsNull() || column.IsText())) clean = false;
    if (!column.IsText()) return;
    if (!IsEmptyOrValidText(column.Text())) clean = false;
    const std::string text = ToValidUtf8(column.Text());
    if (roles.Is(kContactFirst, p)) person.first = text;
    if (roles.Is(kContactLast, p)) person.last = text;
    if (roles.Is(kContactOrganization, p)) person.organization = text;
    if (roles.Is(kContactPhone, p)) phoneText = text;
    if (roles.Is(kContactEmail, p)) person.emails = Values(text);
    if (roles.Is(kContactAddress, p) && !text.empty()) person.addresses = {text};
    if (roles.Is(kContactSocial, p) && !text.empty()) person.socials = {text};
    if (roles.Is(kContactUrl, p)) person.urls = Values(text);
  });
  // Bytes of deleted space that do not read as a row of the table are not a
  // person.
  if (row.deleted != 0 && (!clean || HasControlCharacter(phoneText))) return std::nullopt;
  person.phones = NumbersOfSearchText(phoneText);
  // Zeroed space reads as a row of NULLs: nobody.
  if (row.deleted != 0 && person.IsEmpty()) return std::nullopt;
  return person;
}

void ReadContactTable(CSqliteFileParser& parser,
                      const std::function<bool(const DecodedRow&)>& visit) {
  RowHandlers handlers;
  // Live rows teach the column count and the row-id maximum.
  handlers.live = [&](const DecodedRow& row, uint64_t) {
    parser.SetContactColumnCount(static_cast<int32_t>(row.EndColumn()));
    if (row.rowId > parser.ContactRowIdMax()) parser.SetContactRowIdMax(row.rowId);
    return visit(row);
  };
  // Carved rows are read with the live rows' column count (counted in
  // columns: a serial type may take more than one byte), or with the
  // expected column count before any live row was read.
  handlers.carved = [&](std::span<const uint8_t> bytes, int32_t expected) {
    const int32_t learnt = parser.ContactColumnCount();
    const auto row = DecodeCarved(bytes, learnt > 0 ? learnt : expected);
    return row && visit(*row);
  };
  ReadTableRows(parser, kContactTable, handlers);
}

void ReadSearchRows(CSqliteFileParser& parser, bool iosTwelveOrLater,
                    std::vector<PersonDraft>& people) {
  const ColumnRoles roles = SchemaRoles(parser, kContactTable, ContactRoles(iosTwelveOrLater));
  ReadContactTable(parser, [&](const DecodedRow& row) {
    auto person = DecodeSearchRow(row, roles);
    if (!person) return false;
    people.push_back(std::move(*person));
    return true;
  });
}

namespace {

// The index after the longest run of two or more words from `first` that
// spells one of `numbers` in another form, or `first` when there is none.
size_t EndOfKnownNumber(const std::vector<std::string_view>& words, size_t first,
                        const std::vector<std::string>& numbers) {
  const size_t limit = std::min(words.size(), first + kMaxWordsInNumber);
  for (size_t end = limit; end > first + 1; --end) {
    const std::string joined = JoinWords(words, first, end - 1);
    for (const std::string& number : numbers) {
      if (SameNumber(joined, number)) return end;
    }
  }
  return first;
}

}  // namespace

std::vector<std::string> NumbersOfSearchText(std::string_view phoneText) {
  const std::vector<std::string_view> words = Words(phoneText);
  std::vector<std::string> numbers;
  for (size_t i = 0; i < words.size();) {
    // Words that together spell a number taken before ("07700 900123" after
    // "+447700900123") are another form of it, not numbers of their own.
    if (const size_t end = EndOfKnownNumber(words, i, numbers); end > i) {
      i = end;
      continue;
    }
    // The written form ends at the word before the first search form that
    // spells its digits with a prefix; without one, a word is a number alone.
    size_t last = i;
    for (size_t j = i; j + 1 < words.size() && j < i + kMaxWordsInNumber; ++j) {
      if (IsSearchForm(words[j + 1]) &&
          SpellsWithPrefix(words[j + 1], NumberDigits(JoinWords(words, i, j)))) {
        last = j;
        break;
      }
    }
    std::string written = JoinWords(words, i, last);
    i = last + 1;
    const bool known = std::any_of(numbers.begin(), numbers.end(), [&](const std::string& number) {
      return IsFormOf(written, number);
    });
    if (!known) numbers.push_back(std::move(written));
  }
  return numbers;
}

}  // namespace retrivo::dbrecovery
