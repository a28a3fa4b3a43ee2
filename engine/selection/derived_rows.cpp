/*
 * Derives the row lists that stand in for a scan's raw containers: one summary row per
 * conversation or chat, sorted notes, contacts and calls, and app files split by extension into
 * photo and video maps. ScanRows runs every derivation once in its constructor over the result it
 * owns. ContainerOf hands back the addresses of these lists, which are the keys the selection
 * builds categories under.
 */
#include "engine/selection/derived_rows.h"

#include <algorithm>

#include "engine/media/media_type.h"
#include "engine/selection/categories.h"

namespace retrivo {
namespace {

// The lists of the content types (media_type.h), matched by whole entries.
bool InList(std::string_view list, std::string_view name) {
  return ListHoldsExtension(list, ExtensionOf(name));
}

// A copy of the last row of each group, marked deleted when any row of the
// group is.
template <typename Map>
auto LastRowsOf(const Map& groups) {
  // The element type comes from the group's value_type, so one template serves both the
  // conversation map and the chat map. Empty groups are skipped, so there can be fewer rows than
  // groups.
  std::vector<typename Map::mapped_type::value_type> rows;
  rows.reserve(groups.size());
  for (const auto& [key, group] : groups) {
    if (group.empty()) continue;
    auto row = group.back();
    row.deleted = group.DeletedCount() > 0 ? 1 : 0;
    rows.push_back(std::move(row));
  }
  SortDeletedFirst(rows);
  return rows;
}

}  // namespace

template <typename Row>
void SortDeletedFirst(std::vector<Row>& rows) {
  std::stable_partition(rows.begin(), rows.end(), [](const Row& row) { return row.deleted != 0; });
}

// The template is defined in this file, so only these row types can use it from other files; any
// other row type fails to link.
template void SortDeletedFirst(std::vector<MessageItem>&);
template void SortDeletedFirst(std::vector<WhatsAppMessage>&);
template void SortDeletedFirst(std::vector<ContactItem>&);
template void SortDeletedFirst(std::vector<CallItem>&);
template void SortDeletedFirst(std::vector<NoteItem>&);

std::vector<MessageItem> ConversationRows(const ConversationMap& conversations) {
  return LastRowsOf(conversations);
}

std::vector<WhatsAppMessage> ChatRows(const WhatsAppChatMap& chats) {
  return LastRowsOf(chats);
}

void SortCalls(std::vector<CallItem>& calls) {
  // Example: A (date "b", live), B ("a", deleted) and C ("c", live) sort to C, A, B, and the
  // partition then gives B, C, A, so dates stay descending inside each part.
  std::stable_sort(calls.begin(), calls.end(),
                   [](const CallItem& a, const CallItem& b) { return a.date > b.date; });
  SortDeletedFirst(calls);
}

std::string ExtensionOf(std::string_view name) {
  const size_t dot = name.rfind('.');
  if (dot == std::string_view::npos) return {};
  // Only ASCII A to Z are lowered. Example: "Photo.JPG" gives "jpg", "a.tar.gz" gives "gz", and
  // both "README" and "name." give an empty extension.
  std::string extension(name.substr(dot + 1));
  for (char& c : extension) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return extension;
}

bool IsImageName(std::string_view name) {
  return InList(kPictureExtensions, name);
}
bool IsVideoName(std::string_view name) {
  return InList(kVideoExtensions, name);
}
bool IsSoundName(std::string_view name) {
  return InList(kSoundExtensions, name);
}

int32_t AppFileCategory(std::string_view name) {
  // Images are tested first, so a name found on both lists goes to App Photos.
  if (IsImageName(name)) return kCategoryAppPhotos;
  if (IsVideoName(name) || IsSoundName(name)) return kCategoryAppVideos;
  return kCategoryAppPhotos;
}

AppFileSplit SplitAppFiles(const std::vector<AppFileItem>& files) {
  AppFileSplit split;
  for (const AppFileItem& file : files) {
    AppFileMap& map =
        AppFileCategory(file.name) == kCategoryAppVideos ? split.videos : split.photos;
    // Each file is copied into the vector of its appName, keeping container order within that app.
    map[file.appName].push_back(file);
  }
  return split;
}

ScanRows::ScanRows(ScanResultSet scanResult) : result(std::move(scanResult)) {
  // Sorting happens in place before the rows are derived. The selection later keys on the
  // addresses of elements inside these vectors, so their order and storage are settled here.
  SortDeletedFirst(result.notes);
  SortDeletedFirst(result.contacts);
  SortCalls(result.calls);
  conversationRows = ConversationRows(result.messages);
  chatRows = ChatRows(result.whatsApp);
  AppFileSplit split = SplitAppFiles(result.appFiles);
  appPhotos = std::move(split.photos);
  appVideos = std::move(split.videos);
}

const void* ScanRows::ContainerOf(int32_t category) const {
  switch (category) {
    case kCategoryCameraRoll:
      return &result.cameraRoll;
    case kCategoryPhotoStream:
      return &result.photoStream;
    case kCategoryAppPhotos:
      return &appPhotos;
    case kCategoryAppVideos:
      return &appVideos;
    case kCategoryMessages:
      return &conversationRows;
    case kCategoryMessageAttachments:
      return &result.messageAttachments;
    case kCategoryContacts:
      return &result.contacts;
    case kCategoryCalls:
      return &result.calls;
    case kCategoryNotes:
      return &result.notes;
    case kCategoryWhatsApp:
      return &chatRows;
    case kCategoryWhatsAppAttachments:
      return &result.whatsAppAttachments;
    default:
      return nullptr;
  }
}

const RecordList<MessageItem>* ScanRows::ConversationOf(const MessageItem& row) const {
  const auto found = result.messages.find(static_cast<uint32_t>(row.handleId));
  return found == result.messages.end() ? nullptr : &found->second;
}

const RecordList<WhatsAppMessage>* ScanRows::ChatOf(const WhatsAppMessage& row) const {
  const auto found = result.whatsApp.find(static_cast<uint32_t>(row.chatKey));
  return found == result.whatsApp.end() ? nullptr : &found->second;
}

}  // namespace retrivo
