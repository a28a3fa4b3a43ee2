// retrivo-cli list and manifest, run as a program on backup roots built here
// by hand (not by the sample maker) and on the build's sample backups.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

#include "catalogue_fixture.h"
#include "engine/manifest/file_id.h"

namespace retrivo {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using test::InfoPlistText;
using test::TempFolder;

// exitCode stays -1 when the process did not exit normally, as RunCli sets it.
struct CliRun {
  int exitCode = -1;
  std::string out;
  std::string err;
};

std::string ReadText(const fs::path& file) {
  // Binary mode keeps the bytes exactly as written, CR included.
  std::ifstream in(file, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// Wraps text in single quotes for the shell. Each embedded quote becomes '\'', which closes the
// quotes, adds an escaped quote and reopens them, so it's becomes 'it'\''s'.
std::string Quoted(const std::string& text) {
  std::string quoted = "'";
  for (const char c : text) {
    if (c == '\'')
      quoted += "'\\''";
    else
      quoted += c;
  }
  return quoted + "'";
}

// Runs retrivo-cli with `arguments` in the UTC zone, with no backup-root
// variable unless `environment` sets one.
CliRun RunCli(const TempFolder& temp, const std::string& arguments,
              const std::string& environment = "") {
  const fs::path out = temp.path() / "stdout.txt";
  const fs::path err = temp.path() / "stderr.txt";
  // env -u drops any backup-root variable inherited from the test run, and TZ=UTC0 fixes the
  // printed dates. `environment` comes after both, so it can set the variable again. `arguments`
  // goes in unquoted, so callers must quote paths with Quoted.
  const std::string command = "env -u RETRIVO_BACKUP_ROOT TZ=UTC0 " + environment + " " +
                              Quoted(RETRIVO_CLI) + " " + arguments + " >" + Quoted(out.string()) +
                              " 2>" + Quoted(err.string());
  const int status = std::system(command.c_str());
  CliRun run;
  // A run ended by a signal gives -1 rather than a status.
  run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  run.out = ReadText(out);
  run.err = ReadText(err);
  return run;
}

void ExpectOneLineFailure(const CliRun& run, int exitCode, const std::string& mentions) {
  EXPECT_EQ(run.exitCode, exitCode) << run.err;
  EXPECT_TRUE(run.out.empty()) << run.out;
  ASSERT_FALSE(run.err.empty());
  // The first newline being the last character means stderr holds exactly one line, ending in a
  // newline.
  EXPECT_EQ(run.err.find('\n'), run.err.size() - 1) << run.err;
  EXPECT_NE(run.err.find(mentions), std::string::npos) << run.err;
}

// A root with a newer encrypted backup, an older plain one, and two entries
// that are no backups.
class HandBuiltRoot : public ::testing::Test {
 protected:
  // The newer backup has a Manifest.db, so the newer layout applies. Neither that file nor the
  // address book under 31 starts with the SQLite header, so the backup lists as encrypted. The
  // older backup gets a Manifest.mbdb with one folder and two files. The plain database outside
  // both backups is copied in later by ManifestJsonOfBothGenerations.
  void SetUp() override {
    root_ = temp_.path() / "root";
    newer_ = root_ / "00008030-001A2D3C0E12802E";
    older_ = root_ / "a1b2c3d4e5f60718293a4b5c6d7e8f9012345678";
    test::WriteBytes(newer_ / "Info.plist",
                     InfoPlistText({{"Display Name", "<string>Work &amp; Play</string>"},
                                    {"Last Backup Date", "<date>2022-11-30T21:15:07Z</date>"},
                                    {"Phone Number", "<string>+49 151 0000000</string>"},
                                    {"Product Version", "<string>16.1.2</string>"},
                                    {"Serial Number", "<string>NEWSERIAL1</string>"}}));
    // The plain manifest lies beside the backup; "Manifest.db" itself is
    // encrypted (random-looking bytes) as in a real encrypted backup.
    test::WriteBytes(newer_ / "Manifest.db", std::string(8192, '\x5d'));
    // The second row has a NULL relativePath, so its manifest entry shows the domain alone as
    // domainPath.
    test::MakeDatabase(
        temp_.path() / "plain-manifest.db",
        "CREATE TABLE Files (fileID TEXT PRIMARY KEY, domain TEXT, relativePath TEXT,"
        " flags INTEGER, file BLOB);"
        "INSERT INTO Files VALUES ('31bb7ba8914766d4ba40d6dfb6113c8b614be442',"
        " 'HomeDomain', 'Library/AddressBook/AddressBook.sqlitedb', 1, NULL);"
        "INSERT INTO Files VALUES ('d0d0', 'HomeDomain', NULL, 2, NULL);");
    test::WriteBytes(newer_ / "31" / "31bb7ba8914766d4ba40d6dfb6113c8b614be442",
                     std::string(1024, '\xA7'));
    test::WriteBytes(older_ / "Info.plist",
                     InfoPlistText({{"Display Name", "<string>Old phone</string>"},
                                    {"Last Backup Date", "<date>2013-07-04T08:00:00Z</date>"},
                                    {"Product Version", "<string>7.1.2</string>"},
                                    {"Serial Number", "<string>OLDSERIAL</string>"}}));
    test::MbdbBuilder mbdb;
    // The directory record does not appear in the manifest output, which lists only the two files.
    mbdb.Record("HomeDomain", "Library", test::kModeDirectory)
        .Record("HomeDomain", "Library/SMS/sms.db", test::kModeFile)
        .Record("WirelessDomain", "Library/CallHistory/call_history.db", test::kModeFile);
    test::WriteBytes(
        older_ / "Manifest.mbdb",
        std::string(reinterpret_cast<const char*>(mbdb.bytes().data()), mbdb.bytes().size()));
    fs::create_directories(root_ / "not-a-backup");
    // .DS_Store starts with a dot and is not listed; not-a-backup has no Info.plist and is dropped
    // from the list.
    test::WriteBytes(root_ / ".DS_Store", "x");
  }

  TempFolder temp_;
  fs::path root_, newer_, older_;
};

TEST_F(HandBuiltRoot, ListJsonGivesEveryFieldNewestFirst) {
  const CliRun run = RunCli(temp_, "list --root " + Quoted(root_.string()) + " --json");
  ASSERT_EQ(run.exitCode, 0) << run.err;
  const json list = json::parse(run.out);
  ASSERT_EQ(list.size(), 2u);
  const json& first = list[0];
  // The &amp; in the plist comes out decoded.
  EXPECT_EQ(first["displayName"], "Work & Play");
  EXPECT_EQ(first["lastBackupDate"], "2022-11-30 21:15:07");
  EXPECT_EQ(first["phoneNumber"], "+49 151 0000000");
  EXPECT_EQ(first["serialNumber"], "NEWSERIAL1");
  EXPECT_EQ(first["folder"], newer_.string());
  // Encrypted follows from the non-SQLite address book, and version 16.1.2 sets iosTwelveOrLater.
  EXPECT_EQ(first["encrypted"], true);
  EXPECT_EQ(first["iosTwelveOrLater"], true);
  // The item must have exactly seven fields, so an added field fails here.
  EXPECT_EQ(first.size(), 7u);
  EXPECT_EQ(list[1]["displayName"], "Old phone");
  // A missing Phone Number key yields an empty string, not a missing field.
  EXPECT_EQ(list[1]["phoneNumber"], "");
  EXPECT_EQ(list[1]["encrypted"], false);
  EXPECT_EQ(list[1]["iosTwelveOrLater"], false);
}

TEST_F(HandBuiltRoot, ListTakesTheRootFromTheVariableAndPrintsLines) {
  const CliRun run = RunCli(temp_, "list", "RETRIVO_BACKUP_ROOT=" + Quoted(root_.string()));
  ASSERT_EQ(run.exitCode, 0) << run.err;
  // The columns are tab-separated: date, name, phone, serial, encrypted or plain, ios12+ or older,
  // folder. The older backup's empty phone leaves two adjacent tabs.
  EXPECT_EQ(run.out,
            "2022-11-30 21:15:07\tWork & Play\t+49 151 0000000\tNEWSERIAL1\tencrypted\tios12+\t" +
                newer_.string() + "\n2013-07-04 08:00:00\tOld phone\t\tOLDSERIAL\tplain\tolder\t" +
                older_.string() + "\n");
}

// A hostile display name cannot drive the terminal: controls, C1 controls,
// direction overrides and bytes that are not UTF-8 print as escapes, in
// messages on stderr as well.
TEST(TerminalOutput, NamesFromABackupAreEscaped) {
  TempFolder temp;
  const fs::path root = temp.path() / "root";
  const fs::path backup = root / "0000";
  // The name holds ESC and BEL, a tab, a C1 control and a right-to-left override written as UTF-8,
  // a lone 0xFF byte, a backslash and a valid é. The expectation below shows each of these as an
  // escape, with the backslash doubled and é left as it is.
  test::WriteBytes(backup / "Info.plist", InfoPlistText({{"Display Name",
                                                          "<string>A\x1b]0;owned\x07\tB\xc2\x9b"
                                                          "2J\xe2\x80\xae"
                                                          "C\xff\\é</string>"},
                                                         {"Serial Number", "<string>S</string>"}}));
  const CliRun run = RunCli(temp, "list --root " + Quoted(root.string()));
  ASSERT_EQ(run.exitCode, 0) << run.err;
  // There is no Last Backup Date, so the line starts with an empty date column; the comparison
  // stops at the serial column.
  EXPECT_EQ(run.out.substr(0, run.out.find("\tS\t")),
            "\tA\\x1B]0;owned\\x07\\tB\\u009B2J\\u202EC\\xFF\\é\t");
  // The manifest command fails on this path, and its message must show ESC as an escape too.
  const CliRun failed = RunCli(temp, "manifest " + Quoted((root / "bad\x1b[2J").string()));
  EXPECT_EQ(failed.err.find('\x1b'), std::string::npos) << failed.err;
  EXPECT_NE(failed.err.find("bad\\x1B[2J"), std::string::npos) << failed.err;
}

TEST_F(HandBuiltRoot, ManifestJsonOfBothGenerations) {
  CliRun run = RunCli(temp_, "manifest " + Quoted(older_.string()) + " --json");
  ASSERT_EQ(run.exitCode, 0) << run.err;
  json list = json::parse(run.out);
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0]["domainPath"], "HomeDomain-Library/SMS/sms.db");
  // In the older layout the stored file lies directly in the backup folder under its id, without
  // the two-character subfolder.
  EXPECT_EQ(list[0]["fileId"], "3d0d7e5fb2ce288813306e4d4636395e047a3d28");
  EXPECT_EQ(list[0]["storedPath"], (older_ / "3d0d7e5fb2ce288813306e4d4636395e047a3d28").string());
  EXPECT_EQ(list[1]["fileId"], FileIdOf("WirelessDomain-Library/CallHistory/call_history.db"));

  // The encrypted newer backup's manifest is not readable until decrypted...
  run = RunCli(temp_, "manifest " + Quoted(newer_.string()) + " --json");
  // Exit code 1 marks an encrypted manifest; the missing-file failures further down use 2.
  ExpectOneLineFailure(run, 1, "encrypted");
  // ...and once the decrypted manifest lies beside it, it is read from that;
  // the stored paths are where the files lie in this folder.
  fs::copy_file(temp_.path() / "plain-manifest.db", newer_ / "Manifest.db-decypted");
  run = RunCli(temp_, "manifest " + Quoted(newer_.string()) + " --json");
  ASSERT_EQ(run.exitCode, 0) << run.err;
  list = json::parse(run.out);
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0]["domainPath"], "HomeDomain-Library/AddressBook/AddressBook.sqlitedb");
  // Stored paths use the newer layout's two-character subfolder.
  EXPECT_EQ(list[0]["storedPath"],
            (newer_ / "31" / "31bb7ba8914766d4ba40d6dfb6113c8b614be442").string());
  EXPECT_EQ(list[1]["domainPath"], "HomeDomain");
}

