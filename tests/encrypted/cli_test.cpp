// retrivo-cli scan over encrypted backups made here: what the user is told
// when decryption fails, and that backups encrypted the way the phone
// encrypts them (Manifest.db unpadded) open.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <plist/plist.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <functional>
#include <sstream>
#include <vector>

#include "backup_fixture.h"
#include "platform/run_folder.h"
#include "tools/decrypt/bytes.h"
#include "tools/decrypt/key_bag.h"
#include "tools/decrypt/tool_protocol.h"
#include "tools/make_encrypted_backup/backup_encryptor.h"

namespace retrivo::testing {
namespace {

namespace fs = std::filesystem;
using namespace backupcrypto;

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

// Runs retrivo-cli with `arguments`, `input` on standard input and its
// application-data folder inside `temp`.
CliRun RunCli(const TempFolder& temp, const std::string& arguments, const std::string& input) {
  const fs::path in = temp.path() / "stdin.txt";
  const fs::path out = temp.path() / "stdout.txt";
  const fs::path err = temp.path() / "stderr.txt";
  WriteFile(in, input);
  const std::string command = "env HOME=" + Quoted(temp.path().string()) +
                              " XDG_DATA_HOME=" + Quoted((temp.path() / "data").string()) + " " +
                              Quoted(RETRIVO_CLI) + " " + arguments + " <" + Quoted(in.string()) +
                              " >" + Quoted(out.string()) + " 2>" + Quoted(err.string());
  const int status = std::system(command.c_str());
  CliRun run;
  run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  run.out = ReadFile(out);
  run.err = ReadFile(err);
  return run;
}

// Rewrites the key bag in the backup's Manifest.plist through `change`.
void ChangeKeyBag(const fs::path& backup, const std::function<void(KeyBag&)>& change) {
  const std::string text = ReadFile(backup / "Manifest.plist");
  plist_t root = nullptr;
  plist_from_memory(text.data(), static_cast<uint32_t>(text.size()), &root);
  ASSERT_NE(root, nullptr);
  plist_t node = plist_dict_get_item(root, "BackupKeyBag");
  uint64_t length = 0;
  const char* data = plist_get_data_ptr(node, &length);
  std::optional<KeyBag> bag = ParseKeyBag(ByteView(reinterpret_cast<const uint8_t*>(data), length));
  ASSERT_TRUE(bag);
  change(*bag);
  const Bytes blob = SerializeKeyBag(*bag);
  plist_dict_set_item(root, "BackupKeyBag",
                      plist_new_data(reinterpret_cast<const char*>(blob.data()), blob.size()));
  char* bin = nullptr;
  uint32_t binLength = 0;
  plist_to_bin(root, &bin, &binLength);
  WriteFile(backup / "Manifest.plist", std::string(bin, binLength));
  plist_to_bin_free(bin);
  plist_free(root);
}

TEST(CliDecrypt, TellsWhatStoppedTheDecryption) {
  constexpr const char* kPassword = "open sesame";
  struct Case {
    const char* name;
    bool padded = false;
    std::function<void(const fs::path& backup)> damage;
    std::string password = kPassword;
    int exitCode = 0;
    const char* says = nullptr;  // on stderr, after "retrivo-cli: scan: "
  } cases[] = {
      {"unpadded manifest, as the phone writes it", false, nullptr, kPassword, 0, nullptr},
      {"padded manifest", true, nullptr, kPassword, 0, nullptr},
      {"manifest that does not decrypt", false,
       [](const fs::path& b) {
         std::string cipher = ReadFile(b / "Manifest.db");
         cipher[0] ^= 1;
         WriteFile(b / "Manifest.db", cipher);
       },
       kPassword, 1, "cannot decrypt the manifest: the result is not an SQLite database"},
      {"key bag asking for too many rounds", false,
       [](const fs::path& b) {
         ChangeKeyBag(b, [](KeyBag& bag) { bag.passwordKey.doubleIterations = 10'000'001; });
       },
       kPassword, 1, "the backup key bag is damaged: DPIC asks for 10000001 rounds"},
      {"wrong password", false, nullptr, "open sesame!", 1, "wrong backup password"},
      {"password too long", false, nullptr, std::string(5000, 'p'), 1,
       "the password is too long (more than 4096 bytes)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempFolder temp;
    const fs::path plain = temp.path() / "plain";
    WritePlainManifestDbBackup(plain, {{"HomeDomain", "Library/Notes/notes.sqlite", "x"}});
    EncryptOptions options{plain, temp.path() / "backup", kPassword, 50, 5};
    options.padManifestDb = c.padded;
    std::string error;
    ASSERT_TRUE(EncryptBackup(options, error)) << error;
    if (c.damage) c.damage(options.outputFolder);

    const CliRun run =
        RunCli(temp, "scan --password-stdin " + Quoted(options.outputFolder), c.password + "\n");
    EXPECT_EQ(run.exitCode, c.exitCode) << run.err;
    if (c.says == nullptr) {
      EXPECT_NE(run.out.find("category"), std::string::npos) << run.out;
      continue;
    }
    EXPECT_NE(run.err.find(std::string("retrivo-cli: scan: ") + c.says), std::string::npos)
        << run.err;
    EXPECT_EQ(run.err.find("no manifest"), std::string::npos) << run.err;
    EXPECT_EQ(run.err.find("missing"), std::string::npos) << run.err;
  }
}

// ---- Stops and kills ---------------------------------------------------------------------------

// A process we started and must not leave behind.
class Child {
 public:
  explicit Child(pid_t pid) : pid_(pid) {}
  ~Child() {
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
  }
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;
  pid_t pid() const { return pid_; }
  // Waits up to `seconds` for the end; the exit code, 128 + the signal that
  // ended it, or -1 when it still runs.
  int Wait(int seconds) {
    for (int i = 0; i < seconds * 20; ++i) {
      int status = 0;
      if (::waitpid(pid_, &status, WNOHANG) == pid_) {
        pid_ = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      }
      ::usleep(50'000);
    }
    return -1;
  }

 private:
  pid_t pid_;
};

// Starts retrivo-cli in the background as RunCli does.
pid_t StartCli(const TempFolder& temp, const std::vector<std::string>& arguments,
               const std::string& input) {
  WriteFile(temp.path() / "stdin.txt", input);
  const pid_t pid = ::fork();
  if (pid != 0) return pid;
  ::setenv("HOME", temp.path().c_str(), 1);
  ::setenv("XDG_DATA_HOME", (temp.path() / "data").c_str(), 1);
  const int in = ::open((temp.path() / "stdin.txt").c_str(), O_RDONLY);
  const int out = ::open((temp.path() / "stdout.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  const int err = ::open((temp.path() / "stderr.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  ::dup2(in, 0);
  ::dup2(out, 1);
  ::dup2(err, 2);
  std::vector<char*> argv = {const_cast<char*>(RETRIVO_CLI)};
  for (const std::string& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  ::execv(RETRIVO_CLI, argv.data());
  ::_exit(127);
}

// True when `pid` no longer runs (gone, or a zombie nobody reaped yet).
bool ProcessGone(pid_t pid) {
  const std::string stat = ReadFile("/proc/" + std::to_string(pid) + "/stat");
  const size_t close = stat.rfind(')');
  return close == std::string::npos || stat.substr(close + 2, 1) == "Z";
}

// The decryption tool installed under `dataHome` once it runs, or -1.
pid_t WaitForTool(const fs::path& dataHome, int seconds) {
  const fs::path tool = dataHome / "retrivo" / "tool";
  for (int i = 0; i < seconds * 20; ++i) {
    std::error_code ec;
    for (const fs::directory_entry& e : fs::directory_iterator("/proc", ec)) {
      const std::string name = e.path().filename().string();
      if (name.find_first_not_of("0123456789") != std::string::npos) continue;
      std::error_code linkError;
      if (fs::read_symlink(e.path() / "exe", linkError) == tool && !ProcessGone(std::stoi(name))) {
        return std::stoi(name);
      }
    }
    ::usleep(50'000);
  }
  return -1;
}

size_t CountEntries(const fs::path& folder) {
  std::error_code ec;
  size_t n = 0;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) ++n;
  return n;
}

// An encrypted backup whose key bag asks for the phone's full 10 000 000
// rounds: the tool is busy for seconds before it writes anything.
fs::path SlowBackup(const TempFolder& temp) {
  const fs::path plain = temp.path() / "plain";
  WritePlainManifestDbBackup(plain, {{"HomeDomain", "Library/SMS/sms.db", "x"}});
  EncryptOptions options{plain, temp.path() / "backup", "pw", 50, 5};
  std::string error;
  EXPECT_TRUE(EncryptBackup(options, error)) << error;
  ChangeKeyBag(options.outputFolder,
               [](KeyBag& bag) { bag.passwordKey.doubleIterations = 10'000'000; });
  return options.outputFolder;
}

// SIGTERM and SIGHUP stop a scan the way Ctrl-C does: the tool is stopped,
// this run's folder (with whatever was decrypted) removed, and the exit code
// names the signal.
TEST(CliSignals, StopSignalsEndTheScanAndLeaveNothingBehind) {
  for (const int signal : {SIGTERM, SIGHUP, SIGINT}) {
    SCOPED_TRACE(signal);
    TempFolder temp;
    const fs::path backup = SlowBackup(temp);
    Child cli(StartCli(temp, {"scan", "--password-stdin", backup.string()}, "pw\n"));
    const pid_t tool = WaitForTool(temp.path() / "data", 30);
    ASSERT_GT(tool, 0) << ReadFile(temp.path() / "stderr.txt");
    ::kill(cli.pid(), signal);
    EXPECT_EQ(cli.Wait(30), 128 + signal);
    EXPECT_NE(ReadFile(temp.path() / "stderr.txt").find("scan: stopped"), std::string::npos)
        << ReadFile(temp.path() / "stderr.txt");
    EXPECT_TRUE(ProcessGone(tool));
    EXPECT_EQ(CountEntries(temp.path() / "data" / "retrivo" / "runs"), 0u);
  }
}

// After a SIGKILL nothing of ours can run: the tool dies with its parent, and
// the next command, whichever it is, removes the folder the killed run left
// (never the folder of a run that is still going).
TEST(CliSignals, AKilledRunsToolDiesAndItsFolderGoesAtTheNextStart) {
  TempFolder temp;
  const fs::path backup = SlowBackup(temp);
  const fs::path dataHome = temp.path() / "data";
  Child cli(StartCli(temp, {"scan", "--password-stdin", backup.string()}, "pw\n"));
  const pid_t tool = WaitForTool(dataHome, 30);
  ASSERT_GT(tool, 0) << ReadFile(temp.path() / "stderr.txt");
  const fs::path runs = dataHome / "retrivo" / "runs";
  ASSERT_EQ(CountEntries(runs), 1u);
  const fs::path killedRun = fs::directory_iterator(runs)->path();

  ::kill(cli.pid(), SIGKILL);
  EXPECT_EQ(cli.Wait(10), 128 + SIGKILL);
  bool toolGone = false;
  for (int i = 0; i < 60 && !toolGone; ++i, ::usleep(50'000)) toolGone = ProcessGone(tool);
  EXPECT_TRUE(toolGone);
  EXPECT_TRUE(fs::exists(killedRun));

  // A run that is still going (this test process) keeps its folder.
  const fs::path liveRun = platform::MakeRunFolder(dataHome);
  ASSERT_FALSE(liveRun.empty());
  WriteFile(liveRun / "work", "in use");
  fs::create_directories(temp.path() / "empty-root");
  const CliRun list = RunCli(temp, "list --root " + Quoted(temp.path() / "empty-root"), "");
  EXPECT_EQ(list.exitCode, 0) << list.err;
  EXPECT_FALSE(fs::exists(killedRun));
  EXPECT_EQ(ReadFile(liveRun / "work"), "in use");
}

// The tool started by someone else than the parent it was told about ends
// at once, before it reads or writes anything.
TEST(CliSignals, TheToolEndsWhenItsParentIsNotTheOneThatStartedIt) {
  TempFolder temp;
  const fs::path out = temp.path() / "out";
  const std::string command = "RETRIVO_TOOL_PARENT=1 " + Quoted(RETRIVO_DECRYPT_TOOL) + " " +
                              Quoted(temp.path()) + " " + Quoted(out) + " </dev/null >" +
                              Quoted(temp.path() / "said.txt");
  const int status = std::system(command.c_str());
  EXPECT_EQ(WIFEXITED(status) ? WEXITSTATUS(status) : -1, kExitFailed);
  EXPECT_FALSE(fs::exists(out));
  EXPECT_EQ(ReadFile(temp.path() / "said.txt"), "");
}

}  // namespace
}  // namespace retrivo::testing
