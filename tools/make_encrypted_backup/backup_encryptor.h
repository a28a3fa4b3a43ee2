// Our own encryptor: turns a plain backup folder into a password-protected
// one, the way the phone writes them, so that the decryption path can be
// tested end to end and the build can ship an encrypted sample.
//
//   newer plain backup (Manifest.db, files in <id[0:2]>/<id>):
//     key bag with DPSL/DPIC (two-round password key), class keys 1-4
//     wrapped with the passkey; a fresh key per file, wrapped with its class
//     key into the file's archived MBFile record; Manifest.db encrypted with
//     the manifest key (class 4), whose wrapped form goes to Manifest.plist.
//     Like the phone, Manifest.db is encrypted without padding (its whole
//     pages are whole blocks); every data file is padded.
//   older plain backup (Manifest.mbdb, flat files):
//     key bag with SALT/ITER only; each file's wrapped key in its mbdb
//     record; Manifest.mbdb itself stays plain
//
// Every other top-level file (Info.plist, Status.plist) is copied; the
// plain Manifest.plist, when there is one, keeps its other keys.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

namespace retrivo::backupcrypto {

struct EncryptOptions {
  std::filesystem::path plainFolder;   // read only
  std::filesystem::path outputFolder;  // created; must not exist or be empty
  std::string password;
  // Rounds of the two password stages. The phone uses 10 000 000 and 10 000;
  // tests use small numbers (the derivation itself stays the same).
  uint32_t sha256Rounds = 10'000'000;
  uint32_t sha1Rounds = 10'000;
  // Newer backups only: leave Manifest.db plain (iOS 10.0 and 10.1).
  bool plainManifestDb = false;
  // Newer backups only: pad the encrypted Manifest.db PKCS#7-style, as some
  // tools do, instead of leaving it a whole number of pages.
  bool padManifestDb = false;
  // Newer backups only: write MBFile records with their objects reordered.
  bool shuffleRecords = false;
  // Protection class of the data files (the manifest always uses class 4).
  uint32_t fileClass = 3;
};

// Returns true on success; otherwise `error` says what failed.
bool EncryptBackup(const EncryptOptions& options, std::string& error);

}  // namespace retrivo::backupcrypto
