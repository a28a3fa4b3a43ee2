// Decoding one row of `ABPersonFullTextSearch_content` (see contacts_db.h),
// shared by the contacts step, the messages step and the call history step.
#pragma once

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

// The roles at the positions of the older layout, or of iOS 12 and later
// (from the phone text on, one higher).
[[nodiscard]] ColumnRoles ContactRoles(bool iosTwelveOrLater);

// The contact of a row, or nullopt when the row is rejected: a text column
// that does not convert cleanly, or phone text with a control character.
[[nodiscard]] std::optional<ContactItem> DecodeContact(const DecodedRow& row,
                                                       const ColumnRoles& roles);

// Reads the content table of the database open in `parser` and appends every
// accepted row, unfiltered, to `contacts`. Live rows set the parser's
// contact column count and contact row-id maximum. Used by the contacts,
// messages and call history steps alike.
void ReadContactRows(CSqliteFileParser& parser, bool iosTwelveOrLater,
                     std::vector<ContactItem>& contacts);

// Runs the content table with a row visitor that gets every live and carved
// row (the counting rules of ReadContactRows); used by the contacts file
// writer as well.
void ReadContactTable(CSqliteFileParser& parser,
                      const std::function<bool(const DecodedRow&)>& visit);

// The numbers of the phone text, one a line: each space-ended piece of at
// least 7 characters, unless its fourth- and third-last characters equal
// those of the number taken before it; the text after the last space is
// never taken.
[[nodiscard]] std::string RebuildPhoneText(std::string_view phoneText);

}  // namespace retrivo::dbrecovery
