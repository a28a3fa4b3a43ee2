#include "dbrecovery/apps/contacts_db.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "dbrecovery/apps/contact_decoding.h"
#include "dbrecovery/apps/record_columns.h"
#include "dbrecovery/apps/table_reading.h"
#include "dbrecovery/apps/text_conversion.h"

namespace retrivo::dbrecovery {

namespace {

// Reads the content table; `add` gets each row's columns, row id and
// deleted flag. Live rows teach the contact column count (the bytes of their
// serial types) and the row-id maximum; carved rows are read with that count,
// or with the expected column count before any live row was read.
template <typename Add>
void ReadContactTable(AppDatabase& db, Add add) {
  RowHandlers handlers;
  handlers.live = [&](const LiveRow& row) {
    const auto record = ReadRecord(row.record);
    if (!record) return false;
    db.SetCount(ParserCount::kContactColumns,
                static_cast<int32_t>(record->headerSize - record->headerSizeLength));
    if (row.rowId > db.ContactRowIdMax()) db.SetContactRowIdMax(row.rowId);
    return add(std::span<const RecordColumn>(record->columns), row.rowId, row.deleted);
  };
  handlers.carved = [&](const CarvedRow& row) {
    const int32_t typeBytes = db.Count(ParserCount::kContactColumns);
    const auto columns =
        typeBytes > 0 ? ReadCarvedColumnsByLength(row.bytes, static_cast<size_t>(typeBytes))
                      : ReadCarvedColumns(row.bytes, row.expectedColumnCount);
    return columns && add(std::span<const RecordColumn>(*columns), uint64_t{0}, 1);
  };
  db.ReadTable(kContactTable, handlers);
}

ColumnRoles SchemaContactRoles(AppDatabase& db, bool iosTwelveOrLater) {
  ColumnRoles roles = ContactRoles(iosTwelveOrLater);
  roles.ApplySchema(db.CreateTableSql(kContactTable));
  return roles;
}

// One line of the contacts file, or nullopt when the row is rejected.
std::optional<std::string> ContactCsvLine(std::span<const RecordColumn> columns, uint64_t rowId) {
  std::map<int, std::string> texts;
  texts[0] = std::to_string(rowId) + ",";
  const int lastPosition = columns.empty() ? 0 : columns.back().position;
  for (const RecordColumn& column : columns) {
    const int p = column.position;
    if (p == 0) continue;  // the row-id alias: the row id stands there
    const bool last = p == lastPosition;
    const uint64_t type = column.serialType;
    std::string text;
    if (type == 0 || type == 13) {
      text = last ? "NULL" : "NULL,";
    } else if (type >= 1 && type <= 6) {
      text = std::to_string(column.Integer()) + ",";
    } else if (type == 7) {
      char number[32];
      std::snprintf(number, sizeof number, "%.17g", column.Float());
      text = std::string(number) + ",";
    } else if (column.IsText()) {
      if (!IsCleanText(column.Text())) return std::nullopt;
      text = QuotedCsvText(column.Text());
      if (!last) text += ",";
    } else {
      continue;  // constants, reserved types and blobs write nothing
    }
    if (last) text += "\r\n";
    texts[p] = std::move(text);
  }
  std::string line;
  for (const auto& [position, text] : texts) line += text;
  if (!line.ends_with("\r\n")) line += "\r\n";
  return line;
}

struct FileCloser {
  void operator()(std::FILE* file) const { std::fclose(file); }
};

}  // namespace

Status ReadContactRows(AppDatabase& db, bool iosTwelveOrLater, std::vector<ContactItem>& contacts) {
  db.SetIosTwelveOrLater(iosTwelveOrLater);
  const ColumnRoles roles = SchemaContactRoles(db, iosTwelveOrLater);
  ReadContactTable(db, [&](std::span<const RecordColumn> columns, uint64_t, int deleted) {
    auto contact = DecodeContact(columns, roles, deleted);
    if (!contact) return false;
    contacts.push_back(std::move(*contact));
    return true;
  });
  return kStatusOk;
}

Status ReadContacts(const std::filesystem::path& contactsDb, bool iosTwelveOrLater,
                    std::vector<ContactItem>& contacts, uint64_t& largestRowId) {
  AppDatabase db;
  const Status status = db.Open(contactsDb);
  std::vector<ContactItem> found;
  if (status == kStatusOk) ReadContactRows(db, iosTwelveOrLater, found);

  // Only people with phone text are listed; their numbers one a line.
  for (ContactItem& contact : found) {
    if (contact.phones.empty()) continue;
    if (contact.name.empty()) contact.name = "No Name";
    contact.phones = RebuildPhoneText(contact.phones);
    contacts.push_back(std::move(contact));
  }
  std::stable_sort(contacts.begin(), contacts.end(), [](const ContactItem& a, const ContactItem& b) {
    return LessIgnoringCase(a.name, b.name);
  });
  if (status == kStatusOk) largestRowId = db.ContactRowIdMax();
  return status;
}

Status WriteContactsCsv(const std::filesystem::path& contactsDb,
                        const std::filesystem::path& csvFile, uint64_t largestRowId) {
  AppDatabase db;
  if (Status status = db.Open(contactsDb); status != kStatusOk) return status;
  db.SetContactRowIdMax(largestRowId);

  std::unique_ptr<std::FILE, FileCloser> out(std::fopen(csvFile.c_str(), "ab"));
  if (!out) return errno != 0 ? errno : kStatusMissing;

  uint64_t nextRowId = largestRowId;
  ReadContactTable(db, [&](std::span<const RecordColumn> columns, uint64_t rowId, int) {
    const uint64_t lineRowId = rowId != 0 ? rowId : nextRowId + 1;
    const auto line = ContactCsvLine(columns, lineRowId);
    if (!line) return false;
    if (rowId == 0) nextRowId = lineRowId;
    std::fwrite(line->data(), 1, line->size(), out.get());
    return true;
  });
  std::fflush(out.get());
  return kStatusOk;
}

}  // namespace retrivo::dbrecovery
