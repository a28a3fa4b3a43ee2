// Decoding people: one row of the full-text-search content table
// `ABPersonFullTextSearch_content` (see contacts_db.h), the name a person is
// listed under, and the numbers of the table's phone search text.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "dbrecovery/apps/column_roles.h"
#include "dbrecovery/sqlite/candidate_decoding.h"
#include "dbrecovery/sqlite/sqlite_file_parser.h"
#include "model/records.h"

namespace retrivo::dbrecovery {

inline constexpr std::string_view kContactTable = "ABPersonFullTextSearch_content";

enum ContactRole : int {
  kContactFirst,
  kContactLast,
  kContactOrganization,
  kContactPhone,
  kContactEmail,
  kContactAddress,
  kContactSocial,
  kContactUrl,
};

// One person as a table gave it, before the contact list is made: the name
// parts apart, each value on its own.
struct PersonDraft {
  int deleted = 0;     // 0 a live row; 1 a row from deleted space
  uint64_t rowId = 0;  // ABPerson ROWID or search-table docid; 0 when carved
  std::string first;
  std::string last;
  std::string organization;
  std::vector<std::string> phones;  // as written: "(555) 010-4477"
  std::vector<std::string> emails;
  std::vector<std::string> addresses;
  std::vector<std::string> urls;
  std::vector<std::string> socials;

  // Whether the draft holds nothing to show.
  [[nodiscard]] bool IsEmpty() const;
};

// The name a person is listed under: first and last name joined with a space
// ("Ann Lee"); when both parts are written in CJK scripts, family name first
// without a space, as those names are written ("王小明"); one part alone as it
// is; a person without either is named by the organisation; "" when there is
// nothing.
[[nodiscard]] std::string ContactDisplayName(std::string_view first, std::string_view last,
                                             std::string_view organization);

// The contact record of a draft: its display name (empty when it has none)
// and each field one value a line.
[[nodiscard]] ContactItem ToContactItem(const PersonDraft& draft);

// The roles at the positions of the older layout, or of iOS 12 and later
// (from the phone text on, one higher).
[[nodiscard]] ColumnRoles ContactRoles(bool iosTwelveOrLater);

// The person of a content-table row. A row from deleted space is rejected
// (nullopt) when it does not read as a row of the table (a value other than
// text or NULL, a docid stored in the record), a text column does not
// convert cleanly, its phone text holds a control character or it holds
// nothing; a live row is always taken, its text made valid.
[[nodiscard]] std::optional<PersonDraft> DecodeSearchRow(const DecodedRow& row,
                                                         const ColumnRoles& roles);

// Reads the content table of the database open in `parser` and appends every
// accepted row to `people`. Live rows set the parser's contact column count
// and contact row-id maximum.
void ReadSearchRows(CSqliteFileParser& parser, bool iosTwelveOrLater,
                    std::vector<PersonDraft>& people);

// Runs the content table with a row visitor that gets every live and carved
// row (the counting rules of ReadSearchRows); used by the contacts file
// writer as well.
void ReadContactTable(CSqliteFileParser& parser,
                      const std::function<bool(const DecodedRow&)>& visit);

// The numbers of the table's phone search text. The phone makes that text
// from each number as written, followed by the forms it searches by:
//
//   "(919) 888-7386 +19198887386 01119198887386 0019198887386 19198887386
//    9198887386 8887386 112 "
//
// gives "(919) 888-7386" and "112". A written form is the words up to the
// word that spells its digits with a prefix; a word that is the same number
// as one taken before is one of its forms.
[[nodiscard]] std::vector<std::string> NumbersOfSearchText(std::string_view phoneText);

}  // namespace retrivo::dbrecovery
