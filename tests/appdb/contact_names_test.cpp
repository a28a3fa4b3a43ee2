#include <gtest/gtest.h>

#include <vector>

#include "appdb_fixtures.h"
#include "appdb_schemas.h"
#include "dbrecovery/apps/contact_names.h"
#include "dbrecovery/apps/phone_numbers.h"

using namespace retrivo;
using namespace retrivo::dbrecovery;
using namespace appdb_test;

namespace {

ContactItem Person(std::string name, std::string phones, std::string email = "", int deleted = 0) {
  ContactItem c;
  c.name = std::move(name);
  c.phones = std::move(phones);
  c.email = std::move(email);
  c.deleted = deleted;
  return c;
}

struct AddressCase {
  const char* address;
  const char* name;
};

TEST(ContactNames, MatchesWholeNumbersNotPiecesOfThem) {
  const std::vector<ContactItem> book = {
      Person("Mum", "+44 7700 900369"),
      Person("Ann Lee", "(555) 010-4477\n112", "Ann.Lee@Example.com"),
      Person("Old Friend", "+1 555 222 3333", "", 1),  // deleted: asked after the live ones
      Person("New Friend", "555-222-3333"),
      Person("Apple", "1-800-MY-APPLE"),
      Person("Carrier", "VODAFONE"),
      Person("", "+1 555 999 0000"),  // a person without a name names nothing
      Person("Gone Cousin", "+49 30 1234567", "", 1),
  };
  const ContactNames names(book);
  const AddressCase cases[] = {
      {"369", ""},  // a short code is not the relative whose number holds 369
      {"+447700900369", "Mum"},
      {"07700 900369", "Mum"},  // national form: the trunk 0 instead of +44
      {"0044 7700 900369", "Mum"},
      {"900369", ""},  // six digits: a short code, compared whole
      {"+15550104477", "Ann Lee"},
      {"5550104477", "Ann Lee"},
      {"010-4477", "Ann Lee"},  // local form, seven digits
      {"+1 (555) 010-4478", ""},
      {"112", "Ann Lee"},  // a short code stored whole matches exactly
      {"0112", ""},
      {"ann.lee@example.COM", "Ann Lee"},
      {"ann.lee@example.org", ""},
      {"(555) 222-3333", "New Friend"},
      {"+18006927753", "Apple"},
      {"VODAFONE", "Carrier"},
      {"Vodafone", ""},  // sender names only as written
      {"+15559990000", ""},
      {"030 1234567", "Gone Cousin"},  // a deleted person still names a number
      {"", ""},
  };
  for (const AddressCase& c : cases) EXPECT_EQ(names.NameOf(c.address), c.name) << c.address;
}

struct NumberCase {
  const char *a, *b;
  bool same;
};

TEST(PhoneNumbers, SameNumber) {
  const NumberCase cases[] = {
      {"(919) 888-7386", "+1 919 888 7386", true},
      {"(919) 888-7386", "(212) 888-7386", false},  // same last 7 digits, other area
      {"888-7386", "+19198887386", true},
      {"020 7946 0958", "+44 20 7946 0958", true},
      {"020 7946 0958", "0044 20 7946 0958", true},
      {"1-800-MY-APPLE", "+1 800 692 7753", true},
      {"369", "+1 555 369 0000", false},
      {"369", "369", true},
      {"BANK", "BANK", false},  // a sender name is no number
      {"ann@example.com", "ann@example.com", false},
      {"+1 555 0104 (home)", "5550104", true},  // a note beside the number is not part of it
      {"555-0104,123", "5550104", true},        // nor the extension dialled after a pause
  };
  for (const NumberCase& c : cases) EXPECT_EQ(SameNumber(c.a, c.b), c.same) << c.a << " / " << c.b;
}

TEST(ContactNames, LoadsTheAddressBook) {
  SetTimeZone("UTC");
  TempDir dir;
  const fs::path file = dir / "AddressBook.sqlitedb";
  {
    SqliteFile db(file);
    db.Exec(std::string(kContacts26) + ";");
    db.Exec(
        "INSERT INTO ABPersonFullTextSearch_content (docid, c0First, c1Last, c16Phone, c17Email) "
        "VALUES (1, 'Ann', 'Lee', '(555) 010-4477 +15550104477 5550104477 0104477 ', "
        "'ann@example.com');");
  }
  ContactNames names;
  ASSERT_EQ(names.Load(file, true), kStatusOk);
  EXPECT_EQ(names.NameOf("+15550104477"), "Ann Lee");
  EXPECT_EQ(names.NameOf("ANN@example.com"), "Ann Lee");
  ContactNames none;
  EXPECT_NE(none.Load(dir / "absent", true), kStatusOk);
  EXPECT_EQ(none.NameOf("+15550104477"), "");
}

}  // namespace
