// One run of the decryption tool over a backup folder.
//
//   1. Manifest.plist: IsEncrypted, the key bag, the manifest key
//   2. passkey from the password; unwrap the class keys
//      (an integrity failure: "Wrong password", nothing written)
//   3. newer backup ("Manifest.db"): decrypt it with the manifest key into
//      <output>/Manifest.db-decypted (copied as it is when there is no
//      manifest key; either way it must begin with the SQLite header), then
//      walk its Files table; each regular file's key is in the archived
//      MBFile record; data at <backup>/<id[0:2]>/<id>
//      older backup ("Manifest.mbdb", never encrypted): each record with an
//      encryption key is a file; data at <backup>/<id>, id = SHA-1 of
//      domain-path
//   4. every file decrypted flat to <output>/<fileId>; after every file (at
//      least each 1 % of them) "Count: N" with N files done so far
//
// Directories, links and files without a key give no output and no error.
// A missing or damaged data file is reported and the run goes on; a full
// output volume ends the run (kExitNoSpace). The backup folder is only read.
#pragma once

#include <filesystem>
#include <ostream>
#include <string>

#include "tools/decrypt/tool_protocol.h"

namespace retrivo::backupcrypto {

struct DecryptJob {
  std::filesystem::path backupFolder;
  std::filesystem::path outputFolder;
  std::string password;
};

// Runs the job, writing progress and messages as lines to `report` (each
// flushed). Returns one of the exit statuses of tool_protocol.h.
int DecryptBackup(const DecryptJob& job, std::ostream& report);

}  // namespace retrivo::backupcrypto
