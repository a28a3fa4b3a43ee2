// retrivo-cli scan and export, run as a program on the build's sample
// backups: the output root checked up front, the dates of scan --json and
// --utc of scan and export.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <nlohmann/json.hpp>
#include <regex>
#include <string>
#include <vector>

#include <sqlite3.h>

#include "engine/catalogue/backup_catalogue.h"
#include "export_fixture.h"

namespace retrivo {
namespace {

namespace fs = std::filesystem;
using testing::ReadBytes;
using testing::TempFolder;

struct CliRun {
  int exitCode = -1;
  std::string out;
  std::string err;
};

std::string Quoted(const std::string& text) {
  std::string quoted = "'";
  for (const char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

// Runs retrivo-cli with `arguments` (each quoted) in the zone `tz`, with its
// work folder inside `temp`.
CliRun RunCli(const TempFolder& temp, const std::vector<std::string>& arguments,
              const std::string& tz = "UTC0") {
  const fs::path out = temp.path() / "stdout.txt";
  const fs::path err = temp.path() / "stderr.txt";
  std::string command = "env TZ=" + Quoted(tz) +
                        " XDG_DATA_HOME=" + Quoted((temp.path() / "appdata").string()) + " " +
                        Quoted(RETRIVO_CLI);
  for (const std::string& argument : arguments) command += " " + Quoted(argument);
  command += " >" + Quoted(out.string()) + " 2>" + Quoted(err.string());
  const int status = std::system(command.c_str());
  CliRun run;
  run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  run.out = ReadBytes(out);
  run.err = ReadBytes(err);
  return run;
}

// The first unencrypted sample backup the build made, or empty.
fs::path PlainSampleBackup() {
  std::vector<fs::path> backups;
  std::error_code error;
  for (const auto& entry :
       fs::directory_iterator(fs::path(RETRIVO_BINARY_DIR) / "sample-backups", error)) {
    if (entry.is_directory() && fs::exists(entry.path() / "Info.plist") &&
        IsEncrypted(entry.path()) == 0) {
      backups.push_back(entry.path());
    }
  }
  std::sort(backups.begin(), backups.end());
  return backups.empty() ? fs::path() : backups.front();
}

class CliTest : public ::testing::Test {
 protected:
  void SetUp() override {
    backup_ = PlainSampleBackup();
    if (backup_.empty()) GTEST_SKIP() << "no sample backups (build the sample_backups target)";
  }
  TempFolder temp_;
  fs::path backup_;
};

// An export into a path that is a file (or lies below one) fails before the
// scan, with one line that says why, and leaves the file as it was.
TEST_F(CliTest, ExportIntoAFileFailsUpFront) {
  const fs::path file = temp_.path() / "report.txt";
  testing::WriteBytes(file, "keep me");
  for (const fs::path& target : {file, file / "out"}) {
    SCOPED_TRACE(target.string());
    const CliRun run = RunCli(temp_, {"export", backup_.string(), target.string()});
    EXPECT_EQ(run.exitCode, 2) << run.err;
    EXPECT_TRUE(run.out.empty()) << run.out;
    EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
    EXPECT_NE(run.err.find("Not a directory"), std::string::npos) << run.err;
    EXPECT_NE(run.err.find(target.string()), std::string::npos) << run.err;
    EXPECT_EQ(ReadBytes(file), "keep me");
  }
}

// Every dated record of a scan result (messages, calls, notes, WhatsApp).
void ForEachDatedRecord(const nlohmann::json& result,
                        const std::function<void(const nlohmann::json&)>& visit) {
  for (const char* grouped : {"messages", "whatsApp"}) {
    for (const auto& [key, records] : result.at(grouped).items()) {
      for (const auto& record : records) visit(record);
    }
  }
  for (const char* listed : {"calls", "notes"}) {
    for (const auto& record : result.at(listed)) visit(record);
  }
}

// "2020-01-01T18:17:26Z" -> "2020-01-01 18:17:26".
std::string UtcAsDateText(std::string iso) {
  if (iso.size() == 20) {
    iso[10] = ' ';
    iso.pop_back();
  }
  return iso;
}

// scan --json gives every dated record its instant as `dateUtc`; `date`
// stays local time, and with --utc it is the same instant in UTC.
TEST_F(CliTest, ScanJsonDatesAndUtc) {
  const CliRun local = RunCli(temp_, {"scan", "--json", backup_.string()}, testing::kBerlinZone);
  ASSERT_EQ(local.exitCode, 0) << local.err;
  const CliRun utc =
      RunCli(temp_, {"scan", "--json", "--utc", backup_.string()}, testing::kBerlinZone);
  ASSERT_EQ(utc.exitCode, 0) << utc.err;

  const std::regex iso(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ)");
  std::vector<std::string> localDates, utcDates;
  ForEachDatedRecord(nlohmann::json::parse(local.out), [&](const nlohmann::json& record) {
    const std::string date = record.at("date");
    const std::string dateUtc = record.at("dateUtc");
    EXPECT_EQ(date.empty(), dateUtc.empty()) << record.dump();
    if (!dateUtc.empty()) EXPECT_TRUE(std::regex_match(dateUtc, iso)) << dateUtc;
    localDates.push_back(date);
    utcDates.push_back(UtcAsDateText(dateUtc));
  });
  ASSERT_FALSE(localDates.empty()) << "the sample backup has no dated records";
  EXPECT_NE(localDates, utcDates);  // Berlin is never UTC

  std::vector<std::string> utcRunDates;
  ForEachDatedRecord(nlohmann::json::parse(utc.out), [&](const nlohmann::json& record) {
    EXPECT_EQ(record.at("date"), UtcAsDateText(record.at("dateUtc"))) << record.dump();
    utcRunDates.push_back(record.at("date"));
  });
  EXPECT_EQ(utcRunDates, utcDates);
}

// The text of every page, transcript and CSV file below `root`.
std::string WrittenText(const fs::path& root) {
  std::string text;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    const std::string extension = entry.path().extension().string();
    if (extension == ".html" || extension == ".txt" || extension == ".csv") {
      text += ReadBytes(entry.path());
    }
  }
  return text;
}

// export states each date with its offset; --utc writes every date in UTC.
TEST_F(CliTest, ExportDatesCarryTheirZone) {
  const fs::path local = temp_.path() / "local";
  const CliRun localRun =
      RunCli(temp_, {"export", backup_.string(), local.string()}, testing::kBerlinZone);
  ASSERT_EQ(localRun.exitCode, 0) << localRun.err << localRun.out;
  const std::string localText = WrittenText(local);
  EXPECT_NE(localText.find(" UTC+0"), std::string::npos);

  const fs::path utc = temp_.path() / "utc";
  const CliRun utcRun =
      RunCli(temp_, {"export", "--utc", backup_.string(), utc.string()}, testing::kBerlinZone);
  ASSERT_EQ(utcRun.exitCode, 0) << utcRun.err << utcRun.out;
  const std::string utcText = WrittenText(utc);
  EXPECT_NE(utcText.find(" UTC<"), std::string::npos);
  EXPECT_EQ(utcText.find("UTC+"), std::string::npos);
  EXPECT_EQ(utcText.find("UTC-"), std::string::npos);
}

// carve --csv: a text that a spreadsheet would run as a formula is written
// with a leading apostrophe, like every other CSV of ours.
TEST(CliCarve, CsvCellsAreNeutralised) {
  TempFolder temp;
  const fs::path file = temp.path() / "cells.db";
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(file.c_str(), &db), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(db,
                         "CREATE TABLE t (a TEXT, b TEXT, n INTEGER);"
                         "INSERT INTO t VALUES ('=HYPERLINK(\"http://x\")', 'plain', -3);",
                         nullptr, nullptr, nullptr),
            SQLITE_OK);
  sqlite3_close(db);
  const CliRun run = RunCli(temp, {"carve", file.string(), "t", "--csv"});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  EXPECT_NE(run.out.find(R"x("'=HYPERLINK(""http://x"")","plain",-3)x"), std::string::npos)
      << run.out;
}

}  // namespace
}  // namespace retrivo
