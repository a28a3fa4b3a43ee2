// retrivo-cli scan over encrypted backups made here: what the user is told
// when decryption fails, and that backups encrypted the way the phone
// encrypts them (Manifest.db unpadded) open.
#include <gtest/gtest.h>
#include <plist/plist.h>
#include <sys/wait.h>

#include <fstream>
#include <functional>
#include <sstream>

#include "backup_fixture.h"
#include "tools/decrypt/bytes.h"
#include "tools/decrypt/key_bag.h"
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
                              Quoted(RETRIVO_CLI) + " " + arguments + " <" +
                              Quoted(in.string()) + " >" + Quoted(out.string()) + " 2>" +
                              Quoted(err.string());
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

    const CliRun run = RunCli(temp, "scan --password-stdin " + Quoted(options.outputFolder),
                              c.password + "\n");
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

}  // namespace
}  // namespace retrivo::testing
