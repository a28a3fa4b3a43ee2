#include "dbrecovery/apps/contacts_db.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>

#include "dbrecovery/apps/contact_decoding.h"
#include "dbrecovery/apps/contact_list.h"
#include "dbrecovery/apps/csv_line.h"
#include "dbrecovery/apps/person_tables.h"
#include "dbrecovery/apps/phone_numbers.h"
#include "dbrecovery/apps/table_reading.h"
#include "dbrecovery/apps/text_conversion.h"

namespace retrivo::dbrecovery {

namespace {

// One line of the contacts file, or nullopt when the row is rejected:
//
//   serial type        written
//   -----------------  -------------------------------------------------
//   0, 13              NULL,          (NULL in the last column)
//   1 to 6             the integer in decimal, a comma
//   7                  the number, a comma
//   8 to 12, blobs     nothing
//   text               the text quoted (see QuotedCsvText), a comma (none
//                      in the last column); a text that does not convert
//                      cleanly rejects the row
//
// Position 0 holds the row id (empty for a carved row: none is made up) and
// a comma; the last column ends the line with "\r\n".
std::optional<std::string> ContactCsvLine(const DecodedRow& row) {
  CsvLine line(row.rowId);
  const int lastPosition = static_cast<int>(row.EndColumn()) - 1;
  bool rejected = false;
  ForEachColumn(row, [&](int p, const ColumnValue& column) {
    if (p == 0) return;  // the row-id alias: the row id stands there
    const bool last = p == lastPosition;
    const uint64_t type = column.serialType;
    if (type == 0 || type == 13) {
      line.Set(p, last ? "NULL" : "NULL,");
    } else if (column.IsInteger() && type <= 6) {
      line.Set(p, std::to_string(column.integer) + ",");
    } else if (column.IsReal()) {
      line.Set(p, NumberText(column.real) + ",");
    } else if (column.IsText()) {
      if (!IsEmptyOrValidText(column.Text())) rejected = true;
      line.Set(p, QuotedCsvText(column.Text()) + (last ? "" : ","));
    }
  });
  if (rejected) return std::nullopt;
  return line.Text();
}

}  // namespace

namespace {

bool HasValues(const PersonDraft& p) {
  return !p.phones.empty() || !p.emails.empty() || !p.addresses.empty() || !p.urls.empty() ||
         !p.socials.empty();
}

// Whether the values of a person whose row is gone belong to a deleted
// person found elsewhere: a number or an e-mail address in common.
bool SharesValue(const PersonDraft& orphan, const PersonDraft& person) {
  for (const std::string& phone : orphan.phones) {
    for (const std::string& known : person.phones) {
      if (SameNumber(phone, known)) return true;
    }
  }
  for (const std::string& email : orphan.emails) {
    for (const std::string& known : person.emails) {
      if (LowerAscii(email) == LowerAscii(known)) return true;
    }
  }
  return false;
}

// Puts the values of a person whose row is gone on the deleted person they
// belong to: whole numbers as written replace the search forms of the same
// number.
void MergeValues(PersonDraft& person, PersonDraft&& orphan) {
  for (std::string& phone : orphan.phones) {
    const auto same =
        std::find_if(person.phones.begin(), person.phones.end(),
                     [&](const std::string& known) { return SameNumber(known, phone); });
    if (same != person.phones.end()) {
      *same = std::move(phone);
    } else {
      person.phones.push_back(std::move(phone));
    }
  }
  const auto addNew = [](std::vector<std::string>& field, std::vector<std::string>& more) {
    for (std::string& value : more) {
      if (std::find(field.begin(), field.end(), value) == field.end())
        field.push_back(std::move(value));
    }
  };
  addNew(person.emails, orphan.emails);
  addNew(person.addresses, orphan.addresses);
  addNew(person.urls, orphan.urls);
  addNew(person.socials, orphan.socials);
}

// The people of an address book that has ABPerson: the person tables, with
// the search table for deleted people whose ABPerson row is gone.
std::vector<PersonDraft> PeopleOfPersonTables(CSqliteFileParser& parser,
                                              std::vector<PersonDraft>&& searchRows) {
  PersonTables tables = ReadPersonTables(parser);
  std::vector<PersonDraft> people = std::move(tables.people);
  std::unordered_map<uint64_t, size_t> live;  // ROWID -> index in people
  for (size_t i = 0; i < people.size(); ++i) {
    if (people[i].deleted == 0 && people[i].rowId != 0) live.emplace(people[i].rowId, i);
  }
  const size_t firstFromSearch = people.size();
  for (PersonDraft& row : searchRows) {
    if (row.deleted == 0) {
      if (const auto found = live.find(row.rowId); found != live.end()) {
        // A person whose values only the search table holds (files made by
        // other tools than the phone) keeps them.
        PersonDraft& person = people[found->second];
        if (!HasValues(person)) {
          person.phones = std::move(row.phones);
          person.emails = std::move(row.emails);
          person.addresses = std::move(row.addresses);
          person.urls = std::move(row.urls);
          person.socials = std::move(row.socials);
        }
        continue;
      }
      row.deleted = 1;  // the search table still lists someone the address book lost
    }
    people.push_back(std::move(row));
  }
  for (PersonDraft& orphan : tables.orphans) {
    const auto owner = std::find_if(people.begin() + ptrdiff_t(firstFromSearch), people.end(),
                                    [&](const PersonDraft& p) { return SharesValue(orphan, p); });
    if (owner != people.end()) {
      MergeValues(*owner, std::move(orphan));
    } else {
      people.push_back(std::move(orphan));
    }
  }
  return people;
}

}  // namespace

Status ReadAddressBook(const std::filesystem::path& contactsDb, bool iosTwelveOrLater,
                       std::vector<ContactItem>& contacts, uint64_t& largestRowId) {
  CSqliteFileParser parser;
  if (Status status = parser.Open(contactsDb); status != kStatusOk) return status;
  std::vector<PersonDraft> people;
  ReadSearchRows(parser, iosTwelveOrLater, people);
  if (HasPersonTable(parser)) people = PeopleOfPersonTables(parser, std::move(people));
  DropRepeatedPeople(people);
  for (const PersonDraft& person : people) contacts.push_back(ToContactItem(person));
  largestRowId = parser.ContactRowIdMax();
  return kStatusOk;
}

Status ReadContacts(const std::filesystem::path& contactsDb, bool iosTwelveOrLater,
                    std::vector<ContactItem>& contacts, uint64_t& largestRowId) {
  std::vector<ContactItem> found;
  const Status status = ReadAddressBook(contactsDb, iosTwelveOrLater, found, largestRowId);
  for (ContactItem& contact : found) {
    if (contact.name.empty()) contact.name = "No Name";
    contacts.push_back(std::move(contact));
  }
  std::stable_sort(
      contacts.begin(), contacts.end(),
      [](const ContactItem& a, const ContactItem& b) { return LessIgnoringCase(a.name, b.name); });
  return status;
}

Status WriteContactsCsv(const std::filesystem::path& contactsDb,
                        const std::filesystem::path& csvFile, uint64_t largestRowId) {
  CSqliteFileParser parser;
  if (Status status = parser.Open(contactsDb); status != kStatusOk) return status;
  parser.SetContactRowIdMax(largestRowId);

  CsvFile out;
  if (Status status = out.Open(csvFile); status != kStatusOk) return status;
  ReadContactTable(parser, [&](const DecodedRow& row) {
    const auto line = ContactCsvLine(row);
    if (!line) return false;
    out.Append(*line);
    return true;
  });
  return out.Close();
}

}  // namespace retrivo::dbrecovery
