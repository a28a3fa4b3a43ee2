#include "simulator_process.h"

#include <poll.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <openssl/sha.h>
#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <string>
#include <utility>
#include <thread>

namespace retrivo::test {
namespace fs = std::filesystem;

std::string SimulatorProcess::Start(const fs::path& workFolder, const SimulatorOptions& options) {
  const fs::path script =
      fs::path(RETRIVO_SOURCE_DIR) / "tests/device/simulator/device_simulator.py";
  // A non-empty return is the reason the caller reports when it skips the test.
  if (::access("/usr/bin/python3", X_OK) != 0) return "python3 is not installed";
  std::error_code ec;
  fs::create_directories(workFolder, ec);
  // One pairing per test program: making RSA keys is the slow part.
  struct PairFolder {
    PairFolder() {
      std::string pattern = (fs::temp_directory_path() / "retrivo-pair-XXXXXX").string();
      if (::mkdtemp(pattern.data()) != nullptr) path = pattern;
    }
    ~PairFolder() {
      std::error_code ignored;
      if (!path.empty()) fs::remove_all(path, ignored);
    }
    fs::path path;
  };
  // Function-local statics are initialized once, on the first Start; later calls reuse the same
  // keys, and a failed first attempt makes every later Start fail without retrying.
  static const PairFolder pairFolder;
  static PairFiles pair;
  // Short-circuits so no pair files are written when the temporary folder could not be made.
  static const bool paired = !pairFolder.path.empty() && WritePairFiles(pairFolder.path, pair);
  if (!paired) return "cannot make the pair record";
  // Set before spawning so State() reads the same file the simulator is told to write.
  stateFile_ = workFolder / "state.json";

  // The first element is also the program path handed to execv.
  std::vector<std::string> args = {"/usr/bin/python3",
                                   script.string(),
                                   "--pair-record",
                                   pair.pairRecord.string(),
                                   "--cert",
                                   pair.deviceCert.string(),
                                   "--key",
                                   pair.deviceKey.string(),
                                   "--public-key",
                                   pair.devicePublicKey.string(),
                                   "--workdir",
                                   workFolder.string(),
                                   "--state",
                                   stateFile_.string(),
                                   "--udid",
                                   kSimulatedUdid,
                                   "--ios",
                                   options.ios,
                                   "--fault",
                                   options.fault};
  // Each optional flag is passed only when set, so the simulator's own default applies otherwise.
  if (!options.phone.empty()) args.insert(args.end(), {"--phone", options.phone.string()});
  if (!options.password.empty()) args.insert(args.end(), {"--password", options.password});
  if (!options.sentinel.empty()) args.insert(args.end(), {"--sentinel", options.sentinel.string()});
  if (!options.nameBytes.empty()) args.insert(args.end(), {"--name-bytes", options.nameBytes});
  if (!options.nameEscaped.empty()) {
    args.insert(args.end(), {"--name-escaped", options.nameEscaped});
  }

  // out[0] is the read end, out[1] the write end that becomes the child's stdout.
  int out[2];
  if (::pipe(out) != 0) return "pipe failed";
  pid_ = ::fork();
  if (pid_ < 0) return "fork failed";
  // In the child, stdout is redirected into the pipe and both original ends closed; if execv
  // fails, the child exits with 127.
  if (pid_ == 0) {
    ::dup2(out[1], STDOUT_FILENO);
    ::close(out[0]);
    ::close(out[1]);
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    ::execv(argv[0], argv.data());
    ::_exit(127);
  }
  ::close(out[1]);
  // Reads until a newline arrives or 20 s pass; the 200 ms poll timeout rechecks the deadline. A
  // read of 0 or less means the child closed its stdout or exited, which ends the wait early.
  std::string line;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (line.find('\n') == std::string::npos && std::chrono::steady_clock::now() < deadline) {
    pollfd p{out[0], POLLIN, 0};
    if (::poll(&p, 1, 200) <= 0) continue;
    char buffer[64];
    const ssize_t n = ::read(out[0], buffer, sizeof(buffer));
    if (n <= 0) break;
    line.append(buffer, static_cast<size_t>(n));
  }
  ::close(out[0]);
  // rfind at position 0 is a prefix test; on failure Stop kills and reaps the child.
  if (line.rfind("PORT ", 0) != 0) {
    Stop();
    return "the device simulator did not start";
  }
  // Parses the digits after "PORT ": "PORT 50123\n" gives 50123.
  port_ = std::atoi(line.c_str() + 5);
  const std::string address = "127.0.0.1:" + std::to_string(port_);
  ::setenv("USBMUXD_SOCKET_ADDRESS", address.c_str(), 1);
  return {};
}

// Idempotent: pid_ becomes -1, so the destructor's Stop after an explicit one sends no signal;
// waitpid blocks until the child has exited.
void SimulatorProcess::Stop() {
  if (pid_ > 0) {
    ::kill(pid_, SIGTERM);
    int status = 0;
    ::waitpid(pid_, &status, 0);
  }
  pid_ = -1;
}

// A missing file or one that does not parse as JSON, such as one read mid-write, gives an empty
// object rather than an exception.
nlohmann::json SimulatorProcess::State() const {
  std::ifstream in(stateFile_);
  if (!in) return nlohmann::json::object();
  try {
    return nlohmann::json::parse(in);
  } catch (const nlohmann::json::exception&) {
    return nlohmann::json::object();
  }
}

namespace {

// 40 lowercase hex characters, high nibble first: byte 0xAB becomes "ab".
std::string Sha1Hex(const std::string& text) {
  unsigned char digest[SHA_DIGEST_LENGTH];
  SHA1(reinterpret_cast<const unsigned char*>(text.data()), text.size(), digest);
  static const char* hex = "0123456789abcdef";
  std::string out;
  for (unsigned char b : digest) {
    out.push_back(hex[b >> 4]);
    out.push_back(hex[b & 15]);
  }
  return out;
}

// A fixed 10-byte header padded with 'j' to size; Jpeg(2000) is the header plus 1990 'j', and
// sizes below 10 keep the whole header.
std::string Jpeg(size_t size) {
  std::string bytes("\xFF\xD8\xFF\xE0\x00\x10JFIF", 10);
  bytes.resize(std::max(size, bytes.size()), 'j');
  return bytes;
}

std::string FileBytes(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// A photo library in WAL mode that was never checkpointed, as a phone leaves
// it: its main file and its log (`second`), which alone says that
// IMG_0001.JPG went to Recently Deleted.
std::pair<std::string, std::string> PhotoLibraryWithLog(const fs::path& work) {
  // Removed first so nothing left over from an earlier call mixes in. With autocheckpoint off,
  // TRUNCATE moves the inserts into the main file, and the later UPDATE lives only in the log.
  const fs::path file = work / "library-under-construction.db";
  fs::remove(file);
  sqlite3* db = nullptr;
  sqlite3_open(file.c_str(), &db);
  sqlite3_exec(db,
               "PRAGMA journal_mode=WAL; PRAGMA wal_autocheckpoint=0;"
               "CREATE TABLE ZASSET (Z_PK INTEGER PRIMARY KEY, Z_ENT INTEGER, Z_OPT INTEGER, "
               "ZKIND INTEGER, ZTRASHEDSTATE INTEGER, ZDATECREATED TIMESTAMP, ZTRASHEDDATE "
               "TIMESTAMP, ZDIRECTORY VARCHAR, ZFILENAME VARCHAR);"
               "INSERT INTO ZASSET VALUES (1, 3, 1, 0, 0, 730000000, NULL, 'DCIM/100APPLE', "
               "'IMG_0001.JPG'), (2, 3, 1, 0, 0, 730000100, NULL, 'DCIM/100APPLE', "
               "'IMG_0002.JPG');"
               "PRAGMA wal_checkpoint(TRUNCATE);"
               "UPDATE ZASSET SET ZTRASHEDSTATE = 1, ZTRASHEDDATE = 731000000 WHERE Z_PK = 1;",
               nullptr, nullptr, nullptr);
  // Read while the connection is open: nothing more is checkpointed.
  std::pair<std::string, std::string> bytes{FileBytes(file), FileBytes(fs::path(file) += "-wal")};
  // Done only after both reads, since closing the last connection normally checkpoints the log
  // into the main file; the three files are then deleted.
  sqlite3_close(db);
  fs::remove(file);
  fs::remove(fs::path(file) += "-wal");
  fs::remove(fs::path(file) += "-shm");
  return bytes;
}

}  // namespace

// Each entry's ID is SHA1 of domain + "-" + path, stored as folder/<first two hex digits>/<ID> and
// listed in Files with flags 1 and a NULL file blob.
void MakePhoneFolder(const fs::path& folder) {
  fs::create_directories(folder);
  struct Entry {
    std::string domain, path, content;
  };
  std::vector<Entry> entries = {
      {"CameraRollDomain", "Media/DCIM/100APPLE/IMG_0001.JPG", Jpeg(2000)},
      {"CameraRollDomain", "Media/DCIM/100APPLE/IMG_0002.JPG", Jpeg(100000)},
      {"MediaDomain", "Library/SMS/Attachments/0a/10/photo.jpg", Jpeg(5000)},
      {"AppDomain-com.example.Reader", "Documents/cover.jpg", Jpeg(3000)},
  };
  const auto [library, libraryLog] = PhotoLibraryWithLog(folder);
  entries.push_back({"CameraRollDomain", "Media/PhotoData/Photos.sqlite", library});
  entries.push_back({"CameraRollDomain", "Media/PhotoData/Photos.sqlite-wal", libraryLog});
  // The messages database is added only when the shared sample file exists; otherwise it is
  // skipped.
  const fs::path sms = fs::path(RETRIVO_SHARED_DATA_DIR) / "plaso/imessage_chat.db";
  std::ifstream smsIn(sms, std::ios::binary);
  if (smsIn) {
    std::string bytes((std::istreambuf_iterator<char>(smsIn)), std::istreambuf_iterator<char>());
    entries.push_back({"HomeDomain", "Library/SMS/sms.db", bytes});
  }
  sqlite3* db = nullptr;
  sqlite3_open((folder / "Manifest.db").c_str(), &db);
  sqlite3_exec(db,
               "CREATE TABLE Files (fileID TEXT PRIMARY KEY, domain TEXT, relativePath TEXT, "
               "flags INTEGER, file BLOB)",
               nullptr, nullptr, nullptr);
  for (const Entry& e : entries) {
    const std::string id = Sha1Hex(e.domain + "-" + e.path);
    fs::create_directories(folder / id.substr(0, 2));
    std::ofstream(folder / id.substr(0, 2) / id, std::ios::binary) << e.content;
    sqlite3_stmt* insert = nullptr;
    // Prepared per entry; SQLITE_TRANSIENT makes SQLite copy each bound string before the
    // std::string temporaries go.
    sqlite3_prepare_v2(db, "INSERT INTO Files VALUES (?, ?, ?, 1, NULL)", -1, &insert, nullptr);
    sqlite3_bind_text(insert, 1, id.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_text(insert, 2, e.domain.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_text(insert, 3, e.path.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_step(insert);
    sqlite3_finalize(insert);
  }
  sqlite3_close(db);
}

// Stops quietly at the first iteration error and returns what was gathered, so a missing folder
// gives an empty list; paths are relative to folder and sorted.
std::vector<std::string> ListFiles(const fs::path& folder) {
  std::vector<std::string> files;
  std::error_code ec;
  for (fs::recursive_directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    if (it->is_regular_file()) files.push_back(fs::relative(it->path(), folder).string());
  }
  std::sort(files.begin(), files.end());
  return files;
}

}  // namespace retrivo::test
