// Address books with the person tables (ABPerson, ABMultiValue and the
// entries of multi-part values): iOS 5, which has no search table, and later
// versions, which have both.
#include <gtest/gtest.h>

#include <algorithm>

#include "appdb_fixtures.h"
#include "appdb_schemas.h"
#include "dbrecovery/apps/contacts_db.h"
#include "dbrecovery/apps/person_tables.h"

using namespace retrivo;
using namespace retrivo::dbrecovery;
using namespace appdb_test;

namespace {

void AddPerson(SqliteFile& db, int rowId, std::string_view first, std::string_view last,
               std::string_view organization) {
  const auto value = [](std::string_view text) {
    return text.empty() ? std::string("NULL") : Sql(text);
  };
  db.Exec("INSERT INTO ABPerson (ROWID, First, Last, Organization, Kind) VALUES (" +
          std::to_string(rowId) + ", " + value(first) + ", " + value(last) + ", " +
          value(organization) + ", " + (first.empty() && last.empty() ? "1" : "0") + ");");
}

void AddValue(SqliteFile& db, int uid, int person, int property, std::string_view value) {
  db.Exec("INSERT INTO ABMultiValue (UID, record_id, property, identifier, label, value) VALUES (" +
          std::to_string(uid) + ", " + std::to_string(person) + ", " + std::to_string(property) +
          ", 0, 1, " + (value.empty() ? std::string("NULL") : Sql(value)) + ");");
}

void AddAddress(SqliteFile& db, int uid, int person) {
  AddValue(db, uid, person, 5, "");
  db.Exec("INSERT INTO ABMultiValueEntry (parent_id, key, value) VALUES (" + std::to_string(uid) +
          ", 1, 'United States'), (" + std::to_string(uid) + ", 2, '1 Infinite Loop'), (" +
          std::to_string(uid) + ", 3, '95014'), (" + std::to_string(uid) + ", 4, 'Cupertino'), (" +
          std::to_string(uid) + ", 5, 'us'), (" + std::to_string(uid) + ", 6, 'CA');");
}

// The people both fixtures share: a person with e-mail only, an organisation
// with a vanity number, an address and a web address, a person with two
// numbers (one later removed, one kept), a person whose name is written in
// CJK, and a person deleted with their values.
void AddPeople(SqliteFile& db) {
  db.Exec(
      "INSERT INTO ABMultiValueEntryKey (ROWID, value) VALUES (1, 'Country'), (2, 'Street'), "
      "(3, 'ZIP'), (4, 'City'), (5, 'CountryCode'), (6, 'State');");
  AddPerson(db, 1, "Pat", "Teesum", "");
  AddValue(db, 1, 1, 4, "pat@example.com");
  AddPerson(db, 2, "", "", "Apple Inc.");
  AddValue(db, 2, 2, 3, "1-800-MY-APPLE");
  AddAddress(db, 3, 2);
  AddValue(db, 4, 2, 22, "http://www.apple.com");
  AddPerson(db, 3, "Ann", "Lee", "Acme");
  AddValue(db, 5, 3, 3, "(555) 010-4477");
  AddValue(db, 6, 3, 3, "+1 555 987 6543");
  AddValue(db, 7, 3, 3, "555-000-0000");
  AddPerson(db, 4, "小明", "王", "");
  AddValue(db, 8, 4, 3, "+86 138 0013 8000");
  AddPerson(db, 5, "Dan", "Moved", "Old Firm");
  AddValue(db, 9, 5, 3, "(555) 222-3333");
  AddValue(db, 10, 5, 4, "dan@example.org");
}

void DeleteSome(SqliteFile& db) {
  db.Exec("DELETE FROM ABMultiValue WHERE UID = 7;");  // a number Ann no longer has
  db.Exec("DELETE FROM ABMultiValue WHERE record_id = 5;");
  db.Exec("DELETE FROM ABPerson WHERE ROWID = 5;");
}

// The iOS 5 layout: the person tables only.
fs::path MakeIos5AddressBook(const TempDir& dir) {
  const fs::path file = dir / "AddressBook.sqlitedb";
  SqliteFile db(file, 4096);
  db.Exec(std::string(kPerson34) + ";" + std::string(kMultiValue6) + ";" +
          std::string(kMultiValueEntry) + ";" + std::string(kMultiValueEntryKey) + ";");
  AddPeople(db);
  DeleteSome(db);
  return file;
}

// A later layout: the person tables and the search table the phone keeps
// beside them.
fs::path MakeLaterAddressBook(const TempDir& dir) {
  const fs::path file = dir / "AddressBook.sqlitedb";
  SqliteFile db(file, 4096);
  db.Exec(std::string(kPerson34) + ";" + std::string(kMultiValue6) + ";" +
          std::string(kMultiValueEntry) + ";" + std::string(kMultiValueEntryKey) + ";" +
          std::string(kContacts26) + ";");
  AddPeople(db);
  db.Exec(
      "INSERT INTO ABPersonFullTextSearch_content (docid, c0First, c1Last, c6Organization, "
      "c16Phone, c17Email) VALUES "
      "(1, 'Pat', 'Teesum', NULL, NULL, 'pat@example.com'), "
      "(2, NULL, NULL, 'Apple Inc.', '1-800-MY-APPLE +18006927753 18006927753 ', NULL), "
      "(3, 'Ann', 'Lee', 'Acme', '(555) 010-4477 +15550104477 5550104477 0104477 "
      "+1 555 987 6543 +15559876543 ', NULL), "
      "(4, '小明', '王', NULL, '+86 138 0013 8000 +8613800138000 ', NULL), "
      "(5, 'Dan', 'Moved', 'Old Firm', '(555) 222-3333 +15552223333 5552223333 2223333 ', "
      "'dan@example.org');");
  DeleteSome(db);
  db.Exec("DELETE FROM ABPersonFullTextSearch_content WHERE docid = 5;");
  return file;
}

class AddressBookTest : public ::testing::Test {
 protected:
  void SetUp() override { SetTimeZone("UTC"); }
  TempDir dir_;
};

const ContactItem* Find(const std::vector<ContactItem>& list, std::string_view name, int deleted) {
  const auto found = std::find_if(list.begin(), list.end(), [&](const ContactItem& c) {
    return c.name == name && c.deleted == deleted;
  });
  return found == list.end() ? nullptr : &*found;
}

// What the person tables give, whichever layout holds them.
void ExpectLivePeople(const std::vector<ContactItem>& contacts) {
  std::vector<std::string> live;
  for (const ContactItem& c : contacts) {
    if (!c.deleted) live.push_back(c.name);
  }
  // Everyone is listed: the person with e-mail only, the organisation named
  // by itself.
  EXPECT_EQ(live, (std::vector<std::string>{"Ann Lee", "Apple Inc.", "Pat Teesum", "王小明"}));
  const ContactItem* ann = Find(contacts, "Ann Lee", 0);
  ASSERT_NE(ann, nullptr);
  EXPECT_EQ(ann->phones, "(555) 010-4477\n+1 555 987 6543");  // whole, as written
  EXPECT_EQ(ann->company, "Acme");
  const ContactItem* apple = Find(contacts, "Apple Inc.", 0);
  ASSERT_NE(apple, nullptr);
  EXPECT_EQ(apple->phones, "1-800-MY-APPLE");
  EXPECT_EQ(apple->address, "1 Infinite Loop, Cupertino, CA 95014, United States");
  EXPECT_EQ(apple->url, "http://www.apple.com");
  const ContactItem* pat = Find(contacts, "Pat Teesum", 0);
  ASSERT_NE(pat, nullptr);
  EXPECT_EQ(pat->email, "pat@example.com");
  EXPECT_EQ(pat->phones, "");
  // The number Ann no longer has is shown as deleted, under her name.
  const ContactItem* removed = Find(contacts, "Ann Lee", 1);
  ASSERT_NE(removed, nullptr);
  EXPECT_EQ(removed->phones, "555-000-0000");
}

TEST_F(AddressBookTest, Ios5AddressBookWithoutSearchTable) {
  const fs::path file = MakeIos5AddressBook(dir_);
  std::vector<ContactItem> contacts;
  uint64_t largest = 20000;
  ASSERT_EQ(ReadContacts(file, false, contacts, largest), kStatusOk);
  ExpectLivePeople(contacts);
  // The deleted person's row and values both remain, but nothing ties them
  // together any more: the name, and the values under no name.
  EXPECT_NE(Find(contacts, "Dan Moved", 1), nullptr);
  const ContactItem* values = Find(contacts, "No Name", 1);
  ASSERT_NE(values, nullptr);
  EXPECT_EQ(values->phones, "(555) 222-3333");
  EXPECT_EQ(values->email, "dan@example.org");
}

TEST_F(AddressBookTest, LaterAddressBookTakesNumbersFromThePersonTables) {
  const fs::path file = MakeLaterAddressBook(dir_);
  std::vector<ContactItem> contacts;
  uint64_t largest = 0;
  ASSERT_EQ(ReadContacts(file, true, contacts, largest), kStatusOk);
  EXPECT_EQ(largest, 4u);
  ExpectLivePeople(contacts);
  // The search table's deleted row names the person; the deleted values of
  // the person tables give the number whole.
  const ContactItem* dan = Find(contacts, "Dan Moved", 1);
  ASSERT_NE(dan, nullptr);
  EXPECT_EQ(dan->phones, "(555) 222-3333");
  EXPECT_EQ(dan->email, "dan@example.org");
  EXPECT_EQ(dan->company, "Old Firm");
  EXPECT_EQ(Find(contacts, "No Name", 1), nullptr);
  // Deleted copies of live people are not listed.
  for (const ContactItem& c : contacts) {
    if (c.deleted) {
      EXPECT_TRUE(c.name == "Dan Moved" || c.name == "Ann Lee") << c.name;
    }
  }
}

struct AddressCase {
  std::vector<std::pair<std::string, std::string>> parts;
  const char* text;
};

TEST(PostalAddress, PartsInWritingOrder) {
  const AddressCase cases[] = {
      {{{"Country", "United States"},
        {"Street", "One Apple Park Way"},
        {"ZIP", "95014"},
        {"City", "Cupertino"},
        {"CountryCode", "us"},
        {"State", "CA"}},
       "One Apple Park Way, Cupertino, CA 95014, United States"},
      {{{"Street", "12 Quay Street\nFlat 2"}, {"City", "Whitby"}, {"ZIP", "YO21 1DH"}},
       "12 Quay Street Flat 2, Whitby, YO21 1DH"},
      {{{"CountryCode", "us"}, {"State", "DC"}}, "DC, us"},
      {{}, ""},
  };
  for (const AddressCase& c : cases) EXPECT_EQ(PostalAddressText(c.parts), c.text);
}

}  // namespace
