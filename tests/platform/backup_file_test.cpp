// Opening files of a backup: no link followed below the backup folder, a
// FIFO or device never opened, and folders of the output made without
// going through a link that was already there.
#include "platform/backup_file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include "platform/backup_database.h"
#include "platform/paths.h"
#include "tests/common/temp_folder.h"

namespace retrivo::platform {
namespace {

namespace fs = std::filesystem;

// Creates the missing parent folders first, then truncates any existing file before writing.
void Write(const fs::path& file, const std::string& bytes) {
  fs::create_directories(file.parent_path());
  std::ofstream(file, std::ios::binary | std::ios::trunc) << bytes;
}

// A hang in what is tested ends the test program instead of the ctest
// timeout minutes later.
class NoHang {
 public:
  // The default action of SIGALRM ends the process after 60 seconds. The destructor cancels the
  // alarm when the test ends in time.
  NoHang() { ::alarm(60); }
  ~NoHang() { ::alarm(0); }
};

class BackupFileTest : public ::testing::Test {
 protected:
  // Every test starts with backup/ab/abcd and elsewhere/secret, which the link cases point at.
  void SetUp() override {
    // The backup: "ab/abcd" stored, plus whatever a case puts beside it.
    Write(backup() / "ab" / "abcd", "stored bytes");
    Write(elsewhere() / "secret", "the user's own file");
  }
  fs::path backup() const { return temp_.path() / "backup"; }
  fs::path elsewhere() const { return temp_.path() / "elsewhere"; }

