// retrivo-cli scan and export, run as a program on the build's sample
// backups: the output root checked up front.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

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

}  // namespace
}  // namespace retrivo
