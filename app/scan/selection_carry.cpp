/*
 * Records which rows of a scan copy are unticked in a statistics object, then unticks the same
 * positions in a later copy. A private switch maps each category number to its row list and visits
 * every row in order, passing its app name, its index and its address as the lookup key.
 * UntickedRows collects the positions whose entry has selected equal to zero. UntickAgain replays
 * them by walking the same visiting order alongside the saved list, so it relies on the order
 * UntickedRows produces.
 */
#include "app/scan/selection_carry.h"

#include <functional>

#include "engine/selection/categories.h"
#include "engine/selection/derived_rows.h"
#include "engine/selection/statistics.h"

namespace retrivo::app {
namespace {

using RowVisitor = std::function<void(const std::string& app, size_t index, const void* key)>;

template <typename Items>
void VisitItems(const Items& items, const RowVisitor& visit) {
  // One shared empty string is the app name for every category not split by app, so positions from
  // these categories compare equal across copies.
  static const std::string kNoApp;
  // The key is the row's address in this copy, so keys differ between copies while category, app
  // and index stay the same.
  for (size_t i = 0; i < items.size(); ++i) visit(kNoApp, i, &items[i]);
}

// Every row of `category` with its position and key.
void VisitRows(const ScanRows& rows, int32_t category, const RowVisitor& visit) {
  const ScanResultSet& result = rows.result;
  switch (category) {
    case kCategoryCameraRoll:
      return VisitItems(result.cameraRoll, visit);
    case kCategoryPhotoStream:
      return VisitItems(result.photoStream, visit);
    case kCategoryAppPhotos:
    case kCategoryAppVideos:
      // App photos and app videos share this loop: the ternary picks the per-app map, and the
      // index restarts at 0 for each app, which is why a position also carries the app name.
      for (const auto& [app, files] : category == kCategoryAppPhotos ? rows.appPhotos
                                                                     : rows.appVideos) {
        for (size_t i = 0; i < files.size(); ++i) visit(app, i, &files[i]);
      }
      return;
    case kCategoryMessages:
      return VisitItems(rows.conversationRows, visit);
    case kCategoryMessageAttachments:
      return VisitItems(result.messageAttachments, visit);
    case kCategoryContacts:
      return VisitItems(result.contacts, visit);
    case kCategoryCalls:
      return VisitItems(result.calls, visit);
    case kCategoryNotes:
      return VisitItems(result.notes, visit);
    case kCategoryWhatsApp:
      return VisitItems(rows.chatRows, visit);
    case kCategoryWhatsAppAttachments:
      return VisitItems(result.whatsAppAttachments, visit);
    // A category number with no case visits nothing, so it yields no positions and consumes none.
    default:
      return;
  }
}

}  // namespace

std::vector<RowPosition> UntickedRows(const ScanRows& rows, const CStatisticsObj& statistics) {
  std::vector<RowPosition> unticked;
  for (int32_t category = kFirstCategory; category <= kLastCategory; ++category) {
    VisitRows(rows, category, [&](const std::string& app, size_t index, const void* key) {
      // A row with no entry in statistics is not recorded.
      const auto entry = statistics.Find(key);
      if (entry && entry->selected == 0) unticked.push_back(RowPosition{category, app, index});
    });
  }
  return unticked;
}

void UntickAgain(const ScanRows& rows, CStatisticsObj& statistics,
                 const std::vector<RowPosition>& positions) {
  if (positions.empty()) return;
  for (int32_t category = kFirstCategory; category <= kLastCategory; ++category) {
    // Positions are in visiting order: walk both together.
    auto next = positions.begin();
    while (next != positions.end() && next->category != category) ++next;
    // One iterator per category is enough because it advances only on a match; if a saved position
    // has no row here (index 5 when the app now has 3 rows), it never matches and the rest of that
    // category's positions are skipped.
    VisitRows(rows, category, [&](const std::string& app, size_t index, const void* key) {
      if (next == positions.end() || next->category != category) return;
      if (next->app == app && next->index == index) {
        (void)statistics.Deselect(key);
        ++next;
      }
    });
  }
}

}  // namespace retrivo::app
