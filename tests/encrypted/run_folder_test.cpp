// This run's private folder, and the clean-up of the folders that killed
// runs leave behind.
#include "platform/run_folder.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include "backup_fixture.h"

namespace retrivo::platform {
namespace {

namespace fs = std::filesystem;
using testing::ReadFile;
using testing::TempFolder;
using testing::WriteFile;

// The identity of a process that has ended (a child made and reaped here).
std::string DeadProcessIdentity() {
  const pid_t child = ::fork();
  if (child == 0) ::_exit(0);
  int status = 0;
  ::waitpid(child, &status, 0);
  return std::to_string(child) + " 12345";
}

void MakeOld(const fs::path& p) {
  const struct timeval old[2] = {{1, 0}, {1, 0}};
  ::utimes(p.c_str(), old);
}

TEST(RunFolder, IsAPrivateFolderOfItsOwnUnderOurDataFolder) {
  TempFolder temp;
  const fs::path first = MakeRunFolder(temp.path());
  const fs::path second = MakeRunFolder(temp.path());
  ASSERT_FALSE(first.empty());
  ASSERT_FALSE(second.empty());
  EXPECT_NE(first, second);  // two runs never share a folder
  EXPECT_EQ(first.parent_path(), temp.path() / "retrivo" / "runs");
  for (const fs::path& p : {temp.path() / "retrivo", temp.path() / "retrivo" / "runs", first}) {
    struct stat st {};
    ASSERT_EQ(::lstat(p.c_str(), &st), 0) << p;
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    EXPECT_EQ(st.st_mode & 077, 0u) << p;
  }
  EXPECT_EQ(ReadFile(first / "owner"), ThisProcessIdentity() + "\n");
  EXPECT_TRUE(RunFolderOwnerAlive(first));
  EXPECT_TRUE(ProcessIdentityAlive(ThisProcessIdentity()));
  EXPECT_FALSE(ProcessIdentityAlive(DeadProcessIdentity()));
  EXPECT_FALSE(ProcessIdentityAlive(""));
  EXPECT_FALSE(ProcessIdentityAlive("garbage"));
}

// Only the folders of runs that are gone are removed: never a live run's,
// never anything a link points to.
TEST(RunFolder, StaleFoldersOfGoneRunsAreRemovedLiveOnesKept) {
  TempFolder temp;
  const fs::path live = MakeRunFolder(temp.path());
  ASSERT_FALSE(live.empty());
  WriteFile(live / "plaintext", "mine");
  const fs::path runs = live.parent_path();

  struct Stale {
    const char* name;
    std::string owner;  // empty: no owner record
    bool old;           // made long ago
    bool removed;
  } cases[] = {
      {"run-dead", DeadProcessIdentity(), false, true},
      {"run-reused", std::to_string(::getpid()) + " 1", false, true},  // same id, other start
      {"run-fresh", "", false, false},  // its owner may be writing the record right now
      {"run-noowner", "", true, true},
      {"run-alive", ThisProcessIdentity(), true, false},
      {"other-name", DeadProcessIdentity(), true, false},  // not a run folder of ours
  };
  for (const Stale& c : cases) {
    fs::create_directories(runs / c.name / "decrypted-abc");
    WriteFile(runs / c.name / "decrypted-abc" / "sms.db", "plaintext");
    if (!c.owner.empty()) WriteFile(runs / c.name / "owner", c.owner + "\n");
    if (c.old) MakeOld(runs / c.name);
  }
  // A link among the runs points at something that must survive.
  fs::create_directories(temp.path() / "elsewhere");
  WriteFile(temp.path() / "elsewhere" / "keep", "keep");
  fs::create_directory_symlink(temp.path() / "elsewhere", runs / "run-link");
  // What older versions left: decrypted files in the old temporary root.
  const fs::path legacy = temp.path() / "VireoiOSRecovery" / "Vireo_tmp_backup";
  fs::create_directories(legacy / "VireoBackupPath");
  WriteFile(legacy / "VireoBackupPath" / "x", "old");

  EXPECT_EQ(RemoveStaleRunFolders(temp.path()), 3u);
  for (const Stale& c : cases) EXPECT_EQ(fs::exists(runs / c.name), !c.removed) << c.name;
  EXPECT_EQ(ReadFile(live / "plaintext"), "mine");
  EXPECT_EQ(ReadFile(temp.path() / "elsewhere" / "keep"), "keep");
  EXPECT_TRUE(fs::is_symlink(runs / "run-link"));  // not ours to judge: left alone
  EXPECT_FALSE(fs::exists(legacy));

  RemoveRunFolder(live);
  EXPECT_FALSE(fs::exists(live));
  EXPECT_EQ(RemoveStaleRunFolders(temp.path() / "nothing-here"), 0u);
}

}  // namespace
}  // namespace retrivo::platform
