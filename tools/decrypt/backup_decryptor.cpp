/*
 * Decrypts an encrypted backup folder into an output folder and returns an exit status, printing
 * progress, warnings and errors to `report`. DecryptBackup runs one Decryptor, whose Run reads
 * Manifest.plist, parses its key bag, derives a passkey from the password and unlocks the class
 * keys that every later unwrap reads. It then takes one of two paths. With Manifest.db, the
 * manifest is decrypted to a plain SQLite copy and its Files rows are walked. With only
 * Manifest.mbdb, the manifest is read into memory and parsed twice, first to count and then to
 * decrypt. Either way each stored file's wrapped key is unwrapped with its class key and the file
 * is CBC-decrypted to a file named by its id. DecryptFile sets noSpace_, and both loops check it
 * after each file to end the run.
 */
#include "tools/decrypt/backup_decryptor.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <istream>
#include <optional>
#include <streambuf>

#include "platform/backup_file.h"
#include "tools/decrypt/cbc_stream.h"
#include "tools/decrypt/key_bag.h"
#include "tools/decrypt/key_wrap.h"
#include "tools/decrypt/manifest_plist.h"
#include "tools/decrypt/mb_file.h"
#include "tools/decrypt/mbdb.h"

namespace retrivo::backupcrypto {

namespace fs = std::filesystem;

namespace {

// The decrypted manifest gets this name inside the output folder; RunManifestDb unlinks it when
// decryption fails.
constexpr const char* kDecryptedManifestName = "Manifest.db-decypted";
// The check after decryption compares all 16 bytes with memcmp, so the zero at offset 15 must
// match too.
constexpr char kSqliteMagic[16] = "SQLite format 3";  // with its terminating zero
// The first 4 bytes are read little-endian as the protection class, and UnwrapWithClass drops them
// before unwrapping the remaining 40.
constexpr size_t kWrappedKeyBytes = 44;               // class prefix + 40

// The SQLite file header: 16 bytes of magic, then the page size at offset 16
// (2 bytes, big-endian; 1 means 65536), ... 100 bytes in all.
constexpr size_t kSqliteHeaderBytes = 100;
constexpr size_t kSqlitePageSizeOffset = 16;

// The page size the header states, or 0 when it is not a power of two from
// 512 to 65536.
uint32_t SqlitePageSize(const uint8_t* header) {
  // Big-endian: header bytes 0x10 0x00 give 4096.
  const uint32_t raw =
      uint32_t{header[kSqlitePageSizeOffset]} << 8 | header[kSqlitePageSizeOffset + 1];
  const uint32_t size = raw == 1 ? 65536 : raw;
  // (size & (size - 1)) == 0 holds only for powers of two: 4096 passes, 1000 gives 0, and a raw 0
  // fails the lower bound.
  return size >= 512 && (size & (size - 1)) == 0 ? size : 0;
}

// A file descriptor closed when it goes out of scope.
class Fd {
 public:
  // -1 means no descriptor, and the destructor closes only non-negative ones; copying is deleted
  // so one descriptor is never closed twice.
  explicit Fd(int fd = -1) : fd_(fd) {}
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }
  bool ok() const { return fd_ >= 0; }

