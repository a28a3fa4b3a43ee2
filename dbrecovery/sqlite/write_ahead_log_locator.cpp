/*
 * Maps database paths to write-ahead log paths in one process-wide table guarded by a mutex.
 * Lookup prefers a registered log, then falls back to the "-wal" file beside the database.
 */
#include "dbrecovery/sqlite/write_ahead_log_locator.h"

#include <map>
#include <mutex>

namespace retrivo::dbrecovery {
namespace {

// Registered logs, by the database's absolute path. Scans run on worker
// threads while the window reads previews: guarded.
struct Registry {
  std::mutex mutex;
  std::map<std::filesystem::path, std::filesystem::path> logs;
};

Registry& TheRegistry() {
  static Registry registry;
  return registry;
}

// Makes the lookup key: the absolute path when it can be formed, else the path as given, then
// lexically normalized, so "/b/./x.db" and "/b/x.db" reach one entry.
std::filesystem::path Key(const std::filesystem::path& path) {
  std::error_code error;
  std::filesystem::path absolute = std::filesystem::absolute(path, error);
  return (error ? path : absolute).lexically_normal();
}

}  // namespace

void RegisterWriteAheadLog(const std::filesystem::path& database,
                           const std::filesystem::path& log) {
  Registry& registry = TheRegistry();
  const std::lock_guard lock(registry.mutex);
  registry.logs[Key(database)] = log;
}

void ForgetWriteAheadLogs() {
  Registry& registry = TheRegistry();
  const std::lock_guard lock(registry.mutex);
  registry.logs.clear();
}

std::optional<std::filesystem::path> WriteAheadLogOf(const std::filesystem::path& database) {
  {
    Registry& registry = TheRegistry();
    const std::lock_guard lock(registry.mutex);
    const auto found = registry.logs.find(Key(database));
    if (found != registry.logs.end()) return found->second;
  }
  // Reached only after the lock is released. "/d/sms.db" is tried as "/d/sms.db-wal", and a
  // filesystem error counts as absent.
  std::filesystem::path beside = database;
  beside += "-wal";
  std::error_code error;
  if (std::filesystem::is_regular_file(beside, error)) return beside;
  return std::nullopt;
}

}  // namespace retrivo::dbrecovery