TEST_F(HandBuiltRoot, FailuresAreOneLineWithTheirExitCodes) {
  // Each of these fails with exit code 2 and a one-line message naming what is missing: the
  // Info.plist, the manifest, or the root.
  ExpectOneLineFailure(RunCli(temp_, "manifest " + Quoted((root_ / "not-a-backup").string())), 2,
                       "Info.plist");
  test::WriteBytes(root_ / "no-manifest" / "Info.plist", InfoPlistText({}));
  ExpectOneLineFailure(RunCli(temp_, "manifest " + Quoted((root_ / "no-manifest").string())), 2,
                       "Manifest");
  ExpectOneLineFailure(RunCli(temp_, "list --root " + Quoted((root_ / "absent").string())), 2,
                       "absent");
  const CliRun noArgument = RunCli(temp_, "manifest");
  // With no backup folder given, only a nonzero exit code and some message are required.
  EXPECT_NE(noArgument.exitCode, 0);
  EXPECT_FALSE(noArgument.err.empty());
}

TEST_F(HandBuiltRoot, EveryCommandHasHelp) {
  // Help goes to stdout with exit code 0, and each subcommand's help mentions --json.
  const CliRun root = RunCli(temp_, "--help");
  EXPECT_EQ(root.exitCode, 0);
  EXPECT_NE(root.out.find("manifest"), std::string::npos) << root.out;
  for (const char* arguments : {"list --help", "manifest --help"}) {
    const CliRun run = RunCli(temp_, arguments);
    EXPECT_EQ(run.exitCode, 0) << arguments;
    EXPECT_NE(run.out.find("--json"), std::string::npos) << arguments << run.out;
  }
}

