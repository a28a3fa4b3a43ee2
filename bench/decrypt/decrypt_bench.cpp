// bench_decrypt [MiB]: the decryption tool's throughput over a synthetic
// encrypted backup (default 256 MiB in 8 files plus 200 small ones), beside
// the AES-256-CBC speed of `openssl speed` measured in the same run.
//
// The tool is single-threaded; the figures to compare are its rate and
// OpenSSL's single-threaded CBC rate (decryption, and encryption which
// `openssl speed -evp aes-256-cbc` reports by default). The backup's read
// rate is printed too, since the tool cannot beat the disk.
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <sqlite3.h>

#include "platform/paths.h"
#include "tools/decrypt/bytes.h"
#include "tools/make_encrypted_backup/backup_encryptor.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

// Plain newer backup: `bigFiles` files of `bigBytes` and `smallFiles` of 4 KiB.
uint64_t WritePlainBackup(const fs::path& folder, int bigFiles, size_t bigBytes, int smallFiles) {
  // Builds the plain backup that gets encrypted later: a Manifest.db holding a Files table, plus
  // each file's bytes stored under a folder named by the first two characters of its id. The
  // sqlite3 calls here report no errors back to the caller.
  fs::create_directories(folder);
  sqlite3* db = nullptr;
  sqlite3_open((folder / "Manifest.db").c_str(), &db);
  sqlite3_exec(db,
               "CREATE TABLE Files (fileID TEXT PRIMARY KEY, domain TEXT, relativePath TEXT, "
               "flags INTEGER, file BLOB); BEGIN;",
               nullptr, nullptr, nullptr);
  // Fills one 1 MiB block once with a linear congruential sequence, keeping bits 16 to 23 of each
  // state. Every file repeats this block, so its content repeats each MiB.
  std::vector<char> block(1 << 20);
  uint32_t x = 12345;
  for (char& c : block) {
    x = x * 1103515245 + 12345;
    c = static_cast<char>(x >> 16);
  }
  uint64_t total = 0;
  // Registers `path` in Files under the id from FileIdOf and writes `bytes` bytes to folder/<first
  // two chars>/<id>. `total` counts only these file bytes, not Manifest.db.
  auto add = [&](const std::string& path, size_t bytes) {
    const std::string id = retrivo::backupcrypto::FileIdOf("MediaDomain", path);
    const std::string sql =
        "INSERT INTO Files VALUES ('" + id + "', 'MediaDomain', '" + path + "', 1, NULL)";
    sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr);
    fs::create_directories(folder / id.substr(0, 2));
    std::ofstream out(folder / id.substr(0, 2) / id, std::ios::binary);
    // Writes in chunks of at most one block: a 32 MiB file takes 32 full writes, and a 4096-byte
    // file takes one partial write.
    for (size_t left = bytes; left > 0;) {
      const size_t n = std::min(left, block.size());
      out.write(block.data(), static_cast<std::streamsize>(n));
      left -= n;
    }
    total += bytes;
  };
  for (int i = 0; i < bigFiles; ++i) add("Media/big" + std::to_string(i) + ".mov", bigBytes);
  for (int i = 0; i < smallFiles; ++i) add("Media/small" + std::to_string(i) + ".jpg", 4096);
  sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
  sqlite3_close(db);
  return total;
}

// Bytes per second from `openssl speed` for one 16 KiB-block run.
double OpenSslSpeed(bool decrypt) {
  // Asks for a two-second run on 16384-byte blocks and discards openssl's standard error, so only
  // the result table is parsed.
  const std::string cmd = std::string("openssl speed -seconds 2 -bytes 16384 ") +
                          (decrypt ? "-decrypt " : "") + "-evp aes-256-cbc 2>/dev/null";
  FILE* pipe = ::popen(cmd.c_str(), "r");
  if (!pipe) return 0;
  std::string text;
  char buf[512];
  while (fgets(buf, sizeof buf, pipe)) text += buf;
  ::pclose(pipe);
  std::istringstream lines(text);
  double rate = 0;
  // Keeps lines starting with the cipher name in either case and reads the second word as the rate
  // in thousands of bytes per second. For example, "123456.78k" gives 123456780. The last matching
  // line wins, and no match leaves 0.
  for (std::string line; std::getline(lines, line);) {
    if (line.rfind("AES-256-CBC", 0) != 0 && line.rfind("aes-256-cbc", 0) != 0) continue;
    std::istringstream words(line);
    std::string name, value;
    words >> name >> value;
    if (!value.empty() && value.back() == 'k') rate = std::atof(value.c_str()) * 1000.0;
  }
  return rate;
}

