/*
 * Builds an encrypted backup from a plain one. EncryptBackup checks the output folder and picks
 * the generation by which manifest exists. Each generation path creates a key bag and random class
 * keys, gives every data file a fresh random key wrapped with its class key, encrypts the file
 * with CbcStream and records the wrapped key in the manifest. The newer path rewrites the Files
 * rows of a working copy of Manifest.db inside one transaction, then encrypts or renames that
 * copy. The older path streams Manifest.mbdb through MbdbReader and writes each record straight
 * out. Both end by writing Manifest.plist with the serialized key bag and copying the remaining
 * top-level files.
 */
#include "tools/make_encrypted_backup/backup_encryptor.h"

#include <fcntl.h>
#include <openssl/rand.h>
#include <plist/plist.h>
#include <sqlite3.h>
#include <unistd.h>

#include <ctime>
#include <fstream>
#include <iterator>
#include <memory>

#include "tools/decrypt/bytes.h"
#include "tools/decrypt/cbc_stream.h"
#include "tools/decrypt/key_bag.h"
#include "tools/decrypt/key_wrap.h"
#include "tools/decrypt/mb_file.h"
#include "tools/decrypt/mbdb.h"

namespace retrivo::backupcrypto {

namespace fs = std::filesystem;

namespace {

// The class whose key wraps the Manifest.db key.
constexpr uint32_t kManifestClass = 4;
// Classes 1 to 4 get keys, covering kManifestClass and every value of fileClass that the command
// line accepts.
constexpr uint32_t kClassCount = 4;

Bytes RandomBytes(size_t n) {
  Bytes out(n);
  // A failed draw gives an empty buffer rather than partial bytes.
  if (RAND_bytes(out.data(), static_cast<int>(n)) != 1) out.clear();
  return out;
}

struct Keys {
  KeyBag bag;
  ClassKeys classKeys;
};

// Version 4 with a DPSL/DPIC pair when doubleRound, version 3 with SALT/ITER only; the unwrapped
// class keys stay in keys.classKeys for wrapping the file keys.
bool MakeKeys(const EncryptOptions& o, bool doubleRound, Keys& keys) {
  KeyBag& bag = keys.bag;
  bag.version = doubleRound ? 4 : 3;
  bag.type = 1;
  bag.uuid = RandomBytes(16);
  bag.passwordKey.salt = RandomBytes(20);
  bag.passwordKey.iterations = o.sha1Rounds;
  if (doubleRound) {
    bag.passwordKey.doubleSalt = RandomBytes(20);
    bag.passwordKey.doubleIterations = o.sha256Rounds;
  }
  // A zero sha1Rounds makes the passkey empty and the whole run fail. A zero sha256Rounds instead
  // drops the first stage, because HasDoubleRound then reports false.
  const Bytes passkey = DerivePasskey(o.password, bag.passwordKey);
  if (passkey.empty()) return false;
  for (uint32_t c = 1; c <= kClassCount; ++c) {
    Bytes key = RandomBytes(kAesKeyBytes);
    ClassKeyRecord record;
    record.uuid = RandomBytes(16);
    record.protectionClass = c;
    record.wrap = kWrapPasscode;
    record.wrappedKey = WrapKey(passkey, key);
    // An empty random key or an empty wrap aborts before the record is stored.
    if (key.empty() || record.wrappedKey.empty()) return false;
    bag.classKeys.push_back(std::move(record));
    keys.classKeys[c] = std::move(key);
  }
  return true;
}

// class (LE32) | wrapped key: the form files and the manifest key take.
Bytes WrapWithClass(const Keys& keys, uint32_t protectionClass, const Bytes& key) {
  Bytes out;
  AppendLe32(out, protectionClass);
  // at() requires a class that MakeKeys filled. The 4-byte prefix and the 40-byte wrap named in
  // the record formats make the 44 stored bytes.
  const Bytes wrapped = WrapKey(keys.classKeys.at(protectionClass), key);
  out.insert(out.end(), wrapped.begin(), wrapped.end());
  return out;
}

bool EncryptFile(CbcStream& cbc, const Bytes& key, const fs::path& from, const fs::path& to,
                 CbcPadding padding = CbcPadding::kStrip) {
  // O_CLOEXEC keeps these descriptors out of any child process.
  const int in = ::open(from.c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0) return false;
  const int out = ::open(to.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (out < 0) {
    ::close(in);
    return false;
  }
  const bool ok = cbc.Encrypt(key, in, out, padding) == CbcOutcome::kOk;
  ::close(in);
  // Both descriptors are closed whatever the outcome, and a failing close of the output also
  // counts as failure.
  return ::close(out) == 0 && ok;
}

bool CopyTopLevelFiles(const EncryptOptions& o, std::string& error) {
  std::error_code ec;
  for (const fs::directory_entry& e : fs::directory_iterator(o.plainFolder, ec)) {
    const std::string name = e.path().filename().string();
    // Skips directories, file-ID names and every Manifest.* file, because the generation paths
    // write those themselves.
    if (!e.is_regular_file() || IsFileId(name) || name.rfind("Manifest.", 0) == 0) continue;
    fs::copy_file(e.path(), o.outputFolder / name, fs::copy_options::overwrite_existing, ec);
    if (ec) {
      error = "cannot copy " + name + ": " + ec.message();
      return false;
    }
  }
  // Any copy error has already returned, so ec here can only be the listing failure.
  if (ec) error = "cannot list the plain backup: " + ec.message();
  return !ec;
}

bool WriteManifestPlist(const EncryptOptions& o, const Keys& keys, const Bytes& manifestKey,
                        std::string& error) {
  plist_t root = nullptr;
  const fs::path plain = o.plainFolder / "Manifest.plist";
  // A missing or unreadable plain Manifest.plist, or one that is not a dictionary, is replaced by
  // a minimal dictionary; otherwise its other keys are kept.
  if (std::ifstream in(plain, std::ios::binary); in) {
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    plist_from_memory(text.data(), static_cast<uint32_t>(text.size()), &root);
  }
  if (root && plist_get_node_type(root) != PLIST_DICT) {
    plist_free(root);
    root = nullptr;
  }
  if (!root) {
    root = plist_new_dict();
    plist_dict_set_item(root, "Version", plist_new_string(manifestKey.empty() ? "9.1" : "10.0"));
    plist_dict_set_item(root, "WasPasscodeSet", plist_new_bool(0));
  }
  const Bytes bag = SerializeKeyBag(keys.bag);
  plist_dict_set_item(root, "IsEncrypted", plist_new_bool(1));
  plist_dict_set_item(root, "BackupKeyBag",
                      plist_new_data(reinterpret_cast<const char*>(bag.data()), bag.size()));
  // Removed first, so that a ManifestKey from the plain file never survives when the caller passes
  // no key.
  plist_dict_remove_item(root, "ManifestKey");
  if (!manifestKey.empty()) {
    plist_dict_set_item(
        root, "ManifestKey",
        plist_new_data(reinterpret_cast<const char*>(manifestKey.data()), manifestKey.size()));
  }
  char* bin = nullptr;
  uint32_t length = 0;
  plist_to_bin(root, &bin, &length);
  // The tree is freed as soon as it is serialized, since only bin is needed for the write.
  plist_free(root);
  std::ofstream out(o.outputFolder / "Manifest.plist", std::ios::binary | std::ios::trunc);
  out.write(bin, length);
  plist_to_bin_free(bin);
  if (!out) error = "cannot write Manifest.plist";
  return static_cast<bool>(out);
}

// ---- newer generation -----------------------------------------------------

bool EncryptManifestDbBackup(const EncryptOptions& o, std::string& error) {
  Keys keys;
  if (!MakeKeys(o, true, keys)) {
    error = "key generation failed";
    return false;
  }
  // Rewrite the Files rows in a private copy of the manifest.
  const fs::path work = o.outputFolder / "Manifest.db.plain";
  std::error_code ec;
  // The work copy lives in the output folder; at the end it is either renamed to Manifest.db or
  // encrypted and removed.
  fs::copy_file(o.plainFolder / "Manifest.db", work, fs::copy_options::overwrite_existing, ec);
  if (ec) {
    error = "cannot copy Manifest.db: " + ec.message();
    return false;
  }
  sqlite3* db = nullptr;
  if (sqlite3_open_v2(work.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) {
    error = "cannot open Manifest.db";
    sqlite3_close(db);
    return false;
  }
  std::unique_ptr<sqlite3, int (*)(sqlite3*)> closer(db, sqlite3_close);
  // DELETE journal mode leaves no write-ahead file beside the copy, and a single transaction
  // covers every row update until COMMIT.
  sqlite3_exec(db, "PRAGMA journal_mode=DELETE; BEGIN", nullptr, nullptr, nullptr);
  sqlite3_stmt* rows = nullptr;
  sqlite3_stmt* update = nullptr;
  if (sqlite3_prepare_v2(db, "SELECT fileID, relativePath, flags, file FROM Files", -1, &rows,
                         nullptr) != SQLITE_OK ||
      sqlite3_prepare_v2(db, "UPDATE Files SET file = ?1 WHERE fileID = ?2", -1, &update,
                         nullptr) != SQLITE_OK) {
    error = std::string("Manifest.db has no usable Files table: ") + sqlite3_errmsg(db);
    // Only rows can need finalizing here, because update is null whenever a prepare has failed.
    sqlite3_finalize(rows);
    return false;
  }
  std::unique_ptr<sqlite3_stmt, int (*)(sqlite3_stmt*)> rowsEnd(rows, sqlite3_finalize);
  std::unique_ptr<sqlite3_stmt, int (*)(sqlite3_stmt*)> updateEnd(update, sqlite3_finalize);
  CbcStream cbc;
  const int64_t now = static_cast<int64_t>(std::time(nullptr));
  while (sqlite3_step(rows) == SQLITE_ROW) {
    const auto* idText = reinterpret_cast<const char*>(sqlite3_column_text(rows, 0));
    const auto* pathText = reinterpret_cast<const char*>(sqlite3_column_text(rows, 1));
    const std::string id = idText ? idText : "";
    const std::string path = pathText ? pathText : "";
    const int flags = sqlite3_column_int(rows, 2);
    // Rows whose fileID is not a file ID are left as they are.
    if (!IsFileId(id)) continue;
    MbFile record;
    const auto* old = static_cast<const uint8_t*>(sqlite3_column_blob(rows, 3));
    // A parsable old record supplies mode and size; an unparsable or null blob is treated like an
    // absent one.
    if (old) {
      if (auto parsed =
              ParseMbFile(ByteView(old, static_cast<size_t>(sqlite3_column_bytes(rows, 3))))) {
        record = *parsed;
      }
    }
    // Any old key is dropped, so directory and link rows end up with no EncryptionKey.
    record.encryptionKey.clear();
    // flags 1 takes the file branch. Otherwise a zero mode becomes a directory for flags 2 and a
    // symlink for any other value.
    if (flags == 1) {
      const fs::path source = o.plainFolder / id.substr(0, 2) / id;
      record.mode = record.mode ? record.mode : (kModeRegular | 0644);
      record.protectionClass = o.fileClass;
      // The size comes from the plain file when it exists, else from the old record; a missing
      // file still gets a wrapped key but no encrypted copy.
      record.size = fs::exists(source, ec) ? fs::file_size(source, ec) : record.size;
      const Bytes fileKey = RandomBytes(kAesKeyBytes);
      record.encryptionKey = WrapWithClass(keys, o.fileClass, fileKey);
      if (fs::exists(source, ec)) {
        fs::create_directories(o.outputFolder / id.substr(0, 2), ec);
        if (!EncryptFile(cbc, fileKey, source, o.outputFolder / id.substr(0, 2) / id)) {
          error = "cannot encrypt " + id;
          return false;
        }
      }
    } else {
      record.mode =
          record.mode ? record.mode : (flags == 2 ? kModeDirectory | 0755 : kModeSymlink | 0755);
      record.size = 0;
    }
    // Every kept row is rewritten, and all of them carry the same timestamp.
    const Bytes blob = BuildMbFile(record, path, now, o.shuffleRecords);
    // SQLITE_TRANSIENT makes SQLite copy blob and id, which are destroyed at the end of this
    // iteration.
    sqlite3_bind_blob(update, 1, blob.data(), static_cast<int>(blob.size()), SQLITE_TRANSIENT);
    sqlite3_bind_text(update, 2, id.c_str(), -1, SQLITE_TRANSIENT);
    if (sqlite3_step(update) != SQLITE_DONE) {
      error = std::string("cannot update Manifest.db: ") + sqlite3_errmsg(db);
      return false;
    }
    // Reset lets the prepared update run again; the next row overwrites both bindings.
    sqlite3_reset(update);
  }
  if (sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr) != SQLITE_OK) {
    error = "cannot update Manifest.db";
    return false;
  }
  // The statements and the connection are closed before the work file is renamed or read.
  rowsEnd.reset();
  updateEnd.reset();
  closer.reset();

  Bytes wrappedManifestKey;
  if (o.plainManifestDb) {
    fs::rename(work, o.outputFolder / "Manifest.db", ec);
  } else {
    const Bytes manifestKey = RandomBytes(kAesKeyBytes);
    wrappedManifestKey = WrapWithClass(keys, kManifestClass, manifestKey);
    const bool ok =
        EncryptFile(cbc, manifestKey, work, o.outputFolder / "Manifest.db",
                    o.padManifestDb ? CbcPadding::kStrip : CbcPadding::kKeepAll);
    fs::remove(work, ec);
    if (!ok) {
      error = "cannot encrypt Manifest.db";
      return false;
    }
  }
  return WriteManifestPlist(o, keys, wrappedManifestKey, error) && CopyTopLevelFiles(o, error);
}

// ---- older generation -----------------------------------------------------

bool EncryptMbdbBackup(const EncryptOptions& o, std::string& error) {
  Keys keys;
  if (!MakeKeys(o, false, keys)) {
    error = "key generation failed";
    return false;
  }
  std::ifstream in(o.plainFolder / "Manifest.mbdb", std::ios::binary);
  MbdbReader reader(in);
  if (!reader.ReadHeader()) {
    error = "Manifest.mbdb is not a manifest";
    return false;
  }
  std::ofstream out(o.outputFolder / "Manifest.mbdb", std::ios::binary | std::ios::trunc);
  WriteMbdbHeader(out);
  CbcStream cbc;
  MbdbRecord record;
  MbdbRead read;
  // Every record is written back whether changed or not; only regular files with a domain and a
  // path get a key.
  while ((read = reader.Next(record)) == MbdbRead::kRecord) {
    if ((record.Mode() & kModeTypeMask) == kModeRegular && !record.domain.value.empty() &&
        !record.path.value.empty()) {
      // The flat file name is derived from domain and path, so the plain and encrypted files share
      // it.
      const std::string id = FileIdOf(record.domain.value, record.path.value);
      const Bytes fileKey = RandomBytes(kAesKeyBytes);
      const Bytes wrapped = WrapWithClass(keys, o.fileClass, fileKey);
      // Stored as a present string holding the 44 bytes, and the class byte in the fixed block is
      // set to match.
      record.encryptionKey = {true, std::string(wrapped.begin(), wrapped.end())};
      record.SetProtectionClass(static_cast<uint8_t>(o.fileClass));
      std::error_code ec;
      // A missing plain file is not an error; its record still carries the new key.
      if (fs::exists(o.plainFolder / id, ec) &&
          !EncryptFile(cbc, fileKey, o.plainFolder / id, o.outputFolder / id)) {
        error = "cannot encrypt " + id;
        return false;
      }
    }
    WriteMbdbRecord(out, record);
  }
  // Closing flushes the stream, so the state checked below covers the final writes.
  out.close();
  if (read == MbdbRead::kTruncated || !out) {
    error = "Manifest.mbdb is damaged or cannot be written";
    return false;
  }
  // This generation has no manifest key, so Manifest.plist gets none.
  return WriteManifestPlist(o, keys, {}, error) && CopyTopLevelFiles(o, error);
}

}  // namespace

bool EncryptBackup(const EncryptOptions& options, std::string& error) {
  std::error_code ec;
  fs::create_directories(options.outputFolder, ec);
  if (ec) {
    error = "cannot create the output folder: " + ec.message();
    return false;
  }
  // A non-empty folder is refused before anything is written to it.
  if (!fs::is_empty(options.outputFolder, ec)) {
    error = "the output folder is not empty";
    return false;
  }
  // When both manifests are present, Manifest.db decides the generation.
  if (fs::exists(options.plainFolder / "Manifest.db", ec))
    return EncryptManifestDbBackup(options, error);
  if (fs::exists(options.plainFolder / "Manifest.mbdb", ec))
    return EncryptMbdbBackup(options, error);
  error = "the plain backup has neither Manifest.db nor Manifest.mbdb";
  return false;
}

}  // namespace retrivo::backupcrypto
