#include "dbrecovery/apps/person_tables.h"

#include <algorithm>
#include <cctype>
#include <map>
#include <optional>
#include <string>
#include <unordered_map>
#include <variant>

#include "dbrecovery/apps/phone_numbers.h"
#include "dbrecovery/apps/text_conversion.h"
#include "dbrecovery/sqlite/generic_carver.h"

namespace retrivo::dbrecovery {

namespace {

constexpr std::string_view kValueTable = "ABMultiValue";
constexpr std::string_view kEntryTable = "ABMultiValueEntry";
constexpr std::string_view kEntryKeyTable = "ABMultiValueEntryKey";

constexpr int64_t kPropertyPhone = 3;
constexpr int64_t kPropertyEmail = 4;
constexpr int64_t kPropertyAddress = 5;
constexpr int64_t kPropertyUrl = 22;
constexpr int64_t kPropertySocial = 46;

// The parts of a multi-part value (address, social profile), by its UID:
// entry key name and value.
using EntryParts = std::unordered_map<uint64_t, std::vector<std::pair<std::string, std::string>>>;

bool SameName(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) ==
                  std::tolower(static_cast<unsigned char>(y));
         });
}

// A table with its live and deleted rows, its columns found by name.
class Table {
 public:
  Table(CSqliteFileParser& parser, std::string_view name) {
    std::string error;
    (void)CarveTable(parser, name, carved_, error);  // a missing table has no rows
  }
  [[nodiscard]] const std::vector<CarvedRow>& Rows() const { return carved_.rows; }
  // The position of a column, or -1.
  [[nodiscard]] int Column(std::string_view name) const {
    const auto& columns = carved_.schema.columns;
    for (size_t i = 0; i < columns.size(); ++i) {
      if (SameName(columns[i], name)) return static_cast<int>(i);
    }
    return -1;
  }
  // Text of a column (made valid UTF-8), "" when it holds none.
  [[nodiscard]] static std::string Text(const CarvedRow& row, int column) {
    if (column < 0 || size_t(column) >= row.values.size()) return {};
    const auto* text = std::get_if<std::string>(&row.values[size_t(column)]);
    return text ? ToValidUtf8(*text) : std::string();
  }
  [[nodiscard]] static std::optional<int64_t> Integer(const CarvedRow& row, int column) {
    if (column < 0 || size_t(column) >= row.values.size()) return std::nullopt;
    const auto* number = std::get_if<int64_t>(&row.values[size_t(column)]);
    return number ? std::optional<int64_t>(*number) : std::nullopt;
  }

 private:
  CarvedTable carved_;
};

// Entry key names by ROWID.
std::unordered_map<uint64_t, std::string> ReadEntryKeys(CSqliteFileParser& parser) {
  const Table table(parser, kEntryKeyTable);
  const int value = table.Column("value");
  std::unordered_map<uint64_t, std::string> keys;
  for (const CarvedRow& row : table.Rows()) {
    if (row.rowId != 0) keys.emplace(row.rowId, Table::Text(row, value));
  }
  return keys;
}

// The parts of every multi-part value. A deleted entry counts only where no
// live entry gives the same part of the same value.
EntryParts ReadEntryParts(CSqliteFileParser& parser) {
  const std::unordered_map<uint64_t, std::string> keys = ReadEntryKeys(parser);
  const Table table(parser, kEntryTable);
  const int parentColumn = table.Column("parent_id");
  const int keyColumn = table.Column("key");
  const int valueColumn = table.Column("value");
  EntryParts parts;
  for (const CarvedRow& row : table.Rows()) {  // live rows come first
    const auto parent = Table::Integer(row, parentColumn);
    const auto key = Table::Integer(row, keyColumn);
    if (!parent || !key || *parent <= 0) continue;
    const auto name = keys.find(static_cast<uint64_t>(*key));
    std::string value = Table::Text(row, valueColumn);
    if (name == keys.end() || value.empty()) continue;
    auto& list = parts[static_cast<uint64_t>(*parent)];
    if (std::none_of(list.begin(), list.end(),
                     [&](const auto& p) { return p.first == name->second; })) {
      list.emplace_back(name->second, std::move(value));
    }
  }
  return parts;
}

std::string PartOf(const std::vector<std::pair<std::string, std::string>>& parts,
                   std::string_view key) {
  for (const auto& [name, value] : parts) {
    if (SameName(name, key)) return value;
  }
  return {};
}

// "Facebook: ann.lee", or the profile's address when it has no user name.
std::string SocialProfileText(const std::vector<std::pair<std::string, std::string>>& parts) {
  const std::string service = PartOf(parts, "service");
  const std::string user = PartOf(parts, "username");
  if (!user.empty()) return service.empty() ? user : service + ": " + user;
  const std::string url = PartOf(parts, "url");
  return url.empty() ? PartOf(parts, "displayname") : url;
}

// The field of a draft a property fills, or nullptr for properties not shown.
std::vector<std::string>* FieldOf(PersonDraft& person, int64_t property) {
  switch (property) {
    case kPropertyPhone:
      return &person.phones;
    case kPropertyEmail:
      return &person.emails;
    case kPropertyAddress:
      return &person.addresses;
    case kPropertyUrl:
      return &person.urls;
    case kPropertySocial:
      return &person.socials;
    default:
      return nullptr;
  }
}