// A plain backup whose address book has one damaged byte where the SQLite
// magic starts: its Manifest.plist says it is not encrypted, and both list
// and scan believe it (no password asked for).
TEST(EncryptedOrNot, TheManifestPlistDecidesForListAndScan) {
  TempFolder temp;
  const fs::path root = temp.path() / "root";
  const fs::path backup = root / "plain-with-damage";
  test::WriteBytes(backup / "Info.plist",
                   InfoPlistText({{"Display Name", "<string>Plain</string>"},
                                  {"Product Version", "<string>15.0</string>"},
                                  {"Serial Number", "<string>S1</string>"}}));
  test::WriteBytes(backup / "Manifest.plist",
                   "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n"
                   "<dict>\n\t<key>IsEncrypted</key>\n\t<false/>\n</dict>\n</plist>\n");
  test::MakeDatabase(backup / "Manifest.db",
                     "CREATE TABLE Files (fileID TEXT PRIMARY KEY, domain TEXT, relativePath "
                     "TEXT, flags INTEGER, file BLOB);"
                     "INSERT INTO Files VALUES ('31bb7ba8914766d4ba40d6dfb6113c8b614be442',"
                     " 'HomeDomain', 'Library/AddressBook/AddressBook.sqlitedb', 1, NULL);");
  // MakeDatabase writes a real SQLite file, whose first byte is then overwritten so that only the
  // magic is damaged.
  test::MakeDatabase(backup / "31" / "31bb7ba8914766d4ba40d6dfb6113c8b614be442",
                     "CREATE TABLE ABPerson (ROWID INTEGER PRIMARY KEY, First TEXT);");
  const fs::path addressBook = backup / "31" / "31bb7ba8914766d4ba40d6dfb6113c8b614be442";
  std::string bytes = ReadText(addressBook);
  bytes[0] = 'R';  // "RQLite format 3"
  test::WriteBytes(addressBook, bytes);

  const CliRun list = RunCli(temp, "list --root " + Quoted(root.string()) + " --json");
  ASSERT_EQ(list.exitCode, 0) << list.err;
  EXPECT_EQ(json::parse(list.out).at(0)["encrypted"], false);

  const std::string dataHome = "XDG_DATA_HOME=" + Quoted((temp.path() / "data").string());
  // Taking stdin from /dev/null makes any password prompt meet end of input instead of waiting,
  // and XDG_DATA_HOME points into the temporary folder instead of the user's own data folder.
  const CliRun scan = RunCli(temp, "scan " + Quoted(backup.string()) + " </dev/null", dataHome);
  EXPECT_EQ(scan.exitCode, 0) << scan.err;
  // No mention of encryption on stderr shows that scan trusted the false flag in Manifest.plist
  // over the damaged address book.
  EXPECT_EQ(scan.err.find("encrypted"), std::string::npos) << scan.err;
}

