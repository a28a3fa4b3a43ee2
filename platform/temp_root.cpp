/*
 * Keeps one run folder per process behind a mutex: TempRoot makes it on first use, and
 * RemoveTempRoot deletes it.
 */
#include "platform/temp_root.h"

#include <mutex>

#include "platform/paths.h"
#include "platform/run_folder.h"

namespace retrivo::platform {

namespace fs = std::filesystem;

namespace {

struct RunRoot {
  std::mutex lock;
  bool made = false;  // made once, never again after RemoveTempRoot
  fs::path path;
};

RunRoot& Root() {
  static RunRoot root;
  return root;
}

}  // namespace

const fs::path& TempRoot() {
  RunRoot& root = Root();
  std::lock_guard<std::mutex> guard(root.lock);
  if (!root.made) {
    // made is set before the attempt, so a failed MakeRunFolder is not retried. After
    // RemoveTempRoot nothing is made again, and later calls return the empty path.
    root.made = true;
    root.path = MakeRunFolder(AppDataFolder());
  }
  return root.path;
}

void RemoveTempRoot() {
  RunRoot& root = Root();
  std::lock_guard<std::mutex> guard(root.lock);
  root.made = true;
  RemoveRunFolder(root.path);
  root.path.clear();
}

}  // namespace retrivo::platform
