#include <gtest/gtest.h>

#include <algorithm>

#include "appdb_fixtures.h"
#include "appdb_schemas.h"
#include "dbrecovery/apps/contact_decoding.h"
#include "dbrecovery/apps/contact_list.h"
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

// An address book of the older layout: live people (one with e-mail only,
// one with an organisation only, one whose phone text holds a control
// character), and deleted people: one with a name only, one whose phone text
// holds a control character, one whose row was rewritten before it was
// deleted, and the old row of a live person rewritten.
fs::path MakeOlderAddressBook(const TempDir& dir) {
  const fs::path file = dir / "AddressBook.sqlitedb";
  SqliteFile db(file, 4096);  // one page: no split moves the deleted bytes
  db.Exec(std::string(kContacts25) + ";");
  db.Exec(
      "INSERT INTO ABPersonFullTextSearch_content (docid, c0First, c1Last, c6Organization, "
      "c15Phone, c16Email) VALUES (1, 'Ann', 'Lee', 'Acme \"Tools\"', "
      "'(555) 010-4477 +15550104477 5550104477 0104477 5559876543 ', 'ann@example.com');");
  AddPerson(db, 2, "", "", "c15Phone", "0123456789 9876543210 ");
  AddPerson(db, 3, "Zed", "", "", "");                    // no phone text
  AddPerson(db, 4, "bob", "", "c15Phone", "5557654321");  // no trailing space
  db.Exec(
      "INSERT INTO ABPersonFullTextSearch_content (docid, c0First, c15Phone) "
      "VALUES (5, 'Eve', '555' || char(1) || '1234567 ');");
  AddPerson(db, 6, "Carl", "Gone", "c15Phone", "5550001111 ", "c16Email", "carl@example.com");
  AddPerson(db, 7, "Dora", "Kept", "c15Phone", "5550002222 ");
  AddPerson(db, 8, "Alma", "", "c15Phone", "5550003333 ");
  AddPerson(db, 9, "Erin", "Mailonly", "", "", "c16Email", "erin@example.com");
  db.Exec(
      "INSERT INTO ABPersonFullTextSearch_content (docid, c6Organization) VALUES (10, 'Harbour "
      "Cafe');");
  db.Exec(
      "INSERT INTO ABPersonFullTextSearch_content (docid, c0First, c15Phone) "
      "VALUES (11, 'Mallory', '555' || char(2) || '7654321 ');");
  // Rewritten rows leave their old bytes behind.
  db.Exec("UPDATE ABPersonFullTextSearch_content SET c8Note = 'moved away' WHERE docid = 6;");
  db.Exec("UPDATE ABPersonFullTextSearch_content SET c8Note = 'met at the fair' WHERE docid = 7;");
  db.Exec("DELETE FROM ABPersonFullTextSearch_content WHERE docid IN (3, 6, 11);");
  return file;
}

// A smaller book: live people, and two people deleted (one without phone
// text), each row written once.
fs::path MakeBookWithTwoDeleted(const TempDir& dir) {
  const fs::path file = dir / "TwoDeleted.sqlitedb";
  SqliteFile db(file);
  db.Exec(std::string(kContacts25) + ";");
  AddPerson(db, 1, "Ann", "Lee", "c15Phone", "5551234567 +15551234567 5559876543 ");
  AddPerson(db, 2, "", "", "c15Phone", "0123456789 9876543210 ");
  AddPerson(db, 3, "Zed", "", "", "");
  db.Exec(
      "INSERT INTO ABPersonFullTextSearch_content (docid, c0First, c15Phone) "
      "VALUES (5, 'Eve', '555' || char(1) || '1234567 ');");
  AddPerson(db, 6, "Carl", "Gone", "c15Phone", "5550001111 ", "c16Email", "carl@example.com");
  AddPerson(db, 8, "Alma", "", "c15Phone", "5550003333 ");
  db.Exec("DELETE FROM ABPersonFullTextSearch_content WHERE docid IN (3, 6);");
  return file;
}

class ContactsTest : public ::testing::Test {
 protected:
  void SetUp() override { SetTimeZone("UTC"); }
  TempDir dir_;
};

std::vector<ContactItem> Live(const std::vector<ContactItem>& contacts) {
  std::vector<ContactItem> live;
  std::copy_if(contacts.begin(), contacts.end(), std::back_inserter(live),
               [](const ContactItem& c) { return c.deleted == 0; });
  return live;
}

