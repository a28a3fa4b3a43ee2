// Decoding one row of `ABPersonFullTextSearch_content` (see contacts_db.h),
// shared by the contacts step, the messages step and the call history step.
#pragma once

#include <optional>
#include <vector>
#include <span>
#include <string>
#include <string_view>

#include "dbrecovery/apps/column_roles.h"
#include "dbrecovery/apps/record_columns.h"
#include "engine/records.h"
#include "engine/status.h"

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
[[nodiscard]] std::optional<ContactItem> DecodeContact(std::span<const RecordColumn> columns,
                                                       const ColumnRoles& roles, int deleted);

class AppDatabase;

// Runs the table procedure of the content table over an opened database and
// appends every accepted row, unfiltered, to `contacts`. Live rows set the
// reader's contact column count and row-id maximum. Used by the contacts,
// messages and call history steps alike.
Status ReadContactRows(AppDatabase& db, bool iosTwelveOrLater, std::vector<ContactItem>& contacts);

// The numbers of the phone text, one a line: each space-ended piece of at
// least 7 characters, unless its fourth- and third-last characters equal
// those of the number taken before it; the text after the last space is
// never taken.
[[nodiscard]] std::string RebuildPhoneText(std::string_view phoneText);

}  // namespace retrivo::dbrecovery
