#include "engine/encrypted/decrypt_bridge.h"

#include <stdlib.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <optional>

#include "engine/encrypted/tool_install.h"
#include "engine/encrypted/tool_output.h"
#include "engine/encrypted/tool_process.h"
#include "engine/selection/text_formatters.h"
#include "platform/paths.h"
#include "platform/temp_root.h"
#include "platform/volumes.h"
#include "tools/decrypt/tool_protocol.h"

namespace retrivo {

namespace fs = std::filesystem;

namespace {

// Waiting steps of the read loop: 5 ms; once the tool has ended the loop
// drains its output for at most 100 more steps.
constexpr int kPollMs = 5;
constexpr int kCountdownSteps = 100;
// A tool that has closed its output gets this long to end before it is
// stopped and the run counts as failed.
constexpr int kEndGraceMs = 5000;
// While the tool prints nothing (deriving the password key takes seconds),
// the callback is still asked this often, so that a stop is not kept waiting.
constexpr std::chrono::milliseconds kQuietAskInterval{100};

// The tool's exit statuses (tools/decrypt/backup_decryptor.h) and what each
// becomes here.
Status StatusOfToolExit(int exitCode) {
  using namespace backupcrypto;
  switch (exitCode) {
    case kExitDone:
      return kStatusOk;
    case kExitWrongPassword:
      return kStatusWrongPassword;
    case kExitKeyBagDamaged:
      return kStatusKeyBagDamaged;
    case kExitManifestUnreadable:
      return kStatusManifestUndecryptable;
    case kExitNoSpace:
      return SystemError(ENOSPC);
    case kExitPasswordTooLong:
      return kStatusPasswordTooLong;
    default:
      return kStatusDecryptFailed;
  }
}

// What the decryption needs to know about the backup before it starts.
struct BackupSize {
  size_t files = 0;    // one level into its subfolders: the denominator of the progress
  uint64_t bytes = 0;  // their sizes: about what the decrypted copy takes
};

// Files of the backup, one level into its subfolders (hidden entries of the
// top level left out), and their bytes.
BackupSize MeasureBackup(const fs::path& backupFolder) {
  BackupSize size;
  const auto add = [&size](const fs::directory_entry& entry) {
    ++size.files;
    std::error_code sizeError;
    if (entry.is_regular_file(sizeError) && !entry.is_symlink(sizeError)) {
      const uintmax_t bytes = entry.file_size(sizeError);
      if (!sizeError) size.bytes += bytes;
    }
  };
  std::error_code ec;
  for (fs::directory_iterator it(backupFolder, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (!name.empty() && name[0] == '.') continue;
    std::error_code typeError;
    if (it->is_directory(typeError) && !it->is_symlink(typeError)) {
      std::error_code inner;
      for (fs::directory_iterator f(it->path(), inner), fend; !inner && f != fend;
           f.increment(inner)) {
        add(*f);
      }
    } else {
      add(*it);
    }
  }
  return size;
}

// "" when the volume of `folder` can take `needed` bytes and the reserve;
// else what to tell the user.
std::string SpaceShortage(const fs::path& folder, uint64_t needed) {
  const std::optional<uint64_t> free = platform::FreeBytes(folder);
  if (!free || *free >= needed + kDecryptSpaceReserve) return {};
  return "not enough space to decrypt the backup: it needs about " +
         SizeText(needed + kDecryptSpaceReserve) + " in " + folder.string() + ", which has " +
         SizeText(*free) + " free";
}

// The regular files directly inside `folder`.
std::vector<fs::path> ListOutput(const fs::path& folder) {
  std::vector<fs::path> files;
  std::error_code ec;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    std::error_code typeError;
    if (it->is_regular_file(typeError) && !it->is_symlink(typeError)) files.push_back(it->path());
  }
  return files;
}

// The read loop: progress from "Count:", -110 on "Wrong password", the
// callback's answer on a stop; the last "Error:" text into `errorText`.
Status FollowTool(ToolProcess& tool, ProgressBook& progress, size_t backupFileCount,
                  std::string& errorText) {
  ToolOutputScanner scanner;
  uint64_t count = 0;
  std::string chunk;
  int countdown = kCountdownSteps;
  auto lastAsked = std::chrono::steady_clock::now();

  auto handle = [&](const ToolOutput& out) -> Status {
    lastAsked = std::chrono::steady_clock::now();
    if (out.error) errorText = *out.error;
    if (out.wrongPassword) return kStatusWrongPassword;
    if (out.count) {
      if (progress.progressBase == 0) {
        progress.progressBase = 1;
        if (Status answer = progress.Report(1)) return answer;
      }
      // Never past the end of the step, whatever the tool counts.
      count = std::min<uint64_t>(*out.count, backupFileCount);
    }
    return progress.Report(progress.LoopPercent(count, backupFileCount));
  };

  for (;;) {
    if (tool.HasEnded() && --countdown < 0) break;
    const ToolProcess::Read read = tool.ReadOutput(chunk, kPollMs);
    if (read == ToolProcess::Read::kEnd) break;
    if (read == ToolProcess::Read::kNothing) {
      const auto now = std::chrono::steady_clock::now();
      if (now - lastAsked >= kQuietAskInterval) {
        lastAsked = now;
        if (Status s = progress.Report(progress.LoopPercent(count, backupFileCount))) return s;
      }
      continue;
    }
    if (Status s = handle(scanner.Scan(chunk))) return s;
  }
  const ToolOutput rest = scanner.Finish();
  if (rest.wrongPassword || rest.count || rest.error) {
    if (Status s = handle(rest)) return s;
  }
  return kStatusOk;
}

}  // namespace

fs::path MakeDecryptOutputFolder(const fs::path& tempRoot) {
  const fs::path& root = tempRoot.empty() ? platform::TempRoot() : tempRoot;
  if (root.empty() || platform::CreatePrivateFolder(root)) return {};
  std::string pattern = (root / (std::string(kDecryptOutputFolderPrefix) + "XXXXXX")).string();
  if (::mkdtemp(pattern.data()) == nullptr) return {};  // new, and private (0700)
  return pattern;
}

void RemoveDecryptedFiles(const fs::path& outputFolder) {
  if (outputFolder.empty()) return;
  std::error_code ec;
  // remove_all removes links themselves and never follows them.
  fs::remove_all(outputFolder, ec);
}

DecryptResult RunDecryptTool(const DecryptRequest& request, ProgressBook& progress) {
  DecryptResult result;
  const BackupSize backup = MeasureBackup(request.backupFolder);
  const size_t backupFileCount = backup.files;
  const fs::path& root = request.tempRoot.empty() ? platform::TempRoot() : request.tempRoot;
  if (root.empty()) {
    result.status = kStatusMissing;
    return result;
  }
  if (std::string shortage = SpaceShortage(root, backup.bytes); !shortage.empty()) {
    result.status = SystemError(ENOSPC);
    result.errorText = std::move(shortage);
    return result;
  }

  fs::path installed;
  const fs::path toolFile =
      request.toolFile.empty() ? platform::ProgramFolder() / "tool" : request.toolFile;
  if (InstallTool(toolFile, request.workFolder, installed) != kStatusOk) {
    result.status = kStatusMissing;
    return result;
  }
  result.outputFolder = MakeDecryptOutputFolder(root);
  if (result.outputFolder.empty()) {
    result.status = kStatusMissing;
    return result;
  }

  ToolProcess tool;
  const std::string args[] = {request.backupFolder.string(), result.outputFolder.string()};
  result.status = tool.Start(installed, args, request.password + "\n");
  if (result.status == kStatusOk) {
    result.status = FollowTool(tool, progress, backupFileCount, result.errorText);
  }
  if (result.status == kStatusOk) {
    // The output is closed: the tool is ending. Its exit code says whether
    // the backup could be opened at all.
    if (!tool.WaitForEnd(kEndGraceMs) || !tool.ExitCode()) {
      result.status = kStatusDecryptFailed;
      if (result.errorText.empty()) result.errorText = "the decryption tool ended abnormally";
    } else {
      result.status = StatusOfToolExit(*tool.ExitCode());
    }
  }
  tool.Stop();  // a stop or a failure: nothing may be written after this

  const Status last = progress.Report(progress.progressBase + progress.progressSpan);
  if (result.status == kStatusOk) result.status = last;
  if (result.status != kStatusOk) return result;

  result.files = ListOutput(result.outputFolder);
  const fs::path manifest = result.outputFolder / kDecryptedManifestName;
  std::error_code ec;
  if (fs::is_regular_file(manifest, ec)) result.decryptedManifest = manifest;
  return result;
}

}  // namespace retrivo
