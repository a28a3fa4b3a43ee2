// The backup catalogue: Info.plist text search, date conversion, sorting,
// the encryption test, listing the root.
#include <gtest/gtest.h>
#include <plist/plist.h>
#include <stdlib.h>
#include <time.h>

#include <optional>

#include "catalogue_fixture.h"
#include "engine/catalogue/backup_catalogue.h"
#include "engine/catalogue/info_plist_text.h"

namespace retrivo {
namespace {

namespace fs = std::filesystem;
using test::InfoPlistText;
using test::TempFolder;

// Sets TZ for one test and puts the old value back afterwards.
class ScopedTimeZone {
 public:
  // Copies any previous TZ before overwriting it, and calls tzset so later local-time conversions
  // in the process see the new zone.
  explicit ScopedTimeZone(const char* zone) {
    if (const char* old = std::getenv("TZ")) old_ = old;
    ::setenv("TZ", zone, 1);
    ::tzset();
  }
  // Restores or removes TZ, then calls tzset again; without that, the next test would still
  // convert with this test's zone.
  ~ScopedTimeZone() {
    if (old_)
      ::setenv("TZ", old_->c_str(), 1);
    else
      ::unsetenv("TZ");
    ::tzset();
  }

 private:
  // Empty when TZ was unset at construction, so the destructor unsets it rather than setting an
  // empty value.
  std::optional<std::string> old_;
};

// Sets an environment variable for one test.
class ScopedVariable {
 public:
  // A null value unsets the variable for the object's lifetime; the old value, if any, is copied
  // and put back by the destructor.
  ScopedVariable(const char* name, const char* value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    if (value)
      ::setenv(name, value, 1);
    else
      ::unsetenv(name);
  }
  ~ScopedVariable() {
    if (old_)
      ::setenv(name_, old_->c_str(), 1);
    else
      ::unsetenv(name_);
  }

