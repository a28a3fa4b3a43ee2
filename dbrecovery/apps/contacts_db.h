// The contacts database (AddressBook.sqlitedb): the people of the address book.
//
// Two sources, live rows and deleted rows whose bytes remain (`deleted` 1):
//
//   - the person tables ABPerson and ABMultiValue (person_tables.h), from
//     iOS 5 on: names, organisation and each value whole, as written
//     ("(555) 010-4477");
//   - the full-text-search content table `ABPersonFullTextSearch_content`
//     of later versions (iOS 5 has none), which keeps each person's names,
//     company, phone numbers, e-mail addresses, postal address, social
//     profile and web address as search text in one row:
//
//   position  iOS 11 and older   iOS 12 and later    field
//   --------  -----------------  ------------------  -----------------------
//    0        docid              docid               (row id = ABPerson ROWID)
//    1        c0First            c0First             name, first part
//    2        c1Last             c1Last              name, last part
//    7        c6Organization     c6Organization      company
//   16 / 17   phone text         c16Phone            phones (NumbersOfSearchText)
//   17 / 18   e-mail             c17Email            email
//   18 / 19   postal address     c18Address          address
//   19 / 20   social profile     c19SocialProfile    social
//   20 / 21   web address        c20URL              url
//
//   The columns the table's own schema names ("c16Phone" holds "Phone") take
//   precedence over these positions.
//
// Where ABPerson exists it is the source of the people; the search table
// adds the deleted people whose ABPerson row is gone (its deleted rows keep
// name and numbers together), and the numbers of a gone person's deleted
// ABMultiValue rows make that person's numbers whole again. Where ABPerson
// is missing, the search table is the only source. The contacts file
// (WriteContactsCsv) is the search table's rows as they are.
#pragma once

#include <cstdint>
#include <filesystem>
#include <vector>

#include "model/records.h"
#include "model/status.h"

namespace retrivo::dbrecovery {

// Every person of the address book, live and deleted, unsorted, live people
// first: names as ContactDisplayName makes them ("" for a person without
// one), each field one value a line. Deleted rows that only repeat a live
// person or one another are left out. `largestRowId` receives the largest
// row id among the live rows of the search table (0 when none; unchanged
// when the file cannot be opened). Returns the open error of the file, or 0.
// Used by the contacts step and by the name matcher (contact_names.h).
[[nodiscard]] Status ReadAddressBook(const std::filesystem::path& contactsDb, bool iosTwelveOrLater,
                                     std::vector<ContactItem>& contacts, uint64_t& largestRowId);

// Lists every person of the address book (ReadAddressBook), also those
// without a phone number, sorted stably by name (letter case ignored); a
// person without a name or organisation is "No Name". Adds to `contacts`
// (the sorted list of what it held plus the new rows replaces it).
// `largestRowId` as above. Returns the open error of the file, or 0.
[[nodiscard]] Status ReadContacts(const std::filesystem::path& contactsDb, bool iosTwelveOrLater,
                                  std::vector<ContactItem>& contacts, uint64_t& largestRowId);

// Appends every live and deleted row of the table to `csvFile` as one line
// of comma-separated SQL values ending in "\r\n". A carved row has no row id
// (the line starts with its comma); none is made up (`largestRowId`, the
// value ReadContacts handed out, only guides the carving). Returns the open
// error of the database or of `csvFile`, the first write error of `csvFile`
// (the caller removes that file), or 0.
[[nodiscard]] Status WriteContactsCsv(const std::filesystem::path& contactsDb,
                                      const std::filesystem::path& csvFile, uint64_t largestRowId);

}  // namespace retrivo::dbrecovery
