#include "dbrecovery/apps/contacts_db.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "dbrecovery/apps/contact_decoding.h"
#include "dbrecovery/apps/contact_list.h"
#include "dbrecovery/apps/csv_line.h"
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
// Position 0 holds the row id and a comma; the last column ends the line
// with "\r\n".
std::optional<std::string> ContactCsvLine(const DecodedRow& row, uint64_t rowId) {
  CsvLine line(rowId);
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

Status ReadAddressBook(const std::filesystem::path& contactsDb, bool iosTwelveOrLater,
                       std::vector<ContactItem>& contacts, uint64_t& largestRowId) {
  CSqliteFileParser parser;
  if (Status status = parser.Open(contactsDb); status != kStatusOk) return status;
  std::vector<PersonDraft> people;
  ReadSearchRows(parser, iosTwelveOrLater, people);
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
  uint64_t nextRowId = largestRowId;
  ReadContactTable(parser, [&](const DecodedRow& row) {
    const uint64_t lineRowId = row.rowId != 0 ? row.rowId : nextRowId + 1;
    const auto line = ContactCsvLine(row, lineRowId);
    if (!line) return false;
    if (row.rowId == 0) nextRowId = lineRowId;
    out.Append(*line);
    return true;
  });
  return kStatusOk;
}

}  // namespace retrivo::dbrecovery
