// The chat readers on real databases of other apps (the shared sample data):
// they find no chats there, end cleanly and leave the files as they were.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "dbrecovery/chats/qq_db.h"
#include "dbrecovery/chats/wechat_db.h"
#include "dbrecovery/chats/whatsapp_db.h"

namespace retrivo::dbrecovery {
namespace {

// Only samples that exist are returned, so the list is empty when the shared data folder is
// absent.
std::vector<std::filesystem::path> SampleFiles() {
  const std::filesystem::path folder = std::filesystem::path(RETRIVO_SHARED_DATA_DIR) / "plaso";
  std::vector<std::filesystem::path> files;
  for (const char* name : {"imessage_chat.db", "NoteStore.sqlite", "wal_database.db"}) {
    if (std::filesystem::exists(folder / name)) files.push_back(folder / name);
  }
  return files;
}

// Sorting makes two listings comparable whatever order the directory iterator yields.
std::vector<std::string> FolderListing(const std::filesystem::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

TEST(SharedSamples, OtherAppsDatabasesGiveNoChatsAndStayUntouched) {
  const std::vector<std::filesystem::path> files = SampleFiles();
  if (files.empty()) GTEST_SKIP() << "shared sample data not found under " RETRIVO_SHARED_DATA_DIR;
  // The listing taken before any reader runs is compared at the end to show that no journal,
  // "-wal" or "-shm" file was left beside the samples.
  const std::vector<std::string> before = FolderListing(files.front().parent_path());
  for (const auto& file : files) {
    SCOPED_TRACE(file.string());
    WhatsAppChatMap whatsApp;
    // These files have no WhatsApp message table, so the WhatsApp reader is expected to fail its
    // query. The QQ and WeChat readers are expected to report success with nothing found.
    EXPECT_EQ(ReadWhatsAppChats(file, whatsApp), kStatusQueryFailed);
    EXPECT_TRUE(whatsApp.empty());
    ChatAppChatMap qq;
    EXPECT_EQ(ReadQqChats(file, qq), kStatusOk);
    EXPECT_TRUE(qq.empty());
    ChatAppChatMap weChat;
    EXPECT_EQ(ReadWeChatChats(file, weChat), kStatusOk);
    // Each WeChat chat found is reported with its size and first text, so a failure shows what was
    // taken for a chat.
    for (const auto& [key, messages] : weChat) {
      ADD_FAILURE() << key << ": " << messages.size()
                    << " messages, first: " << messages.front().text;
    }
  }
  EXPECT_EQ(FolderListing(files.front().parent_path()), before);
}

}  // namespace
}  // namespace retrivo::dbrecovery
