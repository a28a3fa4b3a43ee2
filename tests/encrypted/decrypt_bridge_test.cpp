// The engine side of decryption: installing and running the tool, the
// output protocol, progress, stop, failure, and what is left behind.
#include "engine/encrypted/decrypt_bridge.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <chrono>
#include <fstream>
#include <thread>

#include "backup_fixture.h"
#include "tools/decrypt/bytes.h"
#include "tools/make_encrypted_backup/backup_encryptor.h"

namespace retrivo::testing {
namespace {

namespace fs = std::filesystem;
using backupcrypto::FileIdOf;

// Records every report; answers `stopAnswer` from report number `stopAt` on.
struct Recorder {
  std::vector<int32_t> seen;
  size_t stopAt = SIZE_MAX;
  int32_t stopAnswer = kStatusStopped;

  static int32_t Callback(intptr_t self, int32_t percent) {
    auto* r = reinterpret_cast<Recorder*>(self);
    r->seen.push_back(percent);
    return r->seen.size() > r->stopAt ? r->stopAnswer : 0;
  }
  ProgressBook Book() {
    ProgressBook book;
    book.callback = &Recorder::Callback;
    book.userValue = reinterpret_cast<intptr_t>(this);
    book.progressSpan = 10;
    return book;
  }
};

fs::perms PermsOf(const fs::path& p) {
  return fs::status(p).permissions() & fs::perms::all;
}

class BridgeTest : public ::testing::Test {
 protected:
  DecryptRequest Request(const fs::path& backup, const std::string& password,
                         const fs::path& tool = {}) {
    return {backup, password, temp_.path() / "work", temp_.path() / "root", tool};
  }
  // A backup folder for the stand-in tool, running `script`.
  fs::path ScriptedBackup(const std::string& script, size_t extraFiles = 0) {
    const fs::path backup = temp_.path() / "scripted";
    fs::create_directories(backup);
    WriteFile(backup / "script", script);
    for (size_t i = 0; i < extraFiles; ++i) WriteFile(backup / ("f" + std::to_string(i)), "x");
    return backup;
  }
  DecryptResult RunScripted(const std::string& script, Recorder& recorder, size_t extra = 0,
                            const std::string& password = "pw") {
    ProgressBook book = recorder.Book();
    return RunDecryptTool(Request(ScriptedBackup(script, extra), password, RETRIVO_FAKE_TOOL),
                          book);
  }
  TempFolder temp_;
};

TEST_F(BridgeTest, DecryptsBothGenerationsThroughTheInstalledTool) {
  for (bool older : {false, true}) {
    SCOPED_TRACE(older ? "Manifest.mbdb" : "Manifest.db");
    TempFolder backups;
    std::vector<FixtureFile> files;
    for (int i = 0; i < 30; ++i) {
      files.push_back({"HomeDomain", "Library/f" + std::to_string(i), PatternBytes(i * 97, i)});
    }
    files.push_back({"HomeDomain", "Library", std::nullopt, 2});
    const fs::path plain = backups.path() / "plain";
    const fs::path encrypted = backups.path() / "encrypted";
    older ? WritePlainMbdbBackup(plain, files) : WritePlainManifestDbBackup(plain, files);
    std::string error;
    ASSERT_TRUE(backupcrypto::EncryptBackup({plain, encrypted, "sesame", 50, 5}, error)) << error;
    ASSERT_EQ(::chmod(encrypted.c_str(), 0555), 0);  // the user's backup may be read-only
    const auto before = Snapshot(encrypted);

    Recorder recorder;
    ProgressBook book = recorder.Book();
    // The tool comes from the program folder (the test program's, bin/).
    const DecryptResult result = RunDecryptTool(Request(encrypted, "sesame"), book);
    ASSERT_EQ(result.status, kStatusOk);

    EXPECT_EQ(result.outputFolder.parent_path(), temp_.path() / "root");
    EXPECT_EQ(result.outputFolder.filename().string().rfind("decrypted-", 0), 0u);
    EXPECT_EQ(PermsOf(result.outputFolder), fs::perms::owner_all);
    EXPECT_EQ(PermsOf(temp_.path() / "work" / "tool"), fs::perms::owner_all);
    for (const FixtureFile& f : files) {
      if (f.content) {
        EXPECT_EQ(ReadFile(result.outputFolder / FileIdOf(f.domain, f.path)), *f.content);
      }
    }
    EXPECT_EQ(result.files.size(), 30u + (older ? 0 : 1));
    for (const fs::path& p : result.files) EXPECT_EQ(p.parent_path(), result.outputFolder);
    if (older) {
      EXPECT_TRUE(result.decryptedManifest.empty());
    } else {
      EXPECT_EQ(result.decryptedManifest, result.outputFolder / "Manifest.db-decypted");
    }
    // The user's backup is exactly as it was: nothing written beside it.
    EXPECT_EQ(Snapshot(encrypted), before);

    // Progress: 0 while the tool is silent, 1 at its first count, never
    // backwards, base + span at the end.
    const auto first =
        std::find_if(recorder.seen.begin(), recorder.seen.end(), [](int32_t p) { return p != 0; });
    ASSERT_NE(first, recorder.seen.end());
    EXPECT_EQ(*first, 1);
    EXPECT_TRUE(std::is_sorted(recorder.seen.begin(), recorder.seen.end()));
    EXPECT_EQ(recorder.seen.back(), 11);
    EXPECT_EQ(book.progressBase, 1);

    RemoveDecryptedFiles(result.outputFolder);
    EXPECT_FALSE(fs::exists(result.outputFolder));
    ::chmod(encrypted.c_str(), 0755);
  }
}

TEST_F(BridgeTest, WrongPasswordIsMinus110AndLeavesNoFiles) {
  const fs::path plain = temp_.path() / "plain";
  WritePlainManifestDbBackup(plain, {{"HomeDomain", "a", "secret text"}});
  std::string error;
  ASSERT_TRUE(backupcrypto::EncryptBackup({plain, temp_.path() / "enc", "right", 50, 5}, error));
  Recorder recorder;
  ProgressBook book = recorder.Book();
  const DecryptResult result = RunDecryptTool(Request(temp_.path() / "enc", "wrong"), book);
  EXPECT_EQ(result.status, kStatusWrongPassword);
  EXPECT_TRUE(result.files.empty());
  EXPECT_TRUE(fs::is_empty(result.outputFolder));
}

TEST_F(BridgeTest, AStopDuringDecryptionEndsWithTheAnswerAndStopsTheTool) {
  // The stand-in counts, then would keep writing: after the stop nothing may appear.
  Recorder recorder;
  recorder.stopAt = 0;  // the first report (1, at the first count) answers 2
  const DecryptResult result =
      RunScripted("print Count: 1\nsleep 400\nfile late\nprint Count: 2\n", recorder);
  EXPECT_EQ(result.status, kStatusStopped);
  EXPECT_TRUE(result.files.empty());
  std::this_thread::sleep_for(std::chrono::milliseconds(600));
  EXPECT_FALSE(fs::exists(result.outputFolder / "late"));

  // A stop while the tool is still silent (deriving its key) is not kept waiting.
  Recorder quiet;
  quiet.stopAt = 0;
  const DecryptResult early = RunScripted("sleep 700\nfile late\nprint Count: 1\n", quiet);
  EXPECT_EQ(early.status, kStatusStopped);
  std::this_thread::sleep_for(std::chrono::milliseconds(1000));
  EXPECT_FALSE(fs::exists(early.outputFolder / "late"));

  // Any other non-zero answer is passed up as it is.
  Recorder other;
  other.stopAt = 1;
  other.stopAnswer = -1;
  EXPECT_EQ(RunScripted("print Count: 1\nprint Count: 2\nsleep 2000\n", other).status, -1);
}

TEST_F(BridgeTest, StopWithTheRealToolReturnsTwo) {
  const fs::path plain = temp_.path() / "plain";
  std::vector<FixtureFile> files;
  for (int i = 0; i < 50; ++i)
    files.push_back({"D", "f" + std::to_string(i), PatternBytes(5000, i)});
  WritePlainManifestDbBackup(plain, files);
  std::string error;
  ASSERT_TRUE(backupcrypto::EncryptBackup({plain, temp_.path() / "enc", "pw", 50, 5}, error));
  Recorder recorder;
  recorder.stopAt = 0;
  ProgressBook book = recorder.Book();
  const DecryptResult result = RunDecryptTool(Request(temp_.path() / "enc", "pw"), book);
  EXPECT_EQ(result.status, kStatusStopped);
  EXPECT_TRUE(result.files.empty());
}

TEST_F(BridgeTest, ReadsTheOutputProtocol) {
  struct Case {
    const char* name;
    std::string script;
    size_t extraFiles;
    Status status;
    int32_t mustSee;        // a progress value that must have been reported, or -1
    const char* errorText;  // what the result says in words
  } cases[] = {
      // 100 files in the backup (the script and 99 more): 1 + 10 x 25 / 100 = 3.
      {"count", "print Count: 25\n", 99, kStatusOk, 3, ""},
      {"count and wrong password in one chunk", "write Count: 5\\nWrong password\\n\n", 0,
       kStatusWrongPassword, -1, ""},
      {"wrong password cut between chunks", "write Wrong pass\nsleep 60\nprint word\nsleep 2000\n",
       0, kStatusWrongPassword, -1, ""},
      {"silent tool that succeeds", "exit 0\n", 0, kStatusOk, 10, ""},
      {"tool that fails", "print Error: something\nexit 1\n", 0, kStatusDecryptFailed, -1,
       "something"},
      {"tool that ends with the wrong-password code", "exit 2\n", 0, kStatusWrongPassword, -1, ""},
      {"damaged key bag", "print Error: the backup key bag is damaged: ITER is 0\nexit 3\n", 0,
       kStatusKeyBagDamaged, -1, "the backup key bag is damaged: ITER is 0"},
      {"manifest that does not decrypt",
       "print Skipped x\nwrite Error: cannot decrypt the manifest: \nsleep 60\n"
       "print length is not a multiple of 16\nexit 4\n",
       0, kStatusManifestUndecryptable, -1,
       "cannot decrypt the manifest: length is not a multiple of 16"},
      {"full disk", "print Error: not enough space\nexit 5\n", 0, SystemError(ENOSPC), -1,
       "not enough space"},
      {"password too long", "print Error: the password is too long\nexit 6\n", 0,
       kStatusPasswordTooLong, -1, "the password is too long"},
      {"escapes in an error are made harmless", "print Error: \x1b[31mred\tx\nexit 1\n", 0,
       kStatusDecryptFailed, -1, " [31mred x"},
      {"noise and a huge count",
       "print hello\nprint Count: 99999999999999999999999\n"
       "print Count: 4000\n",
       9, kStatusOk, 11, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(temp_.path() / "scripted");
    Recorder recorder;
    const DecryptResult result = RunScripted(c.script, recorder, c.extraFiles);
    EXPECT_EQ(result.status, c.status);
    EXPECT_EQ(result.errorText, c.errorText);
    if (c.mustSee >= 0) {
      EXPECT_NE(std::find(recorder.seen.begin(), recorder.seen.end(), c.mustSee),
                recorder.seen.end());
    }
    for (int32_t p : recorder.seen) EXPECT_LE(p, 11);
  }
}

TEST_F(BridgeTest, PasswordGoesToStandardInputNeverTheCommandLine) {
  for (const std::string& password : {std::string("pa ss \"word\" ; rm"), std::string()}) {
    fs::remove_all(temp_.path() / "scripted");
    const fs::path got = temp_.path() / "stdin.txt";
    const fs::path args = temp_.path() / "args.txt";
    Recorder recorder;
    const DecryptResult result = RunScripted(
        "stdin " + got.string() + "\nargs " + args.string() + "\n", recorder, 0, password);
    ASSERT_EQ(result.status, kStatusOk);
    EXPECT_EQ(ReadFile(got), password + "\n");
    EXPECT_EQ(ReadFile(args),
              (temp_.path() / "scripted").string() + "\n" + result.outputFolder.string() + "\n");
  }
}

TEST_F(BridgeTest, InstallsAFreshCopyAndFailsCleanlyWithoutOne) {
  // A shipped tool whose magic was altered still runs once installed.
  const fs::path altered = temp_.path() / "shipped-tool";
  std::string bytes = ReadFile(RETRIVO_FAKE_TOOL);
  bytes.replace(0, 2, "MZ");
  WriteFile(altered, bytes);
  Recorder recorder;
  ProgressBook book = recorder.Book();
  DecryptResult result =
      RunDecryptTool(Request(ScriptedBackup("file fresh\n"), "pw", altered), book);
  EXPECT_EQ(result.status, kStatusOk);
  ASSERT_EQ(result.files.size(), 1u);
  EXPECT_EQ(result.files[0].filename(), "fresh");
  // A second run gets a folder of its own and leaves the first one alone.
  ProgressBook second = recorder.Book();
  const DecryptResult other =
      RunDecryptTool(Request(ScriptedBackup("file other\n"), "pw", altered), second);
  EXPECT_NE(other.outputFolder, result.outputFolder);
  EXPECT_TRUE(fs::exists(result.outputFolder / "fresh"));
  EXPECT_FALSE(fs::exists(result.outputFolder / "other"));

  ProgressBook again = recorder.Book();
  result = RunDecryptTool(Request(ScriptedBackup(""), "pw", temp_.path() / "no-such-tool"), again);
  EXPECT_EQ(result.status, kStatusMissing);
  EXPECT_TRUE(result.files.empty());
}

TEST(DecryptOutput, IsANewPrivateFolderUnderTheTemporaryRoot) {
  RemoveDecryptedFiles({});  // nothing to do, no harm
  TempFolder temp;
  const fs::path out = MakeDecryptOutputFolder(temp.path());
  ASSERT_FALSE(out.empty());
  EXPECT_EQ(out.parent_path(), temp.path());
  EXPECT_EQ(PermsOf(out), fs::perms::owner_all);
  EXPECT_NE(MakeDecryptOutputFolder(temp.path()), out);
  WriteFile(temp.path() / "keep", "outside");
  fs::create_symlink(temp.path() / "keep", out / "link");
  RemoveDecryptedFiles(out);
  EXPECT_FALSE(fs::exists(out));
  EXPECT_EQ(ReadFile(temp.path() / "keep"), "outside");  // links are removed, not followed
}

// A backup bigger than the free space of the temporary root's volume is not
// decrypted at all, and the user hears how much it needs. The backup here is
// one sparse file that claims a terabyte and takes no room.
TEST_F(BridgeTest, NotEnoughSpaceStopsBeforeDecrypting) {
  const fs::path backup = ScriptedBackup("file started\n");
  { std::ofstream huge(backup / "huge", std::ios::binary); }
  fs::resize_file(backup / "huge", uintmax_t{1} << 40);
  Recorder recorder;
  ProgressBook book = recorder.Book();
  const DecryptResult result = RunDecryptTool(Request(backup, "pw", RETRIVO_FAKE_TOOL), book);
  EXPECT_EQ(result.status, SystemError(ENOSPC));
  EXPECT_NE(result.errorText.find("not enough space to decrypt the backup: it needs about 1.00 TB"),
            std::string::npos)
      << result.errorText;
  EXPECT_NE(result.errorText.find((temp_.path() / "root").string()), std::string::npos);
  EXPECT_TRUE(result.outputFolder.empty());
  const fs::path root = temp_.path() / "root";
  EXPECT_TRUE(!fs::exists(root) || fs::is_empty(root));  // the tool never ran
}

}  // namespace
}  // namespace retrivo::testing