TEST_F(ContactsTest, ListsEveryPersonSortedByName) {
  const fs::path file = MakeOlderAddressBook(dir_);
  std::vector<ContactItem> contacts;
  uint64_t largest = 20000;
  ASSERT_EQ(ReadContacts(file, false, contacts, largest), kStatusOk);
  EXPECT_EQ(largest, 10u);

  const std::vector<ContactItem> live = Live(contacts);
  std::vector<std::string> names;
  for (const ContactItem& c : live) names.push_back(c.name);
  // People without a phone number are listed too; one with an organisation
  // only is named by it; letter case is ignored in the sort.
  EXPECT_EQ(names, (std::vector<std::string>{"Alma", "Ann Lee", "bob", "Dora Kept", "Erin Mailonly",
                                             "Eve", "Harbour Cafe", "No Name"}));
  EXPECT_EQ(live[1].company, "Acme \"Tools\"");
  EXPECT_EQ(live[1].email, "ann@example.com");
  // Numbers stay whole: the area code of "(555) 010-4477" is kept, the
  // search forms of a number are not numbers of their own.
  EXPECT_EQ(live[1].phones, "(555) 010-4477\n5559876543");
  EXPECT_EQ(live[2].phones, "5557654321");
  EXPECT_EQ(live[4].email, "erin@example.com");
  EXPECT_EQ(live[4].phones, "");
  EXPECT_EQ(live[5].phones,
            "555\x01"
            "1234567");  // a live row is never dropped
  EXPECT_EQ(live[6].company, "Harbour Cafe");
  EXPECT_EQ(live[7].phones, "0123456789\n9876543210");

  // The sort is over the whole list, deleted people included.
  EXPECT_TRUE(std::is_sorted(contacts.begin(), contacts.end(),
                             [](const ContactItem& a, const ContactItem& b) {
                               return strcasecmp(a.name.c_str(), b.name.c_str()) < 0;
                             }));
}

TEST_F(ContactsTest, DeletedPeopleAreRecoveredOnce) {
  const fs::path file = MakeOlderAddressBook(dir_);
  std::vector<ContactItem> contacts;
  uint64_t largest = 20000;
  ASSERT_EQ(ReadContacts(file, false, contacts, largest), kStatusOk);
  std::vector<std::string> deleted;
  for (const ContactItem& c : contacts) {
    if (c.deleted) deleted.push_back(c.name);
  }
  // Dora's old row is Dora, who is live; Mallory's number holds a control
  // character: not a number.
  EXPECT_EQ(deleted, (std::vector<std::string>{"Carl Gone", "Zed"}));
  const auto carl = std::find_if(contacts.begin(), contacts.end(),
                                 [](const ContactItem& c) { return c.name == "Carl Gone"; });
  ASSERT_NE(carl, contacts.end());
  EXPECT_EQ(carl->phones, "5550001111");
  EXPECT_EQ(carl->email, "carl@example.com");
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
  std::vector<std::string> numbers;
};

TEST(ContactPhoneText, NumbersOfSearchText) {
  const PhoneCase cases[] = {
      {"(919) 888-7386 +19198887386 01119198887386 0019198887386 19198887386 9198887386 8887386 "
       "(919) 391-2507 +19193912507 9193912507 3912507 ",
       {"(919) 888-7386", "(919) 391-2507"}},
      {"+1 (919) 208-4530 +19192084530 01119192084530 19192084530 ", {"+1 (919) 208-4530"}},
      {"1-800-MY-APPLE +18006927753 01118006927753 18006927753 8006927753 6927753 ",
       {"1-800-MY-APPLE"}},
      {"020 7946 0958 +442079460958 00442079460958 ", {"020 7946 0958"}},
      {"5551234567 5559876543 ", {"5551234567", "5559876543"}},
      {"5551234567 +15551234567 ", {"5551234567"}},  // the same number with a country prefix
      {"5551234567", {"5551234567"}},                // the last number needs no space after it
      {"5551234567 5550004599 5559876543 ", {"5551234567", "5550004599", "5559876543"}},
      {"112 5551234567 ", {"112", "5551234567"}},
      {"#322*20# 32220 220 ", {"#322*20#"}},  // a service code and its search forms
      // the national form written with a space after the international one
      {"+447700900123 07700 900123 ", {"+447700900123"}},
      {"+447700900456 07700 900456 7700900456 ", {"+447700900456"}},
      {"  5551234567  ", {"5551234567"}},
      {"", {}},
  };
  for (const PhoneCase& c : cases) EXPECT_EQ(NumbersOfSearchText(c.text), c.numbers) << c.text;
}

struct NameCase {
  const char *first, *last, *organization, *name;
};

TEST(ContactName, FirstAndLastNameJoined) {
  const NameCase cases[] = {
      {"Ann", "Lee", "Acme", "Ann Lee"},
      {"Ann", "", "Acme", "Ann"},
      {"", "Lee", "", "Lee"},
      {"", "", "Harbour Cafe", "Harbour Cafe"},
      {"", "", "", ""},
      {"小明", "王", "", "王小明"},  // family name first, no space
      {"민준", "김", "", "김민준"},
      {"はなこ", "山田", "", "山田はなこ"},
      {"Ann", "王", "", "Ann 王"},  // mixed scripts keep the space
      {"Mary Ann", "Lee-Smith", "", "Mary Ann Lee-Smith"},
  };
  for (const NameCase& c : cases) {
    EXPECT_EQ(ContactDisplayName(c.first, c.last, c.organization), c.name) << c.first << c.last;
  }
}