TEST(SampleBackups, ListAndManifestWorkOnTheBuildsSamples) {
  // RETRIVO_BINARY_DIR is a build-time definition; without a sample-backups folder the test is
  // skipped.
  const fs::path samples = fs::path(RETRIVO_BINARY_DIR) / "sample-backups";
  if (!fs::is_directory(samples)) GTEST_SKIP() << "no sample backups in " << samples;
  TempFolder temp;
  const CliRun run = RunCli(temp, "list --root " + Quoted(samples.string()) + " --json");
  ASSERT_EQ(run.exitCode, 0) << run.err;
  const json list = json::parse(run.out);
  ASSERT_GE(list.size(), 2u);
  bool sawNewer = false, sawOlder = false;
  for (const json& backup : list) {
    const fs::path folder = backup["folder"].get<std::string>();
    // The presence of Manifest.db tells the generation. Encrypted samples are skipped, yet at
    // least one plain sample of each generation must be seen.
    const bool newer = fs::exists(folder / "Manifest.db");
    if (backup["encrypted"] == true) continue;
    (newer ? sawNewer : sawOlder) = true;
    const CliRun manifest = RunCli(temp, "manifest " + Quoted(folder.string()) + " --json");
    ASSERT_EQ(manifest.exitCode, 0) << manifest.err;
    size_t stored = 0;
    for (const json& entry : json::parse(manifest.out)) {
      // Each plain sample's manifest must point at one or more files that really exist.
      if (fs::is_regular_file(entry["storedPath"].get<std::string>())) ++stored;
    }
    EXPECT_GT(stored, 0u) << folder;
  }
  EXPECT_TRUE(sawNewer);
  EXPECT_TRUE(sawOlder);
}

}  // namespace
}  // namespace retrivo
