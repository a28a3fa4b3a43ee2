/*
 * Checks how the platform layer finds its folders, makes private folders, reports free space and
 * formats times. The tests set HOME, XDG_DATA_HOME and TZ for the whole process. The time test
 * calls tzset after each change and ends by setting UTC again.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <algorithm>

#include <cstdlib>
#include <filesystem>

#include "platform/local_time.h"
#include "platform/paths.h"
#include "platform/volumes.h"
#include "tests/common/temp_folder.h"

namespace fs = std::filesystem;
using namespace retrivo::platform;

namespace {

using TempDir = retrivo::test::TempFolder;

TEST(Paths, AppDataFolderFollowsXdgDataHome) {
  ::setenv("XDG_DATA_HOME", "/srv/data", 1);
  // A set XDG_DATA_HOME is used as it is; without it, the folder is HOME/.local/share.
  EXPECT_EQ(AppDataFolder(), fs::path("/srv/data"));
  ::unsetenv("XDG_DATA_HOME");
  ::setenv("HOME", "/home/someone", 1);
  EXPECT_EQ(AppDataFolder(), fs::path("/home/someone/.local/share"));
}

TEST(Paths, ProgramFolderHoldsTheRunningProgram) {
  EXPECT_TRUE(fs::exists(ProgramFolder() / "test_platform"));
}

TEST(Paths, PrivateFoldersAreCreatedWithParents) {
  TempDir tmp;
  fs::path deep = tmp.path() / "a" / "b" / "c";
  // A false error means success. Each level is then checked with stat for mode 0700.
  ASSERT_FALSE(CreatePrivateFolder(deep));
  for (fs::path p : {tmp.path() / "a", tmp.path() / "a" / "b", deep}) {
    struct stat st {};
    ASSERT_EQ(::stat(p.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u) << p;
  }
  EXPECT_FALSE(CreatePrivateFolder(deep)) << "an existing folder is fine";
  fs::path file = tmp.path() / "file";
  {
    FILE* f = std::fopen(file.c_str(), "w");
    std::fclose(f);
  }
  EXPECT_TRUE(CreatePrivateFolder(file / "sub")) << "a file in the way is an error";
}

TEST(Volumes, FreeSpaceIsKnownForExistingAndMissingPaths) {
  TempDir tmp;
  auto free = FreeBytes(tmp.path());
  ASSERT_TRUE(free.has_value());
  // The nearest existing folder answers; other programs write meanwhile, so
  // the two readings agree only roughly.
  const auto below = FreeBytes(tmp.path() / "not" / "yet");
  ASSERT_TRUE(below.has_value());
  // Two readings taken at different moments may differ by less than 1 GiB.
  EXPECT_LT(std::max(*below, *free) - std::min(*below, *free), uint64_t{1} << 30);
  EXPECT_FALSE(MountedVolumes().empty());
}

TEST(LocalTime, FormatsInTheLocalZone) {
  ::setenv("TZ", "UTC", 1);
  ::tzset();
  EXPECT_EQ(StandardTimeZoneBiasSeconds(), 0);
  EXPECT_EQ(FormatLocalTime(0), "1970-01-01 00:00:00");
  // In UTC, kAppleEpochOffset seconds after 1970 format as the start of 2001.
  EXPECT_EQ(FormatLocalTime(kAppleEpochOffset), "2001-01-01 00:00:00");
  ::setenv("TZ", "America/New_York", 1);
  ::tzset();
  EXPECT_EQ(StandardTimeZoneBiasSeconds(), 5 * 3600);
  // In July the formatted hour is 4 hours behind UTC, while the standard bias stays at 5 hours.
  EXPECT_EQ(FormatLocalTime(1435752000), "2015-07-01 08:00:00") << "daylight saving applies";
  // A time too large to format gives an empty string rather than a date.
  EXPECT_EQ(FormatLocalTime(INT64_MAX), "");
  EXPECT_EQ(FormatUtcIso(1577902646), "2020-01-01T18:17:26Z") << "UTC whatever the local zone";
  EXPECT_EQ(FormatUtcIso(INT64_MAX), "");
  ::setenv("TZ", "UTC", 1);
  ::tzset();
}

}  // namespace
