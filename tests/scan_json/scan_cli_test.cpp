// `retrivo-cli scan` run on the current phone's sample backup: the progress
// lines that programs following a scan read, and a JSON document that cannot
// be written.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>

#include "tests/common/temp_folder.h"

namespace retrivo {
namespace {

namespace fs = std::filesystem;

fs::path SampleFolder() {
  return fs::path(RETRIVO_BINARY_DIR) / "sample-backups" / "00008120-001C3D4E5F60801E";
}

class ScanCli : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!fs::exists(SampleFolder() / "Info.plist")) {
      GTEST_SKIP() << "sample backups not made yet (build the sample_backups target)";
    }
  }

  // Runs `retrivo-cli ARGUMENTS` (quoted by the caller) with its data folders
  // in the temporary folder, stdout into `out` and stderr into the file
  // `err`; the exit code.
  int Run(const std::string& arguments, const std::string& out) {
    const std::string command = "env HOME='" + home_.path().string() + "' XDG_DATA_HOME='" +
                                (home_ / "data").string() + "' TZ=UTC0 '" + RETRIVO_CLI + "' " +
                                arguments + " >" + out + " 2>'" + Err().string() + "'";
    const int status = std::system(command.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

  fs::path Err() const { return home_ / "stderr.txt"; }

  std::string Read(const fs::path& file) const {
    std::ifstream in(file);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }

  test::TempFolder home_;
};

// Every line is "progress PERCENT STEP", percents never fall back, each line
// says something new, and the last one is "progress 100 Done"; the listing on
// stdout is unchanged by it.
TEST_F(ScanCli, ProgressLinesOnStderr) {
  const fs::path out = home_ / "stdout.txt";
  ASSERT_EQ(Run("scan --progress '" + SampleFolder().string() + "'", "'" + out.string() + "'"), 0)
      << Read(Err());
  EXPECT_EQ(Read(out).rfind("category", 0), 0u) << Read(out);
  std::istringstream lines(Read(Err()));
  const std::regex form("progress ([0-9]+) ([A-Za-z ]+)");
  std::string line;
  std::string previous;
  int lastPercent = -1;
  while (std::getline(lines, line)) {
    std::smatch match;
    ASSERT_TRUE(std::regex_match(line, match, form)) << line;
    const int percent = std::stoi(match[1]);
    EXPECT_GE(percent, lastPercent) << line;
    EXPECT_NE(line, previous);
    EXPECT_LE(percent, 100);
    lastPercent = percent;
    previous = line;
  }
  EXPECT_EQ(previous, "progress 100 Done");
}

// A full disk under the JSON is a failed command, not a cut document that
// reports success.
TEST_F(ScanCli, JsonThatCannotBeWrittenFails) {
  if (!fs::exists("/dev/full")) GTEST_SKIP() << "no /dev/full here";
  EXPECT_EQ(Run("scan --json '" + SampleFolder().string() + "'", "/dev/full"), 1);
  EXPECT_NE(Read(Err()).find("cannot write the JSON"), std::string::npos) << Read(Err());
}

}  // namespace
}  // namespace retrivo