 private:
  // Only the pointer is kept, so the name must outlive the object; the tests pass literals and
  // named constants.
  const char* name_;
  std::optional<std::string> old_;
};

// Keys are in alphabetical order, as the sync software writes them. Product Version precedes
// Serial Number here, and that matters: the first quirk case shows that reading ends at Serial
// Number, so this order is what lets every wanted value be read.
const std::vector<std::pair<std::string, std::string>> kRealKeyOrder = {
    {"Build Version", "<string>21D61</string>"},
    {"Device Name", "<string>Ann\u2019s iPhone</string>"},
    {"Display Name", "<string>Ann\u2019s iPhone</string>"},
    {"Last Backup Date", "<date>2014-01-01T23:30:00Z</date>"},
    {"Phone Number", "<string>+44 7700 900123</string>"},
    {"Product Name", "<string>iPhone 12</string>"},
    {"Product Version", "<string>12.4.1</string>"},
    {"Serial Number", "<string>F2LZK0XYN6Y5</string>"},
    {"Target Type", "<string>Device</string>"},
};

// ---- Info.plist text search --------------------------------------------------------

TEST(InfoPlistText, ReadsTheFiveValuesOfARealLayout) {
  // UTC0 keeps the converted date equal to the plist's text with T and Z removed.
  ScopedTimeZone utc("UTC0");
  BackupItem item;
  ReadInfoPlistText(InfoPlistText(kRealKeyOrder), item);
  EXPECT_EQ(item.displayName, "Ann\u2019s iPhone");
  EXPECT_EQ(item.lastBackupDate, "2014-01-01 23:30:00");
  EXPECT_EQ(item.phoneNumber, "+44 7700 900123");
  EXPECT_EQ(item.serialNumber, "F2LZK0XYN6Y5");
  // Product Version 12.4.1 has the leading number 12, which counts as twelve or later.
  EXPECT_EQ(item.iosTwelveOrLater, 1);
  // Encrypted and folder come out at their defaults when only text is read.
  EXPECT_EQ(item.encrypted, 0);
  EXPECT_EQ(item.folder, "");
}

TEST(InfoPlistText, KeyOrderAndLayoutQuirks) {
  ScopedTimeZone utc("UTC0");
  struct Case {
    const char* name;
    std::vector<std::pair<std::string, std::string>> keys;
    BackupItem expected;
  };
  // Builds the expected item; fields it does not name stay at their defaults, and the loop below
  // compares only these five.
  const auto item = [](std::string name, std::string date, std::string phone, std::string serial,
                       uint8_t twelve) {
    BackupItem b;
    b.displayName = std::move(name);
    b.lastBackupDate = std::move(date);
    b.phoneNumber = std::move(phone);
    b.serialNumber = std::move(serial);
    b.iosTwelveOrLater = twelve;
    return b;
  };
  // Worked cases: 9.3.5 has the leading number 9, so the flag is 0; exactly 12 gives 1; beta has
  // no digits and gives 0. A value line must start with its opening tag or it is ignored, and an
  // integer value for Phone Number is not taken. &copy; is not one of the five decoded entities
  // and stays as it is. A date that does not parse keeps its text, with T turned into a space and
  // Z dropped.
  const Case cases[] = {
      {"serial number before product version: reading stops",
       {{"Serial Number", "<string>S1</string>"},
        {"Product Version", "<string>17.1</string>"},
        {"Display Name", "<string>Late</string>"}},
       item("", "", "", "S1", 0)},
      {"value line without its opening tag stays empty",
       {{"Display Name", "Ann</string>"},
        {"Phone Number", "<integer>5</integer>"},
        {"Serial Number", "<string>S2</string>"}},
       item("", "", "", "S2", 0)},
      {"character entities are decoded",
       {{"Display Name",
         "<string>Bob &amp; Ann &lt;3 &quot;x&quot; &apos;y&apos; &gt; &copy;</string>"}},
       item("Bob & Ann <3 \"x\" 'y' > &copy;", "", "", "", 0)},
      {"leading digits of the product version",
       {{"Product Version", "<string>9.3.5</string>"}},
       item("", "", "", "", 0)},
      {"version 12 exactly", {{"Product Version", "<string>12</string>"}}, item("", "", "", "", 1)},
      {"no digits", {{"Product Version", "<string>beta</string>"}}, item("", "", "", "", 0)},
      {"a date that is no date stays as it is (T and Z mended)",
       {{"Last Backup Date", "<date>yesterdayTnoonZ</date>"}},
       item("", "yesterday noon", "", "", 0)},
      {"empty values",
       {{"Display Name", "<string></string>"}, {"Display Name", "<string/>"}},
       item("", "", "", "", 0)},
  };
  for (const Case& c : cases) {
    BackupItem read;
    ReadInfoPlistText(InfoPlistText(c.keys), read);
    EXPECT_EQ(read.displayName, c.expected.displayName) << c.name;
    EXPECT_EQ(read.lastBackupDate, c.expected.lastBackupDate) << c.name;
    EXPECT_EQ(read.phoneNumber, c.expected.phoneNumber) << c.name;
    EXPECT_EQ(read.serialNumber, c.expected.serialNumber) << c.name;
    EXPECT_EQ(read.iosTwelveOrLater, c.expected.iosTwelveOrLater) << c.name;
  }
}

// The value is looked for only on the line after the key, so text after </key> on the same line is
// skipped.
TEST(InfoPlistText, ValueOnTheKeyLineIsNotSeenAndTheNextLineIsTaken) {
  BackupItem item;
  ReadInfoPlistText(
      "<key>Display Name</key><string>Same line</string>\n<string>Next line</string>\n", item);
  EXPECT_EQ(item.displayName, "Next line");
}

TEST(InfoPlistText, KeyOnTheLastLineAndWindowsLineEndsAreHandled) {
  BackupItem item;
  // A CR before the newline is stripped from the value. A key on the final line has no value line
  // after it and leaves its field empty.
  ReadInfoPlistText("<key>Phone Number</key>\r\n<string>+1 555</string>\r\n<key>Display Name</key>",
                    item);
  EXPECT_EQ(item.phoneNumber, "+1 555");
  EXPECT_EQ(item.displayName, "");
  // Empty input must simply read nothing.
  ReadInfoPlistText("", item);
  constexpr char kNulBytes[] = "\0\0<key>Serial Number</key>\n\0";
  // The explicit length keeps the embedded NUL bytes, and sizeof minus one drops only the
  // literal's terminator. The line after the key is a lone NUL with no opening tag, so the serial
  // stays empty.
  ReadInfoPlistText(std::string_view(kNulBytes, sizeof kNulBytes - 1), item);
  EXPECT_EQ(item.serialNumber, "");
}

TEST(InfoPlistText, DecodesOnlyTheFiveEntities) {
  // Decoding takes one pass only: &amp;amp; becomes &amp; and is not decoded again. Upper-case
  // &AMP;, numeric &#38;, a bare & and &lt with no semicolon are all left as they are, while the
  // &gt; that follows still becomes >.
  EXPECT_EQ(DecodeXmlEntities("&amp;amp; &AMP; & &#38; &lt&gt;"), "&amp; &AMP; & &#38; &lt>");
  EXPECT_EQ(DecodeXmlEntities("&"), "&");
  EXPECT_EQ(DecodeXmlEntities(""), "");
}

// ---- Dates ---------------------------------------------------------------------------

TEST(BackupDate, ConvertsWithTheStandardBiasOnly) {
  struct Case {
    const char* zone;
    const char* utc;
    const char* local;
  };
  // Zones are POSIX TZ strings, whose offset sign is inverted: XXX-1 is one hour east, so 23:30
  // UTC becomes 00:30 the next day, and XXX-5:30 turns 09:30 into 15:00. The last case checks that
  // a zone with summer time in force still gets only its standard offset, +1 instead of +2.
  const Case cases[] = {
      {"UTC0", "2014-01-01 23:30:00", "2014-01-01 23:30:00"},
      {"XXX-1", "2014-01-01 23:30:00", "2014-01-02 00:30:00"},  // one hour east
      {"XXX+5", "2014-01-01 03:00:00", "2013-12-31 22:00:00"},  // five hours west
      {"XXX-1", "2016-12-31 23:30:00", "2017-01-01 00:30:00"},
      {"XXX-1", "2016-02-28 23:30:00", "2016-02-29 00:30:00"},  // leap day
      {"XXX-5:30", "2024-03-15 09:30:00", "2024-03-15 15:00:00"},
      // Central European time in summer: standard bias (+1), not daylight (+2).
      {"CET-1CEST,M3.5.0,M10.5.0/3", "2024-07-01 12:00:00", "2024-07-01 13:00:00"},
  };
  for (const Case& c : cases) {
    // Each case installs its own zone and restores the old one when the iteration ends.
    ScopedTimeZone zone(c.zone);
    EXPECT_EQ(ConvertBackupDate(c.utc), c.local) << c.zone << " " << c.utc;
  }
}

TEST(BackupDate, IncompleteOrImpossibleDatesGiveNoText) {
  ScopedTimeZone utc("UTC0");
  // Rejected in turn: no time, no seconds, slashes as separators, month 13, hour 24, a year too
  // large, a leading minus and non-digit seconds.
  for (const char* text :
       {"", "2014-01-01", "2014-01-01 23:30", "2014/01/01 23:30:00", "2014-13-01 00:00:00",
        "2014-01-01 24:00:00", "99999999999-01-01 00:00:00", "-2014-01-01 00:00:00",
        "2014-01-01 23:30:xx"}) {
    EXPECT_EQ(ConvertBackupDate(text), "") << text;
  }
}

TEST(BackupDate, InfoPlistDateInAZoneEastOfUtc) {
  ScopedTimeZone zone("XXX-1");
  BackupItem item;
  ReadInfoPlistText(InfoPlistText({{"Last Backup Date", "<date>2014-01-01T23:30:00Z</date>"}}),
                    item);
  EXPECT_EQ(item.lastBackupDate, "2014-01-02 00:30:00");
  // lastBackupTime counts seconds since the Unix epoch for the UTC instant, so only the text form
  // shifts with the zone.
  EXPECT_EQ(item.lastBackupTime, 1388619000) << "the instant itself does not depend on the zone";
}

// ---- Sorting ---------------------------------------------------------------------------

TEST(SortBackupList, NewestFirstAndStableForEqualDates) {
  // Dates compare as text, newest first. Items 1 and 4 share the newest date and keep their input
  // order, then 0 and 2 do the same; the empty date of item 3 sorts last.
  std::vector<BackupItem> items(5);
  const char* dates[] = {"2015-01-01 00:00:00", "2020-06-01 10:00:00", "2015-01-01 00:00:00", "",
                         "2020-06-01 10:00:00"};
  for (size_t i = 0; i < items.size(); ++i) {
    items[i].lastBackupDate = dates[i];
    items[i].folder = std::to_string(i);
  }
  SortBackupList(items);
  std::vector<std::string> order;
  for (const BackupItem& item : items) order.push_back(item.folder);
  EXPECT_EQ(order, (std::vector<std::string>{"1", "4", "0", "2", "3"}));

  // Lower-cased, abc is below abd, so ABD counts as newer and comes first.
  std::vector<BackupItem> texts(2);
  texts[0].lastBackupDate = "abc";
  texts[1].lastBackupDate = "ABD";  // compared without regard to case: newer
  SortBackupList(texts);
  EXPECT_EQ(texts[0].lastBackupDate, "ABD");
}

// ---- Encryption test ---------------------------------------------------------------------

constexpr const char* kAddressBook = "31bb7ba8914766d4ba40d6dfb6113c8b614be442";

TEST(IsEncrypted, ReadsTheAddressBookInEitherLayoutOrItsMddataForm) {
  struct Case {
    const char* name;
    bool manifestDb;
    std::string relativeFile;  // empty: no address book
    std::string bytes;
    uint8_t expected;
  };
  // The 16-byte SQLite header, NUL included, padded with zeros. An address book that does not
  // begin with this header counts as encrypted, and the magic is matched regardless of case.
  const std::string sqlite = std::string("SQLite format 3\0", 16) + std::string(600, '\0');
  // In the Manifest.db layout the file sits under a folder named by the first two characters of
  // its id.
  const std::string sub = std::string("31/") + kAddressBook;
  // An empty file, or one shorter than the magic, counts as encrypted; a missing file does not.
  const Case cases[] = {
      {"newer, plain", true, sub, sqlite, 0},
      {"newer, encrypted", true, sub, std::string(512, '\x9c'), 1},
      {"older, plain", false, kAddressBook, sqlite, 0},
      {"older, encrypted", false, kAddressBook, std::string(512, '\x01'), 1},
      {"older, .mddata", false, std::string(kAddressBook) + ".mddata", std::string(40, 'z'), 1},
      {"newer, .mddata", true, sub + ".mddata", sqlite, 0},
      {"case of the magic ignored", false, kAddressBook, "sqLITE format 3", 0},
      {"empty file", false, kAddressBook, "", 1},
      {"short file", false, kAddressBook, "SQL", 1},
      {"missing", true, "", "", 0},
      {"wrong layout for the generation", true, kAddressBook, std::string(512, '\x01'), 0},
  };
  for (const Case& c : cases) {
    TempFolder temp;
    // Manifest.db only has to exist: its presence chooses the layout, and a file placed in the
    // other layout is not found, which gives 0 as the last case shows.
    if (c.manifestDb) test::WriteBytes(temp.path() / "Manifest.db", "x");
    if (!c.relativeFile.empty()) test::WriteBytes(temp.path() / c.relativeFile, c.bytes);
    EXPECT_EQ(IsEncrypted(temp.path()), c.expected) << c.name;
  }
}

// The backup's Manifest.plist says whether it is encrypted; the address book
// is looked at only when it does not say.
TEST(IsEncrypted, TheManifestPlistDecidesTheAddressBookOnlyWhenItIsSilent) {
  const std::string xmlHead =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n<dict>\n";
  const std::string flagTrue = xmlHead + "\t<key>IsEncrypted</key>\n\t<true/>\n</dict>\n</plist>\n";
  const std::string flagFalse =
      xmlHead + "\t<key>IsEncrypted</key>\n\t<false/>\n</dict>\n</plist>\n";
  const std::string noFlag = xmlHead + "\t<key>Version</key>\n\t<string>10.0</string>\n</dict>\n"
                                       "</plist>\n";
  // A plain address book with one damaged byte where the magic starts.
  std::string damagedPlain = std::string("SQLite format 3\0", 16) + std::string(600, '\0');
  damagedPlain[0] = 'R';  // "RQLite format 3"
  // This is only the header, with no padding; the flag-true case shows it still counts as
  // encrypted when Manifest.plist says so.
  const std::string plain = std::string("SQLite format 3\0", 16);
  struct Case {
    const char* name;
    std::string manifestPlist;  // empty: none
    std::string addressBook;    // empty: none
    uint8_t expected;
  };
  const Case cases[] = {
      {"flag true, no address book", flagTrue, "", 1},
      {"flag false, no address book", flagFalse, "", 0},
      {"flag false, damaged byte in a plain address book", flagFalse, damagedPlain, 0},
      {"flag true beats a plain-looking address book", flagTrue, plain, 1},
      {"binary flag false", "binary:false", damagedPlain, 0},
      {"no Manifest.plist: the address book decides", "", damagedPlain, 1},
      {"no flag in Manifest.plist: the address book decides", noFlag, damagedPlain, 1},
      {"not a property list: the address book decides", "garbage", plain, 0},
      {"nothing to go by", "", "", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempFolder temp;
    // binary:false marks a case whose Manifest.plist is written in binary form with libplist, so a
    // binary property list is checked as well as XML text.
    if (c.manifestPlist == "binary:false") {
      plist_t root = plist_new_dict();
      plist_dict_set_item(root, "IsEncrypted", plist_new_bool(0));
      char* bin = nullptr;
      uint32_t length = 0;
      // plist_to_bin allocates the buffer; it is released with plist_to_bin_free once it has been
      // copied into a std::string.
      plist_to_bin(root, &bin, &length);
      test::WriteBytes(temp.path() / "Manifest.plist", std::string(bin, length));
      plist_to_bin_free(bin);
      plist_free(root);
    } else if (!c.manifestPlist.empty()) {
      test::WriteBytes(temp.path() / "Manifest.plist", c.manifestPlist);
    }
    // No Manifest.db is written, so the address book is placed in the older top-level layout.
    if (!c.addressBook.empty()) test::WriteBytes(temp.path() / kAddressBook, c.addressBook);
    EXPECT_EQ(IsEncrypted(temp.path()), c.expected);
  }
}

TEST(IsEncrypted, AFolderInPlaceOfTheFileIsNotAnAddressBook) {
  TempFolder temp;
  // A folder with the address book's name gives 0, as if no file were there.
  fs::create_directories(temp.path() / kAddressBook);
  EXPECT_EQ(IsEncrypted(temp.path()), 0);
}

// ---- Reading folders and the root ---------------------------------------------------------

// An Info.plist larger than any real one is not read (it would be read to
// its end for nothing); one at the bound still is.
TEST(ReadInfoPlistFile, RefusesFilesAboveSixteenMebibytes) {
  TempFolder temp;
  const std::string head = InfoPlistText({{"Display Name", "<string>Big</string>"},
                                          {"Serial Number", "<string>S</string>"}});
  const fs::path file = temp.path() / "Info.plist";
  // The bound is inclusive: a file of exactly kMaxInfoPlistBytes is read, while one byte more is
  // reported missing and leaves the item unfilled.
  for (const auto& [size, expected] : {std::pair{kMaxInfoPlistBytes, kStatusOk},
                                       std::pair{kMaxInfoPlistBytes + 1, kStatusMissing}}) {
    SCOPED_TRACE(size);
    // Padding with spaces after the closing tags makes the file exactly `size` bytes.
    test::WriteBytes(file, head + std::string(static_cast<size_t>(size) - head.size(), ' '));
    BackupItem item;
    EXPECT_EQ(ReadInfoPlistFile(file, item), expected);
    EXPECT_EQ(item.displayName, expected == kStatusOk ? "Big" : "");
  }
}

TEST(ReadBackupFolder, FillsTheItemOrReportsAMissingInfoPlist) {
  ScopedTimeZone utc("UTC0");
  TempFolder temp;
  const fs::path folder = temp.path() / "backup";
  fs::create_directories(folder);
  BackupItem item;
  item.displayName = "stale";
  // A missing Info.plist also clears what the item held before, so the stale name is gone.
  EXPECT_EQ(ReadBackupFolder(folder, item), kStatusMissing);
  EXPECT_EQ(item.displayName, "");
  EXPECT_EQ(item.folder, "");

  fs::create_directories(folder / "Info.plist");  // a folder is no Info.plist
  EXPECT_EQ(ReadBackupFolder(folder, item), kStatusMissing);
  fs::remove(folder / "Info.plist");

  test::WriteBytes(folder / "Info.plist", InfoPlistText(kRealKeyOrder));
  test::WriteBytes(folder / kAddressBook, "encrypted bytes");
  // The trailing slash is dropped from the stored folder. The address book here is not SQLite, so
  // the backup is marked encrypted.
  ASSERT_EQ(ReadBackupFolder(folder.string() + "/", item), kStatusOk);
  EXPECT_EQ(item.folder, folder.string());
  EXPECT_EQ(item.displayName, "Ann\u2019s iPhone");
  EXPECT_EQ(item.encrypted, 1);
}

TEST(ReadBackupFolder, LongLinesOfOtherKeysDoNotHideTheValues) {
  TempFolder temp;
  // A 300000-character line belonging to another key comes before the wanted key, so a line-length
  // limit in the reader would hide the display name.
  std::string text = "<plist>\n<dict>\n\t<key>iTunes Files</key>\n\t<data>" +
                     std::string(300000, 'A') + "</data>\n" +
                     InfoPlistText({{"Display Name", "<string>After the data</string>"}});
  test::WriteBytes(temp.path() / "Info.plist", text);
  BackupItem item;
  ASSERT_EQ(ReadBackupFolder(temp.path(), item), kStatusOk);
  EXPECT_EQ(item.displayName, "After the data");
}

TEST(BackupRoot, ListsEntriesNotStartingWithADotAndReadsTheBackups) {
  ScopedTimeZone utc("UTC0");
  TempFolder temp;
  const fs::path root = temp.path() / "Backup";
  const auto makeBackup = [&](const std::string& name, const std::string& date) {
    test::WriteBytes(root / name / "Info.plist",
                     InfoPlistText({{"Display Name", "<string>" + name + "</string>"},
                                    {"Last Backup Date", "<date>" + date + "</date>"}}));
  };
  makeBackup("old", "2015-05-05T10:00:00Z");
  makeBackup("new", "2023-01-01T08:00:00Z");
  makeBackup(".hidden", "2030-01-01T00:00:00Z");
  fs::create_directories(root / "no-info");
  test::WriteBytes(root / "stray-file", "x");

  std::vector<fs::path> folders;
  // Every entry whose name does not start with a dot is listed, including files and folders
  // without an Info.plist. The order is not fixed, hence the sort below.
  ASSERT_EQ(ListBackupRoot(root, folders), kStatusOk);
  std::vector<std::string> names;
  for (const fs::path& folder : folders) names.push_back(folder.filename().string());
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"new", "no-info", "old", "stray-file"}));