  test::TempFolder temp_{"retrivo-backup-file"};
  NoHang noHang_;
};

// Each case makes one entry at the same path and checks it through the open, check and read calls.
// It then removes the entry so the next case starts from nothing.
TEST_F(BackupFileTest, EachKindOfEntryIsOpenedOrRefused) {
  struct Case {
    const char* what;
    std::function<void(const fs::path& entry, const fs::path& elsewhere)> make;
    FileRefusal refusal;
    const char* reason;
  };
  const Case cases[] = {
      {"a regular file", [](const fs::path& e, const fs::path&) { Write(e, "12345"); },
       FileRefusal::kNone, ""},
      {"nothing", [](const fs::path&, const fs::path&) {}, FileRefusal::kMissing, "missing"},
      {"a link to a file of the user's",
       [](const fs::path& e, const fs::path& x) { fs::create_symlink(x / "secret", e); },
       FileRefusal::kLink, "a symbolic link (not followed)"},
      {"a link to a file of the backup",
       [](const fs::path& e, const fs::path&) { fs::create_symlink("abcd", e); },
       FileRefusal::kLink, "a symbolic link (not followed)"},
      {"a dangling link", [](const fs::path& e, const fs::path&) { fs::create_symlink("gone", e); },
       FileRefusal::kLink, "a symbolic link (not followed)"},
      {"a FIFO without a writer",
       [](const fs::path& e, const fs::path&) { ASSERT_EQ(::mkfifo(e.c_str(), 0600), 0); },
       FileRefusal::kNotRegular, "not a regular file but a FIFO"},
      {"a folder", [](const fs::path& e, const fs::path&) { fs::create_directory(e); },
       FileRefusal::kNotRegular, "not a regular file but a folder"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const fs::path entry = backup() / "ab" / "entry";
    c.make(entry, elsewhere());
    // Each entry is tried both with the backup folder as root and with an empty root, and must be
    // judged the same way by both.
    for (const fs::path& root : {backup(), fs::path()}) {
      const BackupFile file = OpenBackupFile(entry, root);
      EXPECT_EQ(file.refusal, c.refusal);
      EXPECT_EQ(file.Reason(), c.reason);
      EXPECT_EQ(file.fd.valid(), c.refusal == FileRefusal::kNone);
      if (file.opened()) {
        // The regular-file case wrote the 5 bytes "12345".
        EXPECT_EQ(file.size, 5u);
        // Switched back to blocking reads.
        EXPECT_EQ(::fcntl(file.fd.get(), F_GETFL) & O_NONBLOCK, 0);
      }
      EXPECT_EQ(CheckBackupFile(entry, root).refusal, c.refusal);
      // The 1024-byte limit is larger than any case's file, so only the refusal decides whether a
      // value comes back.
      EXPECT_EQ(ReadBackupFile(entry, 1024, nullptr, root).has_value(),
                c.refusal == FileRefusal::kNone);
    }
    std::error_code ignored;
    // The error_code overload keeps a failed removal from throwing. remove_all deletes a link
    // itself and not its target.
    fs::remove_all(entry, ignored);
  }
}

TEST_F(BackupFileTest, ADeviceIsNeverOpened) {
  const fs::path device = backup() / "ab" / "device";
  // /dev/zero would never end; /dev/tty-like devices would block.
  if (::mknod(device.c_str(), S_IFCHR | 0600, ::makedev(1, 5)) != 0) {
    // mknod fails without the needed privilege, so the test is skipped.
    GTEST_SKIP() << "cannot make a device node here (not root)";
  }
  const BackupFile file = OpenBackupFile(device, backup());
  EXPECT_EQ(file.refusal, FileRefusal::kNotRegular);
  EXPECT_EQ(file.Reason(), "not a regular file but a character device");
}

// Below the backup folder no folder on the way may be a link; the backup
// folder itself is the user's choice and may be reached through one.
TEST_F(BackupFileTest, FoldersOnTheWayAreNotFollowedBelowTheRoot) {
  Write(elsewhere() / "cd" / "cdef", "not the backup's");
  // backup/cd is a link to a real folder elsewhere, so the file itself is regular and only the
  // folder on its path is a link.
  fs::create_directory_symlink(elsewhere() / "cd", backup() / "cd");
  const BackupFile through = OpenBackupFile(backup() / "cd" / "cdef", backup());
  EXPECT_EQ(through.refusal, FileRefusal::kLink);
  // onTheWay tells a linked folder on the path apart from a link at the entry itself.
  EXPECT_TRUE(through.onTheWay);
  EXPECT_EQ(through.Reason(), "in a folder that is a symbolic link (not followed)");

  // backup/ef is a file, so nothing can lie below it, and the result is kMissing rather than
  // kNotRegular.
  Write(backup() / "ef", "a file where a folder should be");
  EXPECT_EQ(OpenBackupFile(backup() / "ef" / "efgh", backup()).refusal, FileRefusal::kMissing);

  // The root itself is reached through a link, and opening below it must still succeed.
  const fs::path linkToBackup = temp_.path() / "chosen";
  fs::create_directory_symlink(backup(), linkToBackup);
  const BackupFile viaRoot = OpenBackupFile(linkToBackup / "ab" / "abcd", linkToBackup);
  ASSERT_TRUE(viaRoot.opened()) << viaRoot.Reason();
  EXPECT_EQ(viaRoot.size, std::string("stored bytes").size());
}

TEST_F(BackupFileTest, ReadBackupFileKeepsToItsLimit) {
  BackupFile refusal;
  // A limit of 100 exceeds the 12 stored bytes, so the whole content comes back and the
  // out-parameter reports success.
  EXPECT_EQ(ReadBackupFile(backup() / "ab" / "abcd", 100, &refusal, backup()), "stored bytes");
  EXPECT_TRUE(refusal.opened());
  // The same out-parameter is overwritten. With a limit of 4 below 12 it reports kTooLarge with
  // EFBIG, and it holds no open descriptor.
  EXPECT_FALSE(ReadBackupFile(backup() / "ab" / "abcd", 4, &refusal, backup()).has_value());
  EXPECT_EQ(refusal.refusal, FileRefusal::kTooLarge);
  EXPECT_EQ(refusal.ErrorNumber(), EFBIG);
  EXPECT_FALSE(refusal.fd.valid());
}

// The SQLite library would follow a link and wait on a FIFO: both are
// refused before it sees the file.
TEST_F(BackupFileTest, DatabasesAreCheckedBeforeTheLibraryOpensThem) {
  const fs::path fifo = backup() / "ab" / "fifo";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  // The FIFO has no writer, and it is refused with the same reason that OpenBackupFile gives.
  const BackupDatabase fromFifo = OpenBackupDatabase(fifo, backup());
  EXPECT_FALSE(fromFifo.opened());
  EXPECT_EQ(fromFifo.Reason(), "not a regular file but a FIFO");

  const fs::path link = backup() / "ab" / "link";
  fs::create_symlink(backup() / "ab" / "abcd", link);
  EXPECT_EQ(OpenBackupDatabase(link, backup()).Reason(), "a symbolic link (not followed)");

  const BackupDatabase regular = OpenBackupDatabase(backup() / "ab" / "abcd", backup());
  // The stored file is not a database, but opening still succeeds because it is regular and
  // reached without links.
  EXPECT_TRUE(regular.opened()) << regular.Reason();  // opened; reading it fails later
}

TEST_F(BackupFileTest, OutputFoldersAreNotMadeThroughALinkAlreadyThere) {
  const fs::path output = temp_.path() / "output";
  // A false error_code means success. The in-between folder Messages is made as well, with
  // owner-only permissions.
  ASSERT_FALSE(CreatePrivateFolderBelow(output, output / "Messages" / "Anna"));
  EXPECT_TRUE(fs::is_directory(output / "Messages" / "Anna"));
  EXPECT_EQ(fs::status(output / "Messages").permissions() & fs::perms::all, fs::perms::owner_all);

  // Notes already exists as a link to the elsewhere folder. The call must fail with ELOOP and
  // create nothing inside that folder.
  fs::create_directory_symlink(elsewhere(), output / "Notes");
  EXPECT_EQ(CreatePrivateFolderBelow(output, output / "Notes" / "2026"),
            std::make_error_code(std::errc::too_many_symbolic_link_levels));
  EXPECT_FALSE(fs::exists(elsewhere() / "2026")) << "made through the link";

  // A file standing in place of a folder gives ENOTDIR.
  Write(output / "Calls", "a file");
  EXPECT_EQ(CreatePrivateFolderBelow(output, output / "Calls" / "x"),
            std::make_error_code(std::errc::not_a_directory));
  // A target that is not below the output folder gives EINVAL.
  EXPECT_EQ(CreatePrivateFolderBelow(output, temp_.path() / "beside"),
            std::make_error_code(std::errc::invalid_argument));
}

}  // namespace
}  // namespace retrivo::platform