 private:
  int fd_;
};

// Manifest.mbdb is read whole, then twice (count, then decrypt); larger
// than this is no manifest.
constexpr uint64_t kMaxMbdbBytes = uint64_t{1} << 30;

// An input stream over bytes in memory, without copying them.
class BytesStream : private std::streambuf, public std::istream {
 public:
  // The private streambuf base is listed first, so it is built before istream receives it. The get
  // area points straight into `bytes`, which must outlive the stream and must not be resized while
  // it is read.
  explicit BytesStream(std::string& bytes) : std::istream(this) {
    setg(bytes.data(), bytes.data(), bytes.data() + bytes.size());
  }
};

// Files of the backup are never read through a link, and a FIFO or device
// in place of one is refused unopened (it would block or never end).
platform::BackupFile OpenForReading(const fs::path& p, const fs::path& backupFolder) {
  return platform::OpenBackupFile(p, backupFolder);
}

// Output files are new, private, and never written through a link.
int OpenForWriting(const fs::path& p) {
  // O_NOFOLLOW makes the open fail when the last path component is a symlink. The 0600 mode
  // applies only when the file is created, and an existing file is truncated.
  return ::open(p.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
}

// Only the hex letters A to F are lowered: "AbCDEF01" becomes "abcdef01", while "G" stays as it
// is.
std::string Lower(std::string s) {
  for (char& c : s) {
    if (c >= 'A' && c <= 'F') c = static_cast<char>(c - 'A' + 'a');
  }
  return s;
}

// Writes "Count: N" after every file while there are few, else each 1 %.
class CountReporter {
 public:
  // The step is one hundredth of the total: 250 files print every 2nd file, while 50 files print
  // after each. "Count: 0" goes out at once.
  CountReporter(std::ostream& report, uint64_t total)
      : report_(report), total_(total), step_(total >= 100 ? total / 100 : 1) {
    report_ << "Count: 0" << std::endl;
  }
  void FileDone() {
    ++done_;
    // The done_ == total_ test catches a total that is not a multiple of the step: 305 files give
    // step 3, so 305 prints through this test.
    if (done_ % step_ == 0 || done_ == total_) report_ << "Count: " << done_ << std::endl;
  }
  void Finish() {
    // Prints again when the total is 0, or when the last count fell off a step boundary.
    if (total_ == 0 || done_ % step_ != 0) report_ << "Count: " << done_ << std::endl;
  }

 private:
  std::ostream& report_;
  uint64_t total_;
  uint64_t step_;
  uint64_t done_ = 0;
};

// Holds job and report by reference, so both must outlive it. It runs once, and its counters
// accumulate over the whole run.
class Decryptor {
 public:
  Decryptor(const DecryptJob& job, std::ostream& report) : job_(job), report_(report) {}

  // Failures print "Error:" and return distinct exit codes. When both manifests exist, Manifest.db
  // is used.
  int Run() {
    if (!PrepareOutputFolder()) return kExitFailed;
    std::string error;
    const std::optional<ManifestPlist> manifest =
        ReadManifestPlist(job_.backupFolder / "Manifest.plist", error);
    if (!manifest) return Fail(error);
    if (!manifest->isEncrypted) return Fail("the backup is not encrypted");
    std::string why;
    const std::optional<KeyBag> bag = ParseKeyBag(manifest->keyBag, &why);
    if (!bag) return Fail(kExitKeyBagDamaged, "the backup key bag is damaged: " + why);
    const Bytes passkey = DerivePasskey(job_.password, bag->passwordKey);
    if (passkey.empty()) {
      return Fail(kExitKeyBagDamaged, "the backup key bag is damaged: its key cannot be derived");
    }
    // Fills classKeys_, which UnwrapWithClass and DecryptFile consult for every file.
    switch (UnlockClassKeys(*bag, passkey, classKeys_)) {
      case UnlockResult::kUnlocked:
        break;
      case UnlockResult::kWrongPassword:
        // A wrong password gets its own line without the "Error:" prefix.
        report_ << "Wrong password" << std::endl;
        return kExitWrongPassword;
      case UnlockResult::kNoPasswordKeys:
        return Fail(kExitKeyBagDamaged,
                    "the backup key bag is damaged: it holds no password-protected keys");
    }
    if (platform::BackupEntryExists(job_.backupFolder / "Manifest.db")) {
      return RunManifestDb(manifest->manifestKey);
    }
    if (platform::BackupEntryExists(job_.backupFolder / "Manifest.mbdb")) return RunManifestMbdb();
    return Fail("the backup has neither Manifest.db nor Manifest.mbdb");
  }

 private:
  int Fail(const std::string& why) { return Fail(kExitFailed, why); }
  // Every failure line goes through here; the one-argument form uses kExitFailed.
  int Fail(int exitCode, const std::string& why) {
    report_ << "Error: " << why << std::endl;
    return exitCode;
  }

  // A write that failed for want of room ends the whole run: every later
  // file would fail the same way, and the user must hear why.
  static bool IsNoSpace(int error) { return error == ENOSPC || error == EDQUOT; }
  // The message shows strerror(ENOSPC) even when the error was EDQUOT.
  int NoSpace() {
    return Fail(kExitNoSpace, "not enough space in the output folder " +
                                  job_.outputFolder.string() + ": " + std::strerror(ENOSPC));
  }

  bool PrepareOutputFolder() {
    std::error_code ec;
    // An error from is_directory is swallowed into `ec` and read as "not a directory". mkdir then
    // creates only the last level, with mode 0700, and fails if anything else already sits at that
    // path.
    if (!fs::is_directory(job_.outputFolder, ec)) {
      if (::mkdir(job_.outputFolder.c_str(), 0700) != 0) {
        report_ << "Error: cannot create the output folder: " << std::strerror(errno) << std::endl;
        return false;
      }
    }
    return true;
  }

  // ---- newer generation ---------------------------------------------------

  int RunManifestDb(const Bytes& manifestKey) {
    const fs::path decrypted = job_.outputFolder / kDecryptedManifestName;
    if (const int failed = DecryptManifestDb(manifestKey, decrypted); failed != kExitDone) {
      ::unlink(decrypted.c_str());
      return failed;
    }
    sqlite3* db = nullptr;
    // sqlite3_open_v2 can return a handle even on failure, which is why it is closed here.
    if (sqlite3_open_v2(decrypted.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
      sqlite3_close(db);
      return Fail(kExitManifestUnreadable, "cannot read the decrypted manifest");
    }
    std::unique_ptr<sqlite3, int (*)(sqlite3*)> closer(db, sqlite3_close);
    // Counted with the same flags = 1 filter as the walk below, so the reporter's total matches
    // the rows that call FileDone.
    const std::optional<uint64_t> total =
        QueryCount(db, "SELECT count(*) FROM Files WHERE flags = 1");
    if (!total) {
      return Fail(kExitManifestUnreadable,
                  std::string("cannot read the manifest's Files table: ") + sqlite3_errmsg(db));
    }
    sqlite3_stmt* stmt = nullptr;
    if (sqlite3_prepare_v2(db, "SELECT fileID, file FROM Files WHERE flags = 1", -1, &stmt,
                           nullptr) != SQLITE_OK) {
      return Fail(kExitManifestUnreadable,
                  std::string("cannot read the manifest's Files table: ") + sqlite3_errmsg(db));
    }
    std::unique_ptr<sqlite3_stmt, int (*)(sqlite3_stmt*)> finalizer(stmt, sqlite3_finalize);
    CountReporter counter(report_, *total);
    // `step` is kept so the loop's end (SQLITE_DONE) can be told apart from an error after it.
    int step = SQLITE_ROW;
    while ((step = sqlite3_step(stmt)) == SQLITE_ROW) {
      const auto* id = reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0));
      const auto* blob = static_cast<const uint8_t*>(sqlite3_column_blob(stmt, 1));
      const int blobBytes = sqlite3_column_bytes(stmt, 1);
      // A null fileID becomes an empty string, and a null blob becomes an empty view of length 0.
      DecryptManifestDbRow(id ? std::string(id) : std::string(),
                           ByteView(blob, blob ? static_cast<size_t>(blobBytes) : 0));
      // A full volume ends the run before this row is counted.
      if (noSpace_) return NoSpace();
      counter.FileDone();
    }
    counter.Finish();
    // A walk that stops on an error fails the run, though files written so far stay in the output
    // folder.
    if (step != SQLITE_DONE) {
      return Fail(kExitManifestUnreadable,
                  std::string("reading the manifest's Files table stopped: ") + sqlite3_errmsg(db));
    }
    return Done();
  }

  // Returns nullopt when the statement cannot be prepared or yields no row; a negative count is
  // clamped to 0.
  static std::optional<uint64_t> QueryCount(sqlite3* db, const char* sql) {
    sqlite3_stmt* stmt = nullptr;
    if (sqlite3_prepare_v2(db, sql, -1, &stmt, nullptr) != SQLITE_OK) return std::nullopt;
    std::optional<uint64_t> out;
    if (sqlite3_step(stmt) == SQLITE_ROW) {
      out = static_cast<uint64_t>(std::max<sqlite3_int64>(0, sqlite3_column_int64(stmt, 0)));
    }
    sqlite3_finalize(stmt);
    return out;
  }

  // Writes the plain manifest database to `decrypted`: kExitDone, or the
  // exit status of the failure (its "Error:" line printed).
  int DecryptManifestDb(const Bytes& manifestKey, const fs::path& decrypted) {
    const platform::BackupFile in =
        OpenForReading(job_.backupFolder / "Manifest.db", job_.backupFolder);
    if (!in.opened()) {
      return Fail(kExitManifestUnreadable,
                  "cannot decrypt the manifest: Manifest.db is " + in.Reason());
    }
    Fd out(OpenForWriting(decrypted));
    if (!out.ok()) {
      if (IsNoSpace(errno)) return NoSpace();
      return Fail(std::string("cannot create the decrypted manifest: ") + std::strerror(errno));
    }
    // An empty key means a plain manifest, copied byte for byte.
    if (manifestKey.empty()) {
      // Backups of iOS 10.0 and 10.1 leave the manifest database plain.
      if (!CopyAll(in.fd.get(), out.get())) {
        if (IsNoSpace(errno)) return NoSpace();
        return Fail(kExitManifestUnreadable, "cannot copy Manifest.db");
      }
    } else {
      if (manifestKey.size() != kWrappedKeyBytes) {
        return Fail(kExitManifestUnreadable,
                    "cannot decrypt the manifest: its key in Manifest.plist has " +
                        std::to_string(manifestKey.size()) + " bytes, not " +
                        std::to_string(kWrappedKeyBytes));
      }
      // The key's first 4 bytes choose the class key that unwraps it.
      const std::optional<Bytes> key = UnwrapWithClass(ReadLe32(manifestKey), manifestKey);
      if (!key) {
        return Fail(kExitManifestUnreadable,
                    "cannot decrypt the manifest: its key does not unwrap (Manifest.plist is "
                    "damaged or belongs to another backup)");
      }
      uint64_t written = 0;
      // kKeepAll leaves any padding in place, so TrimManifestPadding can decide from the page size
      // whether the last block is padding.
      const CbcOutcome outcome =
          cbc_.Decrypt(*key, in.fd.get(), out.get(), written, CbcPadding::kKeepAll);
      if (outcome == CbcOutcome::kWriteError && IsNoSpace(errno)) return NoSpace();
      if (outcome != CbcOutcome::kOk) {
        return Fail(kExitManifestUnreadable,
                    std::string("cannot decrypt the manifest: ") + Describe(outcome));
      }
      if (const std::string why = TrimManifestPadding(out.get(), written); !why.empty()) {
        return Fail(kExitManifestUnreadable, "cannot decrypt the manifest: " + why);
      }
    }
    char header[16] = {};
    // Runs after both branches; pread reads at offset 0 whatever the descriptor's position.
    if (::pread(out.get(), header, sizeof header, 0) != static_cast<ssize_t>(sizeof header) ||
        std::memcmp(header, kSqliteMagic, sizeof header) != 0) {
      // A plain file here can only be a damaged or mismatched manifest.
      return Fail(kExitManifestUnreadable,
                  "cannot decrypt the manifest: the result is not an SQLite database");
    }
    return kExitDone;
  }

  // Where the decrypted manifest database ends. The phone encrypts its whole
  // pages without padding, so a length that is a whole number of the
  // database's pages is kept as it is (its last block is page bytes, however
  // much it may look like padding). Anything else must end in a valid PKCS#7
  // padding (older tools and our own encryptor's padded form), which is cut
  // off; without one every byte is kept and reported. Returns what went
  // wrong, or "" when the file is fine.
  std::string TrimManifestPadding(int fd, uint64_t length) {
    uint8_t header[kSqliteHeaderBytes] = {};
    if (length < sizeof header ||
        ::pread(fd, header, sizeof header, 0) != static_cast<ssize_t>(sizeof header)) {
      return "the result is too short to be an SQLite database";
    }
    const uint32_t pageSize = SqlitePageSize(header);
    // With 4096-byte pages, a length of 8192 is kept as it is, while 8208 goes on to the padding
    // check.
    if (pageSize != 0 && length % pageSize == 0) return {};  // whole pages, unpadded
    uint8_t last[16] = {};
    // CBC output comes in whole 16-byte blocks, so a length off that grid has no readable last
    // block.
    if (length % sizeof last != 0 ||
        ::pread(fd, last, sizeof last, static_cast<off_t>(length - sizeof last)) !=
            static_cast<ssize_t>(sizeof last)) {
      return "cannot read the end of the decrypted copy";
    }
    // 0 means the last block holds no valid padding. Otherwise, for a length of 8208 and a padding
    // of 16, the file is cut back to 8192.
    const size_t pad = PaddingLength(last);
    if (pad == 0) {
      report_ << "Warning: Manifest.db: neither whole pages nor a valid padding; all bytes kept"
              << std::endl;
      return {};
    }
    if (::ftruncate(fd, static_cast<off_t>(length - pad)) != 0) {
      return std::string("cannot cut the padding: ") + std::strerror(errno);
    }
    return {};
  }

  void DecryptManifestDbRow(const std::string& rawId, ByteView blob) {
    // An invalid id is counted as skipped, but the id itself is not printed.
    if (!IsFileId(rawId)) {
      report_ << "Skipped a row with an invalid fileID" << std::endl;
      ++skipped_;
      return;
    }
    // Lowered so that both the source path and the output name use lower-case hex.
    const std::string id = Lower(rawId);
    const std::optional<MbFile> file = ParseMbFile(blob);
    if (!file) {
      Skip(id, "its file record is not readable");
      return;
    }
    const uint32_t type = file->mode & kModeTypeMask;
    // Records without a key, and those whose type is neither 0 nor regular, are passed silently;
    // they count as neither decrypted nor skipped.
    if (file->encryptionKey.empty() || (type != 0 && type != kModeRegular))
      return;  // nothing stored
    // The record's class is used unless it is 0. Then, for a key of at least 4 bytes, the key's
    // little-endian prefix supplies the class.
    const uint32_t protectionClass = file->protectionClass != 0 || file->encryptionKey.size() < 4
                                         ? file->protectionClass
                                         : ReadLe32(file->encryptionKey);
    // The first two characters of the id name a subfolder; the id at the top of the folder is the
    // fallback.
    fs::path source = job_.backupFolder / id.substr(0, 2) / id;
    if (!platform::BackupEntryExists(source)) source = job_.backupFolder / id;
    DecryptFile(id, protectionClass, file->encryptionKey, source);
  }

  // ---- older generation ---------------------------------------------------

  int RunManifestMbdb() {
    platform::BackupFile refusal;
    // On refusal, `refusal` holds the reason that is printed.
    std::optional<std::string> bytes = platform::ReadBackupFile(
        job_.backupFolder / "Manifest.mbdb", kMaxMbdbBytes, &refusal, job_.backupFolder);
    if (!bytes) return Fail(kExitManifestUnreadable, "Manifest.mbdb is " + refusal.Reason());
    // The first pass only counts, on its own stream, because parsing consumes the stream; the
    // second pass starts over on a fresh one.
    uint64_t total = 0;
    {
      BytesStream in(*bytes);
      MbdbReader reader(in);
      if (!reader.ReadHeader())
        return Fail(kExitManifestUnreadable, "Manifest.mbdb is not a manifest");
      MbdbRecord record;
      while (reader.Next(record) == MbdbRead::kRecord) total += IsStoredFile(record) ? 1 : 0;
    }
    BytesStream in(*bytes);
    MbdbReader reader(in);
    if (!reader.ReadHeader())
      return Fail(kExitManifestUnreadable, "Manifest.mbdb is not a manifest");
    CountReporter counter(report_, total);
    MbdbRecord record;
    MbdbRead read;
    // Any result other than kRecord ends the loop. A truncated manifest is only noted, and the run
    // still finishes with Done.
    while ((read = reader.Next(record)) == MbdbRead::kRecord) {
      if (!IsStoredFile(record)) continue;
      // The data file's name comes from domain and path, and lies flat in the backup folder.
      const std::string id = FileIdOf(record.domain.value, record.path.value);
      const Bytes key(record.encryptionKey.value.begin(), record.encryptionKey.value.end());
      DecryptFile(id, record.ProtectionClass(), key, job_.backupFolder / id);
      if (noSpace_) return NoSpace();
      counter.FileDone();
    }
    counter.Finish();
    if (read == MbdbRead::kTruncated) report_ << "Manifest.mbdb ends inside a record" << std::endl;
    return Done();
  }

  // Both passes use this filter, so the count equals the number of FileDone calls.
  static bool IsStoredFile(const MbdbRecord& r) {
    return !r.domain.value.empty() && !r.path.value.empty() && r.encryptionKey.present &&
           !r.encryptionKey.value.empty() && (r.Mode() & kModeTypeMask) == kModeRegular;
  }

  // ---- one file -----------------------------------------------------------

  std::optional<Bytes> UnwrapWithClass(uint32_t protectionClass, ByteView wrappedWithPrefix) {
    // An unknown class or a key shorter than the 4-byte prefix yields nullopt.
    const auto classKey = classKeys_.find(protectionClass);
    if (classKey == classKeys_.end() || wrappedWithPrefix.size() < 4) return std::nullopt;
    return UnwrapKey(classKey->second, wrappedWithPrefix.subspan(4));
  }

  // Checks run in order: key length, unlocked class, unwrap, input open, output open. Each failure
  // is skipped with its reason, and only a no-space failure stops the caller.
  void DecryptFile(const std::string& id, uint32_t protectionClass, ByteView key,
                   const fs::path& source) {
    if (key.size() != kWrappedKeyBytes) {
      Skip(id, "its key has an unsupported form");
      return;
    }
    if (classKeys_.find(protectionClass) == classKeys_.end()) {
      Skip(id, "its protection class is not unlocked by the password");
      return;
    }
    const std::optional<Bytes> fileKey = UnwrapWithClass(protectionClass, key);
    if (!fileKey) {
      Skip(id, "its key does not unwrap");
      return;
    }
    const platform::BackupFile in = OpenForReading(source, job_.backupFolder);
    if (!in.opened()) {
      Skip(id, "its data file is " + in.Reason());
      return;
    }
    ::posix_fadvise(in.fd.get(), 0, 0, POSIX_FADV_SEQUENTIAL);
    const fs::path target = job_.outputFolder / id;
    Fd out(OpenForWriting(target));
    if (!out.ok()) {
      // The file is still reported as skipped; the caller then sees noSpace_ and ends the run.
      noSpace_ = IsNoSpace(errno);
      Skip(id, std::string("cannot create the output file: ") + std::strerror(errno));
      return;
    }
    uint64_t written = 0;
    const CbcOutcome outcome = cbc_.Decrypt(*fileKey, in.fd.get(), out.get(), written);
    // The partial output is removed without a Skip line, because the caller's NoSpace message
    // reports the cause.
    if (outcome == CbcOutcome::kWriteError && IsNoSpace(errno)) {
      noSpace_ = true;
      ::unlink(target.c_str());
      return;
    }
    if (outcome == CbcOutcome::kOk) {
      ++decrypted_;
    } else if (outcome == CbcOutcome::kBadPadding) {
      ++decrypted_;
      report_ << "Warning: " << id << ": " << Describe(outcome) << std::endl;
    } else {
      ::unlink(target.c_str());
      Skip(id, Describe(outcome));
    }
  }

  void Skip(const std::string& id, const std::string& why) {
    ++skipped_;
    report_ << "Skipped " << id << ": " << why << std::endl;
  }

  bool CopyAll(int in, int out) {
    Bytes buffer(CbcStream::kChunkBytes);
    for (;;) {
      // A negative count is a read error and 0 is the end of input, with reads in CbcStream's
      // chunk size.
      const long n = ReadFull(in, buffer.data(), buffer.size());
      if (n < 0) return false;
      if (n == 0) return true;
      if (!WriteFull(out, buffer.data(), static_cast<size_t>(n))) return false;
    }
  }

  // The summary line, printed by both generations on success.
  int Done() {
    report_ << "Done: " << decrypted_ << " files decrypted, " << skipped_ << " skipped"
            << std::endl;
    return kExitDone;
  }

  const DecryptJob& job_;
  std::ostream& report_;
  ClassKeys classKeys_;
  CbcStream cbc_;
  uint64_t decrypted_ = 0;
  uint64_t skipped_ = 0;
  bool noSpace_ = false;  // the output volume is full: the run ends
};

}  // namespace

// Builds a fresh Decryptor per call, so counters and class keys never carry over between jobs.
int DecryptBackup(const DecryptJob& job, std::ostream& report) {
  return Decryptor(job, report).Run();
}

}  // namespace retrivo::backupcrypto