  std::vector<BackupItem> items;
  // ReadBackupList keeps only folders with a readable Info.plist and returns them newest first, so
  // new comes before old.
  ASSERT_EQ(ReadBackupList(folders, items), kStatusOk);
  ASSERT_EQ(items.size(), 2u);
  EXPECT_EQ(items[0].displayName, "new");
  EXPECT_EQ(items[0].lastBackupDate, "2023-01-01 08:00:00");
  EXPECT_EQ(items[0].folder, (root / "new").string());
  EXPECT_EQ(items[1].displayName, "old");
}

TEST(BackupRoot, AMissingRootListsNothing) {
  TempFolder temp;
  std::vector<fs::path> folders;
  // A missing root is not an error here; the CLI's list command does fail on one, with exit code
  // 2.
  EXPECT_EQ(ListBackupRoot(temp.path() / "absent", folders), kStatusOk);
  EXPECT_TRUE(folders.empty());
  std::vector<BackupItem> items;
  EXPECT_EQ(ReadBackupList(folders, items), kStatusOk);
  EXPECT_TRUE(items.empty());
}

TEST(BackupRoot, DefaultRootFollowsTheVariableThenTheApplicationDataFolder) {
  {
    // The inner block ends this override before the fallback is checked.
    ScopedVariable root(kBackupRootVariable, "/somewhere/else");
    EXPECT_EQ(DefaultBackupRoot(), fs::path("/somewhere/else"));
  }
  // With the variable unset, the root is built from XDG_DATA_HOME followed by Apple
  // Computer/MobileSync/Backup.
  ScopedVariable noRoot(kBackupRootVariable, nullptr);
  ScopedVariable data("XDG_DATA_HOME", "/data/home");
  EXPECT_EQ(DefaultBackupRoot(), fs::path("/data/home/Apple Computer/MobileSync/Backup"));
}

}  // namespace
}  // namespace retrivo
