#include "platform/temp_root.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "backup_fixture.h"

namespace retrivo::platform {
namespace {

namespace fs = std::filesystem;

constexpr uint64_t kGiB = uint64_t{1} << 30;

TEST(TempRoot, PrefersTheApplicationDataVolumeWhenItHasRoom) {
  const std::vector<Volume> volumes = {{"/", "ext4", 100 * kGiB, 200 * kGiB},
                                       {"/data", "ext4", 300 * kGiB, 400 * kGiB}};
  const fs::path appData = "/home/u/.local/share";
  const fs::path own = appData / "VireoiOSRecovery" / "Vireo_tmp_backup";

  EXPECT_EQ(TempRootCandidates(appData, 20 * kGiB, volumes), std::vector<fs::path>{own});

  // 10 GiB: the volume with the most free space first, the own folder last.
  EXPECT_EQ(TempRootCandidates(appData, 10 * kGiB, volumes),
            (std::vector<fs::path>{"/data/Vireo_tmp_backup", "/Vireo_tmp_backup", own}));
  // Exactly 15 GiB is not more than 15 GiB; unknown free space counts as too little.
  EXPECT_EQ(TempRootCandidates(appData, 15 * kGiB, volumes).front(), "/data/Vireo_tmp_backup");
  EXPECT_EQ(TempRootCandidates(appData, std::nullopt, {}), std::vector<fs::path>{own});

  // A later volume wins only with strictly more.
  const std::vector<Volume> tie = {{"/a", "ext4", 5 * kGiB, 0}, {"/b", "ext4", 5 * kGiB, 0}};
  EXPECT_EQ(TempRootCandidates(appData, 1, tie).front(), "/a/Vireo_tmp_backup");
}

TEST(TempRoot, IsAPrivateFolderOfOurs) {
  testing::TempFolder temp;
  const fs::path root = MakeTempRoot(temp.path());
  ASSERT_FALSE(root.empty());
  struct stat st {};
  ASSERT_EQ(::lstat(root.c_str(), &st), 0);
  EXPECT_TRUE(S_ISDIR(st.st_mode));
  EXPECT_EQ(st.st_mode & 077, 0u);
  EXPECT_EQ(st.st_uid, ::geteuid());
  // Clean up a root made on a real volume (not under the temporary folder).
  if (root.string().rfind(temp.path().string(), 0) != 0) {
    std::error_code ec;
    fs::remove(root, ec);
  }
}

}  // namespace
}  // namespace retrivo::platform