// Whether a field already holds a value (numbers compared as numbers,
// e-mail addresses without letter case).
bool Holds(const std::vector<std::string>& field, int64_t property, const std::string& value) {
  return std::any_of(field.begin(), field.end(), [&](const std::string& known) {
    if (known == value) return true;
    if (property == kPropertyPhone) return SameNumber(known, value);
    if (property == kPropertyEmail) return LowerAscii(known) == LowerAscii(value);
    return false;
  });
}

// Adds a value to a person. Each value row the phone keeps is shown, even
// two spellings of one number; only a repeat of the same text is left out.
void AddValue(PersonDraft& person, int64_t property, std::string value) {
  std::vector<std::string>* field = FieldOf(person, property);
  if (field != nullptr && std::find(field->begin(), field->end(), value) == field->end()) {
    field->push_back(std::move(value));
  }
}

PersonDraft NamedLike(const PersonDraft& person, uint64_t rowId) {
  PersonDraft copy;
  copy.deleted = 1;
  copy.rowId = rowId;
  copy.first = person.first;
  copy.last = person.last;
  copy.organization = person.organization;
  return copy;
}

}  // namespace

bool HasPersonTable(CSqliteFileParser& parser) {
  return parser.TableSql(kPersonTable).has_value();
}

std::string PostalAddressText(const std::vector<std::pair<std::string, std::string>>& parts) {
  std::string street = PartOf(parts, "Street");
  std::replace(street.begin(), street.end(), '\n', ' ');
  std::string stateZip = PartOf(parts, "State");
  if (const std::string zip = PartOf(parts, "ZIP"); !zip.empty()) {
    stateZip += (stateZip.empty() ? "" : " ") + zip;
  }
  std::string country = PartOf(parts, "Country");
  if (country.empty()) country = PartOf(parts, "CountryCode");
  std::string text;
  for (const std::string& piece : {street, PartOf(parts, "SubLocality"), PartOf(parts, "City"),
                                   PartOf(parts, "SubAdministrativeArea"), stateZip, country}) {
    if (piece.empty()) continue;
    if (!text.empty()) text += ", ";
    text += piece;
  }
  return text;
}

PersonTables ReadPersonTables(CSqliteFileParser& parser) {
  PersonTables out;
  std::unordered_map<uint64_t, size_t> liveById;     // ROWID -> index in out.people
  std::unordered_map<uint64_t, size_t> deletedById;  // ROWID of a person only deleted rows hold
  {
    const Table persons(parser, kPersonTable);
    const int first = persons.Column("First");
    const int last = persons.Column("Last");
    const int organization = persons.Column("Organization");
    for (const CarvedRow& row : persons.Rows()) {  // live rows come first
      PersonDraft person;
      person.deleted = row.deleted;
      person.rowId = row.rowId;
      person.first = Table::Text(row, first);
      person.last = Table::Text(row, last);
      person.organization = Table::Text(row, organization);
      if (row.rowId != 0) {
        if (row.deleted == 0) {
          liveById.emplace(row.rowId, out.people.size());
        } else if (!liveById.contains(row.rowId)) {
          deletedById.emplace(row.rowId, out.people.size());
        }
      }
      out.people.push_back(std::move(person));
    }
  }

  const EntryParts parts = ReadEntryParts(parser);
  const Table values(parser, kValueTable);
  const int recordColumn = values.Column("record_id");
  const int propertyColumn = values.Column("property");
  const int valueColumn = values.Column("value");
  std::map<uint64_t, PersonDraft> removed;      // values live people no longer have
  std::map<uint64_t, PersonDraft> orphans;      // values of people whose row is gone
  for (const CarvedRow& row : values.Rows()) {  // live rows come first
    const auto recordId = Table::Integer(row, recordColumn);
    const auto property = Table::Integer(row, propertyColumn);
    if (!recordId || !property || *recordId <= 0) continue;
    const auto owner = static_cast<uint64_t>(*recordId);
    std::string value = Table::Text(row, valueColumn);
    if (*property == kPropertyAddress || *property == kPropertySocial) {
      const auto found = row.rowId != 0 ? parts.find(row.rowId) : parts.end();
      if (found == parts.end()) continue;  // a carved value has lost its UID, and its parts
      value = *property == kPropertyAddress ? PostalAddressText(found->second)
                                            : SocialProfileText(found->second);
    }
    if (value.empty()) continue;

    if (const auto live = liveById.find(owner); live != liveById.end()) {
      PersonDraft& person = out.people[live->second];
      if (row.deleted == 0) {
        AddValue(person, *property, std::move(value));
      } else if (const auto* field = FieldOf(person, *property);
                 field != nullptr && !Holds(*field, *property, value)) {
        auto [at, added] = removed.try_emplace(owner, NamedLike(person, owner));
        AddValue(at->second, *property, std::move(value));
      }
    } else if (const auto gone = deletedById.find(owner); gone != deletedById.end()) {
      AddValue(out.people[gone->second], *property, std::move(value));
    } else {
      PersonDraft& orphan = orphans[owner];
      orphan.deleted = 1;
      orphan.rowId = owner;
      AddValue(orphan, *property, std::move(value));
    }
  }
  for (auto& [id, person] : removed) out.people.push_back(std::move(person));
  for (auto& [id, person] : orphans) out.orphans.push_back(std::move(person));
  return out;
}

}  // namespace retrivo::dbrecovery