// Read rate of the backup's files; `direct` bypasses the page cache
// (O_DIRECT), which is what the disk itself delivers.
double ReadRate(const fs::path& folder, bool direct) {
  // O_DIRECT needs an aligned buffer, so the 1 MiB buffer is aligned to 4096 and freed by the
  // unique_ptr.
  constexpr size_t kBuf = 1 << 20;
  void* raw = nullptr;
  if (::posix_memalign(&raw, 4096, kBuf) != 0) return 0;
  std::unique_ptr<char, decltype(&std::free)> buf(static_cast<char*>(raw), &std::free);
  uint64_t bytes = 0;
  const auto start = Clock::now();
  for (const auto& e : fs::recursive_directory_iterator(folder)) {
    if (!e.is_regular_file()) continue;
    const int fd = ::open(e.path().c_str(), O_RDONLY | (direct ? O_DIRECT : 0));
    // Any file that cannot be opened makes the whole rate 0, which main prints as 0 %.
    if (fd < 0) return 0;
    for (ssize_t n; (n = ::read(fd, buf.get(), kBuf)) > 0;) bytes += static_cast<uint64_t>(n);
    ::close(fd);
  }
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  return seconds > 0 ? bytes / seconds : 0;
}

}  // namespace

int main(int argc, char** argv) {
  const size_t mib = argc > 1 ? static_cast<size_t>(std::atol(argv[1])) : 256;
  const int bigFiles = 8;
  char templ[] = "/tmp/retrivo-bench-XXXXXX";
  if (!::mkdtemp(templ)) return 1;
  const fs::path work = templ;
  // Each big file gets (mib << 20) / 8 bytes. With the default 256 that is 32 MiB each, plus 200 ×
  // 4096 bytes, so total is 269254656.
  const uint64_t total = WritePlainBackup(work / "plain", bigFiles, (mib << 20) / bigFiles, 200);
  std::string error;
  // The password "bench" is the same text that the tool command later pipes into the tool's
  // standard input.
  retrivo::backupcrypto::EncryptOptions o{work / "plain", work / "encrypted", "bench", 1000, 10};
  if (!retrivo::backupcrypto::EncryptBackup(o, error)) {
    std::cerr << error << "\n";
    return 1;
  }
  // Removing the plain copy leaves only the encrypted files for the read rates.
  fs::remove_all(work / "plain");

  ::sync();
  const double directRate = ReadRate(work / "encrypted", true);
  const double readRate = ReadRate(work / "encrypted", false);
  const fs::path tool = retrivo::platform::ProgramFolder() / "tool";
  // Paths are single-quoted for the shell, and the tool's standard output is dropped. The measured
  // time also includes starting the shell.
  const std::string cmd = "echo bench | '" + tool.string() + "' '" + (work / "encrypted").string() +
                          "' '" + (work / "out").string() + "' > /dev/null";
  const auto start = Clock::now();
  const int rc = std::system(cmd.c_str());
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  // The rate is taken over the plaintext byte count, not the size of the encrypted files.
  const double toolRate = total / seconds;
  const double sslDecrypt = OpenSslSpeed(true);
  const double sslEncrypt = OpenSslSpeed(false);
  fs::remove_all(work);

  // Output figures use decimal megabytes (1e6), while the input size is given in MiB.
  const double mb = 1e6;
  std::printf("data decrypted          %.0f MB in %d + 200 files (tool exit %d)\n", total / mb,
              bigFiles, rc);
  std::printf("tool                    %8.1f MB/s  (%.2f s, single thread, write included)\n",
              toolRate / mb, seconds);
  std::printf("openssl aes-256-cbc dec %8.1f MB/s  -> tool at %.0f %%\n", sslDecrypt / mb,
              sslDecrypt > 0 ? 100 * toolRate / sslDecrypt : 0);
  std::printf("openssl aes-256-cbc enc %8.1f MB/s  -> tool at %.0f %%\n", sslEncrypt / mb,
              sslEncrypt > 0 ? 100 * toolRate / sslEncrypt : 0);
  std::printf("backup read, disk       %8.1f MB/s  -> tool at %.0f %%\n", directRate / mb,
              directRate > 0 ? 100 * toolRate / directRate : 0);
  std::printf("backup read, cached     %8.1f MB/s\n", readRate / mb);
  // The exit status follows only the tool's result.
  return rc == 0 ? 0 : 1;
}
