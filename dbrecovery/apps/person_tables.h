// The people of the address book as its own tables keep them, from iOS 5 on:
//
//   ABPerson             ROWID, First, Last, Middle, ..., Organization, ...
//   ABMultiValue         UID, record_id (-> ABPerson.ROWID), property,
//                        identifier, label, value
//   ABMultiValueEntry    parent_id (-> ABMultiValue.UID), key
//                        (-> ABMultiValueEntryKey.ROWID), value
//   ABMultiValueEntryKey value: "Street", "City", "State", "ZIP", "Country",
//                        "CountryCode", "service", "username", "url", ...
//
//   property  ABMultiValue.value
//   --------  ------------------------------------------------------------
//    3        phone number as written: "(555) 010-4477"
//    4        e-mail address
//    5        postal address: empty, its parts are ABMultiValueEntry rows
//   22        web address
//   46        social profile: empty, its parts (service, username, url) are
//             ABMultiValueEntry rows
//
// Columns are found by their names. Every table is read with its deleted rows
// (generic_carver.h): a person's ROWID, a value's UID survive only in live
// rows and in whole cells of free pages; a carved value still names its
// person by record_id.
//
// What the tables give:
//   - each person (live, or deleted) with the values whose record_id is its
//     ROWID;
//   - the values a live person no longer has (deleted values whose record_id
//     is a live person and that the person does not hold any more), as a
//     deleted person of the same name;
//   - the values of a person whose ABPerson row is gone altogether, as a
//     deleted person without a name (`rowId` = their record_id).
#pragma once

#include <vector>

#include "dbrecovery/apps/contact_decoding.h"
#include "dbrecovery/sqlite/sqlite_file_parser.h"

namespace retrivo::dbrecovery {

inline constexpr std::string_view kPersonTable = "ABPerson";

struct PersonTables {
  std::vector<PersonDraft> people;   // live people first, then deleted ones
  std::vector<PersonDraft> orphans;  // values of people whose row is gone
};

// Whether the database open in `parser` has the ABPerson table.
[[nodiscard]] bool HasPersonTable(CSqliteFileParser& parser);

// Reads ABPerson and its value tables from the database open in `parser`.
[[nodiscard]] PersonTables ReadPersonTables(CSqliteFileParser& parser);

// The one-line text of a postal address from its parts (key, value), in the
// order an address is written: "One Apple Park Way, Cupertino, CA 95014,
// United States". The country code is left out when the country is named.
[[nodiscard]] std::string PostalAddressText(
    const std::vector<std::pair<std::string, std::string>>& parts);

}  // namespace retrivo::dbrecovery