PersonDraft Draft(int deleted, std::string first, std::string last, std::vector<std::string> phones,
                  std::vector<std::string> emails = {}) {
  PersonDraft p;
  p.deleted = deleted;
  p.first = std::move(first);
  p.last = std::move(last);
  p.phones = std::move(phones);
  p.emails = std::move(emails);
  return p;
}

TEST(ContactList, DeletedRepeatsAndCopiesOfLivePeopleAreLeftOut) {
  std::vector<PersonDraft> people = {
      Draft(1, "Ann", "Lee", {"+15550104477"}),  // Ann's number in another spelling
      Draft(0, "Ann", "Lee", {"(555) 010-4477", "5559876543"}, {"ann@example.com"}),
      Draft(1, "Ann", "Lee", {"5550000000"}),  // a number Ann no longer has
      Draft(1, "Carl", "Gone", {"5550001111"}),
      Draft(1, "Carl", "Gone", {"5550001111"}, {"CARL@example.com"}),  // the fuller repeat
      Draft(1, "Carl", "Gone", {}, {"carl@example.com"}),
      Draft(1, "", "", {}),  // nothing in it
      Draft(0, "", "", {}),  // live rows always stay
  };
  DropRepeatedPeople(people);
  ASSERT_EQ(people.size(), 4u);
  EXPECT_EQ(people[0].deleted, 0);
  EXPECT_EQ(people[1].deleted, 0);
  EXPECT_EQ(people[1].first, "");
  EXPECT_EQ(people[2].phones, (std::vector<std::string>{"5550000000"}));
  EXPECT_EQ(people[3].first, "Carl");
  EXPECT_EQ(people[3].emails, (std::vector<std::string>{"CARL@example.com"}));
}

TEST(ContactList, AddressesCompareByTheirWords) {
  // The search table's form of the address a live person has, written out.
  PersonDraft live = Draft(0, "Ann", "Lee", {});
  live.addresses = {"One Apple Park Way, Cupertino, CA 95014, United States"};
  PersonDraft copy = Draft(1, "Ann", "Lee", {});
  copy.addresses = {"One Apple Park Way 95014 CA United States us Cupertino "};
  PersonDraft moved = Draft(1, "Ann", "Lee", {});
  moved.addresses = {"2 Infinite Loop 95014 CA United States us Cupertino "};
  std::vector<PersonDraft> people = {live, copy, moved};
  DropRepeatedPeople(people);
  ASSERT_EQ(people.size(), 2u);
  EXPECT_EQ(people[1].addresses, moved.addresses);
}

TEST(ContactList, SearchTableAddressOfTwoAddressesIsACopy) {
  // The search table keeps both addresses of a person in one column.
  PersonDraft live = Draft(0, "", "", {"800 810 2323"});
  live.organization = "Fruit China";
  live.addresses = {"12 Jianguomen Street, Beijing, 100022, China",
                    "1 Guomao Tower, Beijing, 100004, China"};
  PersonDraft copy = live;
  copy.deleted = 1;
  copy.addresses = {
      "12 Jianguomen Street 100022 China cn Beijing 1 Guomao Tower 100004 China cn "
      "Beijing "};
  PersonDraft other = copy;
  other.addresses = {"12 Jianguomen Street 100022 China cn Beijing 3 Harbour Road 999077 "};
  std::vector<PersonDraft> people = {live, copy, other};
  DropRepeatedPeople(people);
  ASSERT_EQ(people.size(), 2u);
  EXPECT_EQ(people[1].addresses, other.addresses);
}

TEST(ContactList, DeletedRowCutShortInItsOrganisationIsARepeat) {
  PersonDraft full = Draft(1, "Kim", "Ra", {"+261341017803"}, {"kim@example.com"});
  full.organization = "Harbour Lights Choir";
  PersonDraft cut = Draft(1, "Kim", "Ra", {});
  cut.organization = "Harbour Lights Ch";  // the page ended here
  PersonDraft other = Draft(1, "Kim", "Ra", {"+261341017803"});
  other.organization = "Harbour Lights Band";  // an earlier version: kept
  std::vector<PersonDraft> people = {cut, full, other};
  DropRepeatedPeople(people);
  ASSERT_EQ(people.size(), 2u);
  EXPECT_EQ(people[0].organization, full.organization);
  EXPECT_EQ(people[1].organization, other.organization);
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
  const fs::path file = MakeBookWithTwoDeleted(dir_);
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
  EXPECT_NE(text.find("\"Eve\""), std::string::npos);
  // The carved rows lost their row ids with their cells: none is made up.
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
  EXPECT_TRUE(carl.starts_with(",\"Carl\"")) << carl;
  EXPECT_TRUE(zed.starts_with(",\"Zed\"")) << zed;
}

}  // namespace
