// Rows that the lists, the selection and the recover job show instead of the
// raw scan containers:
//
//   conversation rows  one per conversation of the ConversationMap, in key
//                      order: a copy of its last message, `deleted` = 1 when
//                      any message of it is deleted; stably sorted deleted
//                      first
//   chat rows          the same over the WhatsAppChatMap
//   notes, contacts    stably sorted deleted first
//   calls              by `date` text descending, then stably deleted first
//   App Photos/Videos  the app files split by the extension of their name
//                      into two maps appName -> files (container order kept)
//
// ScanRows owns a scan's result and its derived rows. The selection keys its
// entries by the addresses of these rows and containers, so a ScanRows stays
// where it was made: it can be neither copied nor moved.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "model/records.h"

namespace retrivo {

using AppFileMap = std::map<std::string, std::vector<AppFileItem>>;

std::vector<MessageItem> ConversationRows(const ConversationMap& conversations);
std::vector<WhatsAppMessage> ChatRows(const WhatsAppChatMap& chats);

// Stable: rows with `deleted` set first, the order within each part kept.
template <typename Row>
void SortDeletedFirst(std::vector<Row>& rows);

// By `date` text descending, then stably deleted first.
void SortCalls(std::vector<CallItem>& calls);

// Extension rules of app files. The extension is the text after the last "."
// of the name, lower-cased (empty when there is none). Images, videos and
// sounds are the picture, video and sound lists of the content types
// (media_type.h), current phones' formats included (heic, webp, opus, ...).
// An extension matches a list entry as a whole word, never as a piece of a
// longer one ("g" is not "jpeg"), and the last entry of each list counts like
// every other.
std::string ExtensionOf(std::string_view name);
bool IsImageName(std::string_view name);
bool IsVideoName(std::string_view name);
bool IsSoundName(std::string_view name);

// kCategoryAppPhotos for images and for names of no known kind,
// kCategoryAppVideos for videos and sounds.
int32_t AppFileCategory(std::string_view name);

struct AppFileSplit {
  AppFileMap photos;
  AppFileMap videos;
};
AppFileSplit SplitAppFiles(const std::vector<AppFileItem>& files);

class ScanRows {
 public:
  // Takes the result of a scan, sorts its notes, contacts and calls, and
  // derives the conversation rows, chat rows and app file maps.
  explicit ScanRows(ScanResultSet scanResult);

  ScanRows(const ScanRows&) = delete;
  ScanRows& operator=(const ScanRows&) = delete;

  // The container whose entry stands for `category` in the selection, or null.
  [[nodiscard]] const void* ContainerOf(int32_t category) const;

  // The conversation of a conversation row, the chat of a chat row (null when
  // the map has no such key).
  [[nodiscard]] const RecordList<MessageItem>* ConversationOf(const MessageItem& row) const;
  [[nodiscard]] const RecordList<WhatsAppMessage>* ChatOf(const WhatsAppMessage& row) const;

  ScanResultSet result;
  std::vector<MessageItem> conversationRows;
  std::vector<WhatsAppMessage> chatRows;
  AppFileMap appPhotos;
  AppFileMap appVideos;
};

}  // namespace retrivo
