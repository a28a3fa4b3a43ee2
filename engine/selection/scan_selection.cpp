/*
 * Turns a ScanRows into the selection tree of a CStatisticsObj. Each row becomes a RowInfo keyed
 * by its own address, carrying its deleted flag and weight, and each category is built under the
 * address of its container. App categories add a middle level keyed by each app's file vector.
 */
#include "engine/selection/scan_selection.h"

#include <vector>

#include "engine/selection/categories.h"

namespace retrivo {
namespace {

template <typename Row>
std::vector<RowInfo> RowInfosOf(const std::vector<Row>& rows) {
  std::vector<RowInfo> infos;
  infos.reserve(rows.size());
  for (const Row& row : rows) {
    int32_t deleted = 0;
    // Row types without a deleted member count as not deleted.
    if constexpr (requires { row.deleted; }) deleted = row.deleted;
    infos.push_back({&row, deleted, RowWeight(row)});
  }
  return infos;
}

std::vector<AppRows> AppRowsOf(const AppFileMap& apps) {
  std::vector<AppRows> result;
  // The key is the address of the app's vector inside the map, which stays put while the map
  // itself is unchanged.
  for (const auto& [name, files] : apps) result.push_back({&files, RowInfosOf(files)});
  return result;
}

template <typename Row>
void Build(CStatisticsObj& statistics, int32_t category, const std::vector<Row>& rows) {
  const std::vector<RowInfo> infos = RowInfosOf(rows);
  statistics.BuildCategory(category, &rows, infos);
}

}  // namespace

uint64_t CharacterCount(std::string_view utf8) {
  uint64_t count = 0;
  for (const char c : utf8) {
    // Counts every byte that is not a continuation byte (10xxxxxx). Example: "é" as 0xC3 0xA9
    // counts 1, and "ab" counts 2.
    if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++count;
  }
  return count;
}

uint64_t RowWeight(const MediaItem& row) {
  return row.size;
}
uint64_t RowWeight(const AttachmentItem& row) {
  return row.size;
}
uint64_t RowWeight(const AppFileItem& row) {
  return row.size;
}
uint64_t RowWeight(const MessageItem& row) {
  return CharacterCount(row.text);
}
uint64_t RowWeight(const ContactItem& row) {
  return CharacterCount(row.phones) + CharacterCount(row.name);
}
uint64_t RowWeight(const CallItem& row) {
  return CharacterCount(row.phoneNumber) + CharacterCount(row.contactName);
}
uint64_t RowWeight(const NoteItem& row) {
  return CharacterCount(row.body);
}
uint64_t RowWeight(const WhatsAppMessage& row) {
  return CharacterCount(row.text);
}

void BuildStatistics(CStatisticsObj& statistics, const ScanRows& rows) {
  // Reset comes first because keys left from an earlier build would make every build call below
  // fail its new-key check.
  statistics.Reset();
  const ScanResultSet& r = rows.result;
  Build(statistics, kCategoryCameraRoll, r.cameraRoll);
  Build(statistics, kCategoryPhotoStream, r.photoStream);
  statistics.BuildAppCategory(kCategoryAppPhotos, &rows.appPhotos, AppRowsOf(rows.appPhotos));
  statistics.BuildAppCategory(kCategoryAppVideos, &rows.appVideos, AppRowsOf(rows.appVideos));
  Build(statistics, kCategoryMessages, rows.conversationRows);
  Build(statistics, kCategoryMessageAttachments, r.messageAttachments);
  Build(statistics, kCategoryContacts, r.contacts);
  Build(statistics, kCategoryCalls, r.calls);
  Build(statistics, kCategoryNotes, r.notes);
  Build(statistics, kCategoryWhatsApp, rows.chatRows);
  Build(statistics, kCategoryWhatsAppAttachments, r.whatsAppAttachments);
}

}  // namespace retrivo
