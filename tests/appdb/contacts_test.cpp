#include <gtest/gtest.h>

#include <algorithm>

#include "appdb_fixtures.h"
#include "appdb_schemas.h"
#include "dbrecovery/apps/contact_decoding.h"
#include "dbrecovery/apps/contacts_db.h"

using namespace retrivo;
using namespace retrivo::dbrecovery;
using namespace appdb_test;

namespace {

// Inserts a person into the content table by column name.
void AddPerson(SqliteFile& db, int docid, std::string_view first, std::string_view last,
               std::string_view phoneColumn, std::string_view phones,
               std::string_view emailColumn = "", std::string_view email = "") {
  std::string columns = "docid";
  std::string values = std::to_string(docid);
  const auto add = [&](std::string_view column, std::string_view value) {
    if (value.empty()) return;
    columns += ", " + std::string(column);
    values += ", " + Sql(value);
  };
  add("c0First", first);
  add("c1Last", last);
  add(phoneColumn, phones);
  add(emailColumn, email);
  db.Exec("INSERT INTO ABPersonFullTextSearch_content (" + columns + ") VALUES (" + values + ");");
}

// An address book of the older layout: live people, one person whose phone
// text holds a control character, and two deleted people (one without
// phone text).
fs::path MakeOlderAddressBook(const TempDir& dir) {
  const fs::path file = dir / "AddressBook.sqlitedb";
  SqliteFile db(file);
  db.Exec(std::string(kContacts25) + ";");
  db.Exec(
      "INSERT INTO ABPersonFullTextSearch_content (docid, c0First, c1Last, c6Organization, "
      "c15Phone, c16Email) VALUES (1, 'Ann', 'Lee', 'Acme \"Tools\"', "
      "'5551234567 +15551234567 5559876543 ', 'ann@example.com');");
  AddPerson(db, 2, "", "", "c15Phone", "0123456789 9876543210 ");
  AddPerson(db, 3, "Zed", "", "", "");                    // no phone text
  AddPerson(db, 4, "bob", "", "c15Phone", "5557654321");  // no trailing space
  db.Exec(
      "INSERT INTO ABPersonFullTextSearch_content (docid, c0First, c15Phone) "
      "VALUES (5, 'Eve', '555' || char(1) || '1234567 ');");
  AddPerson(db, 6, "Carl", "Gone", "c15Phone", "5550001111 ", "c16Email", "carl@example.com");
  AddPerson(db, 7, "Dora", "Kept", "c15Phone", "5550002222 ");
  AddPerson(db, 8, "Alma", "", "c15Phone", "5550003333 ");
  db.Exec("DELETE FROM ABPersonFullTextSearch_content WHERE docid IN (3, 6);");
  return file;
}

class ContactsTest : public ::testing::Test {
 protected:
  void SetUp() override { SetTimeZone("UTC"); }
  TempDir dir_;
};

TEST_F(ContactsTest, ListsPeopleWithPhonesSortedByName) {
  const fs::path file = MakeOlderAddressBook(dir_);
  std::vector<ContactItem> contacts;
  uint64_t largest = 20000;
  ASSERT_EQ(ReadContacts(file, false, contacts, largest), kStatusOk);
  EXPECT_EQ(largest, 8u);

  std::vector<ContactItem> live;
  std::copy_if(contacts.begin(), contacts.end(), std::back_inserter(live),
               [](const ContactItem& c) { return c.deleted == 0; });
  ASSERT_EQ(live.size(), 5u);
  EXPECT_EQ(live[0].name, "Alma");
  EXPECT_EQ(live[1].name, "AnnLee");
  EXPECT_EQ(live[1].company, "Acme \"Tools\"");
  EXPECT_EQ(live[1].email, "ann@example.com");
  EXPECT_EQ(live[1].phones, "5551234567\n5559876543");
  EXPECT_EQ(live[2].name, "bob");  // letter case ignored in the sort
  EXPECT_EQ(live[2].phones, "");   // one number without a trailing space
  EXPECT_EQ(live[3].name, "DoraKept");
  EXPECT_EQ(live[4].name, "No Name");
  EXPECT_EQ(live[4].phones, "0123456789\n9876543210");

  // The sort is over the whole list, deleted people included.
  EXPECT_TRUE(std::is_sorted(contacts.begin(), contacts.end(),
                             [](const ContactItem& a, const ContactItem& b) {
                               return strcasecmp(a.name.c_str(), b.name.c_str()) < 0;
                             }));
}

TEST_F(ContactsTest, DeletedPeopleAreRecovered) {
  const fs::path file = MakeOlderAddressBook(dir_);
  std::vector<ContactItem> contacts;
  uint64_t largest = 20000;
  ASSERT_EQ(ReadContacts(file, false, contacts, largest), kStatusOk);
  const auto carl = std::find_if(contacts.begin(), contacts.end(),
                                 [](const ContactItem& c) { return c.name == "CarlGone"; });
  ASSERT_NE(carl, contacts.end()) << "a deleted person whose bytes remain is listed";
  EXPECT_EQ(carl->deleted, 1);
  EXPECT_EQ(carl->phones, "5550001111");
  EXPECT_EQ(carl->email, "carl@example.com");
  for (const ContactItem& c : contacts) EXPECT_NE(c.name, "Eve") << "control character in phones";
}

TEST_F(ContactsTest, LaterLayoutReadsTheShiftedColumns) {
  const fs::path file = dir_ / "AddressBook.sqlitedb";
  {
    SqliteFile db(file);
    db.Exec(std::string(kContacts26) + ";");
    AddPerson(db, 1, "Ann", "Lee", "c16Phone", "5551234567 ", "c17Email", "ann@example.com");
  }
  for (bool twelve : {true, false}) {  // the schema's names decide either way
    std::vector<ContactItem> contacts;
    uint64_t largest = 0;
    ASSERT_EQ(ReadContacts(file, twelve, contacts, largest), kStatusOk);
    ASSERT_EQ(contacts.size(), 1u) << twelve;
    EXPECT_EQ(contacts[0].phones, "5551234567");
    EXPECT_EQ(contacts[0].email, "ann@example.com");
  }
}

TEST_F(ContactsTest, MissingOrForeignFileReturnsItsError) {
  std::vector<ContactItem> contacts;
  uint64_t largest = 20000;
  EXPECT_NE(ReadContacts(dir_ / "absent", false, contacts, largest), kStatusOk);
  std::FILE* f = std::fopen((dir_ / "text").c_str(), "wb");
  std::fputs("this is not a database, just some text that is long enough", f);
  std::fclose(f);
  EXPECT_EQ(ReadContacts(dir_ / "text", false, contacts, largest), kStatusMissing);
  EXPECT_TRUE(contacts.empty());
  EXPECT_EQ(largest, 20000u);
  EXPECT_NE(WriteContactsCsv(dir_ / "absent", dir_ / "out.csv", 20000), kStatusOk);
  EXPECT_FALSE(fs::exists(dir_ / "out.csv"));
}

struct PhoneCase {
  const char* text;
  const char* rebuilt;
};

TEST(ContactPhoneText, Rebuild) {
  const PhoneCase cases[] = {
      {"5551234567 5559876543 ", "5551234567\n5559876543"},
      {"5551234567 +15551234567 ", "5551234567"},  // same number with a country prefix
      {"5551234567", ""},                          // the text after the last space is not taken
      {"5551234567 5559876543", "5551234567"},
      {"123 4567 5551234567 ", "5551234567"},  // short pieces are not numbers
      {"  5551234567  ", "5551234567"},
      {"", ""},
      {"5551234567 5550004599 5559876543 ", "5551234567\n5559876543"},
  };
  for (const PhoneCase& c : cases) EXPECT_EQ(RebuildPhoneText(c.text), c.rebuilt) << c.text;
}

TEST_F(ContactsTest, CsvMatchesTheExpectedFile) {
  const fs::path file = dir_ / "AddressBook.sqlitedb";
  {
    SqliteFile db(file);
    db.Exec(std::string(kContacts25) + ";");
    db.Exec(
        "INSERT INTO ABPersonFullTextSearch_content (docid, c0First, c1Last, c6Organization, "
        "c15Phone, c16Email) VALUES (1, 'Ann', 'Lee', 'Acme \"Tools\"', "
        "'5551234567 +15551234567 ', 'ann@example.com');");
    db.Exec(
        "INSERT INTO ABPersonFullTextSearch_content (docid, c0First, c9Birthday, c14DisplayName, "
        "c23SupplementalCompositeNameTerms) VALUES (2, 'O''Neil', 19700101, 'x', 'last');");
  }
  const fs::path csv = dir_ / "Contacts.csv";
  ASSERT_EQ(WriteContactsCsv(file, csv, 20000), kStatusOk);
  const fs::path expected =
      fs::path(RETRIVO_SOURCE_DIR) / "tests" / "appdb" / "data" / "contacts_expected.csv";
  EXPECT_EQ(ReadWholeFile(csv), ReadWholeFile(expected));
}

TEST_F(ContactsTest, CarvedRowsAreNumberedAfterTheLargestLiveRowId) {
  const fs::path file = MakeOlderAddressBook(dir_);
  std::vector<ContactItem> contacts;
  uint64_t largest = 20000;
  ASSERT_EQ(ReadContacts(file, false, contacts, largest), kStatusOk);
  const fs::path csv = dir_ / "Contacts.csv";
  ASSERT_EQ(WriteContactsCsv(file, csv, largest), kStatusOk);
  const std::string text = ReadWholeFile(csv);
  // Every line ends in CRLF; live rows keep their ids.
  EXPECT_TRUE(text.ends_with("\r\n"));
  EXPECT_NE(text.find("1,\"Ann\",\"Lee\""), std::string::npos);
  EXPECT_NE(text.find("8,\"Alma\""), std::string::npos);
  // The control character that keeps Eve from the list does not keep her
  // from the file.
  EXPECT_NE(text.find("\"Eve\""), std::string::npos);
  // The carved rows are numbered 9 and 10: the largest live row id 8, plus
  // one for each.
  const auto lineOf = [&](std::string_view needle) {
    const size_t at = text.find(needle);
    if (at == std::string::npos) return std::string();
    const size_t start = text.rfind("\r\n", at);
    const size_t from = start == std::string::npos ? 0 : start + 2;
    return text.substr(from, text.find("\r\n", at) - from);
  };
  const std::string carl = lineOf("\"Carl\",\"Gone\"");
  const std::string zed = lineOf("\"Zed\"");
  ASSERT_FALSE(carl.empty());
  ASSERT_FALSE(zed.empty());
  EXPECT_TRUE((carl.starts_with("9,") && zed.starts_with("10,")) ||
              (carl.starts_with("10,") && zed.starts_with("9,")))
      << carl << "\n"
      << zed;
}

}  // namespace
