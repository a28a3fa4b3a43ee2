#include "platform/run_folder.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>

#include "platform/paths.h"

namespace retrivo::platform {

namespace fs = std::filesystem;

namespace {

constexpr const char* kOwnFolderName = "retrivo";
constexpr const char* kRunsFolderName = "runs";
constexpr const char* kRunFolderPrefix = "run-";
constexpr const char* kOwnerFileName = "owner";
// Where older versions kept decrypted backups: "<app data>/VireoiOSRecovery/Vireo_tmp_backup".
constexpr const char* kLegacyWorkFolderName = "VireoiOSRecovery";
constexpr const char* kLegacyTempRootName = "Vireo_tmp_backup";
// A run folder without its owner record is left alone this long: the program
// that made it may be about to write the record.
constexpr auto kOwnerRecordGrace = std::chrono::minutes(1);

struct Owner {
  pid_t pid = 0;
  unsigned long long startTime = 0;  // clock ticks after boot
};

// Field 22 of /proc/<pid>/stat, the process's start time; nothing when the
// process does not exist. The second field (the command name, in brackets)
// may hold blanks and brackets itself, so counting starts after its last ")".
std::optional<unsigned long long> ProcessStartTime(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string stat;
  if (!std::getline(in, stat)) return std::nullopt;
  const size_t close = stat.rfind(')');
  if (close == std::string::npos) return std::nullopt;
  std::istringstream fields(stat.substr(close + 1));
  std::string field;
  // Fields 3 to 21 come before the start time.
  for (int i = 3; i <= 21; ++i) {
    if (!(fields >> field)) return std::nullopt;
  }
  unsigned long long start = 0;
  if (!(fields >> start)) return std::nullopt;
  return start;
}

std::optional<Owner> ParseIdentity(std::string_view identity) {
  std::istringstream in{std::string(identity)};
  Owner owner;
  long long pid = 0;
  if (!(in >> pid >> owner.startTime) || pid <= 0 || pid > 0x7FFFFFFF) return std::nullopt;
  owner.pid = static_cast<pid_t>(pid);
  return owner;
}

std::optional<Owner> ReadOwner(const fs::path& runFolder) {
  std::ifstream in(runFolder / kOwnerFileName);
  std::string identity;
  if (!std::getline(in, identity)) return std::nullopt;
  return ParseIdentity(identity);
}

bool OwnerAlive(const Owner& owner) {
  if (::kill(owner.pid, 0) != 0 && errno == ESRCH) return false;
  const std::optional<unsigned long long> start = ProcessStartTime(owner.pid);
  // A process we may not look at (another user's) is taken to be alive.
  if (!start) return ::kill(owner.pid, 0) == 0 || errno == EPERM;
  return *start == owner.startTime;
}

// A real folder (not a link) of this user.
bool IsFolderOfOurs(const fs::path& dir) {
  struct stat st {};
  return ::lstat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::geteuid();
}

bool IsYoung(const fs::path& dir) {
  struct stat st {};
  if (::lstat(dir.c_str(), &st) != 0) return false;
  const auto changed = std::chrono::system_clock::from_time_t(st.st_mtime);
  return std::chrono::system_clock::now() - changed < kOwnerRecordGrace;
}

bool WriteOwner(const fs::path& runFolder) {
  const std::string identity = ThisProcessIdentity();
  if (identity.empty()) return false;
  const fs::path file = runFolder / kOwnerFileName;
  const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  const std::string text = identity + "\n";
  const bool written = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
  return ::close(fd) == 0 && written;
}

}  // namespace

std::string ThisProcessIdentity() {
  const std::optional<unsigned long long> start = ProcessStartTime(::getpid());
  if (!start) return {};
  return std::to_string(::getpid()) + " " + std::to_string(*start);
}

bool ProcessIdentityAlive(std::string_view identity) {
  const std::optional<Owner> owner = ParseIdentity(identity);
  return owner && OwnerAlive(*owner);
}

fs::path OwnDataFolder(const fs::path& appDataFolder) {
  return appDataFolder / kOwnFolderName;
}

fs::path MakeRunFolder(const fs::path& appDataFolder) {
  const fs::path runs = OwnDataFolder(appDataFolder) / kRunsFolderName;
  if (CreatePrivateFolder(runs) || !IsFolderOfOurs(runs)) return {};
  std::string pattern = (runs / (std::string(kRunFolderPrefix) + "XXXXXX")).string();
  if (::mkdtemp(pattern.data()) == nullptr) return {};  // mkdtemp makes it 0700
  const fs::path folder = pattern;
  if (!WriteOwner(folder)) {
    RemoveRunFolder(folder);
    return {};
  }
  return folder;
}

bool RunFolderOwnerAlive(const fs::path& runFolder) {
  const std::optional<Owner> owner = ReadOwner(runFolder);
  if (!owner) return IsYoung(runFolder);
  return OwnerAlive(*owner);
}

size_t RemoveStaleRunFolders(const fs::path& appDataFolder) {
  const fs::path legacy = appDataFolder / kLegacyWorkFolderName / kLegacyTempRootName;
  if (IsFolderOfOurs(legacy)) RemoveRunFolder(legacy);

  const fs::path runs = OwnDataFolder(appDataFolder) / kRunsFolderName;
  if (!IsFolderOfOurs(runs)) return 0;
  size_t removed = 0;
  std::error_code ec;
  for (fs::directory_iterator it(runs, ec), end; !ec && it != end; it.increment(ec)) {
    const fs::path folder = it->path();
    if (folder.filename().string().rfind(kRunFolderPrefix, 0) != 0) continue;
    if (!IsFolderOfOurs(folder) || RunFolderOwnerAlive(folder)) continue;
    RemoveRunFolder(folder);
    ++removed;
  }
  return removed;
}

void RemoveRunFolder(const fs::path& runFolder) {
  if (runFolder.empty()) return;
  std::error_code ec;
  // remove_all removes links themselves and never follows them.
  fs::remove_all(runFolder, ec);
}

}  // namespace retrivo::platform
