// The manifest of a backup: which stored file (fileId) holds which domain path.
//
// A backup folder holds one of two manifest generations; the presence of
// "Manifest.db" decides both the reader and where stored files lie.
//
// "Manifest.db" (newer): an SQLite database, read with the statement
//   select fileID,domain, relativePath from Files;
// Each row gives fileId = fileID and domainPath = domain, followed by "-" and
// relativePath when that is not NULL. Directory rows are kept (no stored file
// exists for them).
//
// "Manifest.mbdb" (older), all integers big-endian:
//
//   offset  size  field
//   0       4     magic "mbdb"
//   4       2     format version (ignored)
//   6       ...   records, one after another, to the end of the file
//
//   record:
//     string  domain              used
//     string  path                used
//     string  link target         skipped
//     string  data hash           skipped (raw bytes)
//     string  encryption key      skipped (raw bytes)
//     u16     mode                file type in mode & 0xE000 (0x4000 directory)
//     u64     inode number        skipped
//     u32     user id, group id   skipped
//     u32     mtime, atime, ctime skipped
//     u64     size                skipped
//     u8      protection class    skipped
//     u8      property count      n
//     n x (string name, string value)  skipped
//
//   string: u16 length, then that many bytes; length 0xFFFF = absent, no bytes.
//
// An mbdb record gives an entry when its domain and path are both non-empty
// and it is not a directory: domainPath = domain + "-" + path, fileId =
// FileIdOf(domainPath). A record that would run past the end ends the reading.
//
// Stored-file layout, with fileId F in backup folder B:
//   unencrypted, with "Manifest.db"      B/F[0..2]/F   (two-hex subfolders)
//   unencrypted, with "Manifest.mbdb"    B/F           (flat)
//   encrypted (B = decryption output)    B/F           (flat)
#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <string_view>
#include <vector>

#include "model/records.h"
#include "model/status.h"

namespace retrivo {

inline constexpr std::string_view kManifestDbName = "Manifest.db";
inline constexpr std::string_view kManifestMbdbName = "Manifest.mbdb";
// Left in the backup folder by the decryption tool; preferred over
// "Manifest.db" when present.
inline constexpr std::string_view kDecryptedManifestDbName = "Manifest.db-decypted";

// True when `backupFolder` holds "Manifest.db": the newer generation, stored
// files in two-hex-digit subfolders. Sets the context's `hasManifestDb`.
[[nodiscard]] bool HasManifestDb(const std::filesystem::path& backupFolder);

// Reads a "Manifest.mbdb" file into `manifest` (cleared first).
// 0; 87 when the magic is wrong or the file is too large to hold in memory;
// 6009 when the file cannot be opened or read.
[[nodiscard]] Status ReadManifestMbdb(const std::filesystem::path& file,
                                      std::vector<ManifestEntry>& manifest);

// The same over the bytes of an mbdb file already in memory (tests, fuzzing).
// 0, or 87 when the magic is wrong. Never reads outside `bytes`.
[[nodiscard]] Status ReadManifestMbdbBytes(std::span<const uint8_t> bytes,
                                           std::vector<ManifestEntry>& manifest);

// Reads the Files table of a "Manifest.db" into `manifest` (cleared first),
// opened read-only. 0; SQLite's error code when the database cannot be
// opened; 1006 when the statement fails. Reads of the process are serialised:
// two never overlap.
[[nodiscard]] Status ReadManifestDb(const std::filesystem::path& file,
                                    std::vector<ManifestEntry>& manifest);

// The manifest of `backupFolder` into `manifest` (cleared first): with
// `hasManifestDb` "Manifest.db-decypted" when it exists, else "Manifest.db",
// through ReadManifestDb; otherwise "Manifest.mbdb" through ReadManifestMbdb.
// 87 when the manifest file is missing; else the reader's status.
[[nodiscard]] Status ReadManifest(const std::filesystem::path& backupFolder, bool hasManifestDb,
                                  std::vector<ManifestEntry>& manifest);

// Path of the stored file `fileId` in `backupFolder` by the layout rule above
// (`encrypted`: `backupFolder` is the decryption output, always flat).
// Empty when `fileId` is not a plain file name (empty, ".", starting with "..",
// or holding a path separator or NUL), so a hostile manifest cannot point
// outside the backup folder.
[[nodiscard]] std::filesystem::path StoredPath(const std::filesystem::path& backupFolder,
                                               std::string_view fileId, bool hasManifestDb,
                                               bool encrypted);

// The entries whose domainPath contains `text` (plain, case-sensitive
// substring), in manifest order.
[[nodiscard]] std::vector<ManifestEntry> FindInManifest(std::span<const ManifestEntry> manifest,
                                                        std::string_view text);

}  // namespace retrivo
