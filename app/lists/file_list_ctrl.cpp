/*
 * Binds a tree view to a list model and fills the model from the attached scan rows by category.
 * Each row's key points into the scan's containers, so the attached ScanRows must outlive what is
 * shown. A tick from the model becomes a statistics Select or Deselect before rowTicked is
 * emitted. Moving the current row emits rowSelected with that row's key. App categories show one
 * row per app until a folder is opened.
 */
#include "app/lists/file_list_ctrl.h"

#include <QHeaderView>
#include <QTreeView>

#include "engine/selection/categories.h"
#include "engine/selection/derived_rows.h"
#include "engine/selection/statistics.h"

namespace retrivo::app {
namespace {

// One row per item, keyed by the item's address, which stays valid while the container is not
// changed or freed.
template <typename Items>
std::vector<ListRowRef> RowsOf(const Items& items) {
  std::vector<ListRowRef> rows;
  rows.reserve(items.size());
  for (const auto& item : items) rows.push_back(ListRowRef{&item, nullptr});
  return rows;
}

// The key is the app's file vector and appName points at the map key, which the folder row shows
// as its name.
std::vector<ListRowRef> FoldersOf(const AppFileMap& apps) {
  std::vector<ListRowRef> rows;
  rows.reserve(apps.size());
  for (const auto& [name, files] : apps) rows.push_back(ListRowRef{&files, &name});
  return rows;
}

}  // namespace

CFileListCtrl::CFileListCtrl(QTreeView* view, QObject* parent) : QObject(parent), view_(view) {
  view_->setModel(&model_);
  view_->setRootIsDecorated(false);
  view_->setUniformRowHeights(true);
  view_->setAlternatingRowColors(true);
  view_->setSelectionBehavior(QAbstractItemView::SelectRows);
  view_->setSelectionMode(QAbstractItemView::SingleSelection);
  view_->setTextElideMode(Qt::ElideRight);
  view_->setSortingEnabled(true);
  // Section -1 clears the sort indicator, which matches the model's unsorted container order.
  view_->header()->setSortIndicator(-1, Qt::AscendingOrder);
  view_->header()->setStretchLastSection(true);
  view_->header()->setSectionsMovable(false);
  view_->header()->setMinimumSectionSize(50);
  connect(view_->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
          [this](const QModelIndex& current) { OnCurrentRowChanged(current); });
  // Outside the app folder level OpenAppFolder returns false and nothing happens.
  connect(view_, &QTreeView::doubleClicked, this,
          [this](const QModelIndex& index) { (void)OpenAppFolder(index.row()); });
  connect(&model_, &CFileListModel::rowCheckChanged, this, &CFileListCtrl::OnRowCheckChanged);
}

void CFileListCtrl::Attach(const ScanRows* rows, CStatisticsObj* statistics) {
  rows_ = rows;
  statistics_ = statistics;
  ShowNothing();
}

void CFileListCtrl::ShowNothing() {
  category_ = 0;
  model_.SetRows(ListLayout::kMedia, {}, nullptr);
}

void CFileListCtrl::Show(ListLayout layout, std::vector<ListRowRef> rows) {
  model_.SetRows(layout, std::move(rows), statistics_);
  // SetRows turns the model's sort off, so the header indicator is cleared to match.
  view_->header()->setSortIndicator(-1, Qt::AscendingOrder);
  LayColumns();
}

void CFileListCtrl::LayColumns() {
  const auto columns = ColumnsOf(model_.Layout());
  for (size_t i = 0; i < columns.size(); ++i) {
    // A width of 0 keeps the view's width, and the last section stretches anyway.
    if (columns[i].width > 0) view_->setColumnWidth(static_cast<int>(i), columns[i].width);
  }
}

void CFileListCtrl::ShowCategory(int32_t category, bool deletedOnly) {
  if (rows_ == nullptr) return ShowNothing();
  category_ = category;
  const ScanResultSet& result = rows_->result;
  switch (category) {
    case kCategoryCameraRoll:
      Show(ListLayout::kMedia, RowsOf(result.cameraRoll));
      break;
    case kCategoryPhotoStream:
      Show(ListLayout::kMedia, RowsOf(result.photoStream));
      break;
    case kCategoryAppPhotos:
      Show(ListLayout::kAppFolders, FoldersOf(rows_->appPhotos));
      break;
    case kCategoryAppVideos:
      Show(ListLayout::kAppFolders, FoldersOf(rows_->appVideos));
      break;
    case kCategoryMessages:
      Show(ListLayout::kConversations, RowsOf(rows_->conversationRows));
      break;
    case kCategoryMessageAttachments:
      Show(ListLayout::kAttachment, RowsOf(result.messageAttachments));
      break;
    case kCategoryContacts:
      Show(ListLayout::kContacts, RowsOf(result.contacts));
      break;
    case kCategoryCalls:
      Show(ListLayout::kCalls, RowsOf(result.calls));
      break;
    case kCategoryNotes:
      Show(ListLayout::kNotes, RowsOf(result.notes));
      break;
    case kCategoryWhatsApp:
      Show(ListLayout::kChats, RowsOf(rows_->chatRows));
      break;
    case kCategoryWhatsAppAttachments:
      Show(ListLayout::kMediaAttachment, RowsOf(result.whatsAppAttachments));
      break;
    default:
      return ShowNothing();
  }
  // Applied after Show because SetRows turns the deleted-only filter off.
  model_.SetDeletedOnly(deletedOnly);
  // Setting row 0 current fires currentRowChanged, so the first row's preview is requested.
  if (model_.rowCount() > 0) view_->setCurrentIndex(model_.index(0, 0));
}

bool CFileListCtrl::OpenAppFolder(int shownRow) {
  if (model_.Layout() != ListLayout::kAppFolders || shownRow < 0 ||
      shownRow >= model_.rowCount()) {
    return false;
  }
  // At this level the key is the app's file vector, as FoldersOf stored it.
  const auto* files = static_cast<const std::vector<AppFileItem>*>(model_.RowAt(shownRow).key);
  Show(ListLayout::kAppFiles, RowsOf(*files));
  emit appFolderOpened();
  // category_ stays the app category, so file rows emit rowSelected with it.
  if (model_.rowCount() > 0) view_->setCurrentIndex(model_.index(0, 0));
  return true;
}

void CFileListCtrl::SetDeletedOnly(bool on) {
  model_.SetDeletedOnly(on);
}

void CFileListCtrl::SetSearchText(const QString& text) {
  model_.SetSearchText(text);
}

void CFileListCtrl::OnCurrentRowChanged(const QModelIndex& current) {
  // A category_ of 0 means nothing is shown.
  if (!current.isValid() || category_ == 0 || model_.Layout() == ListLayout::kAppFolders) return;
  emit rowSelected(category_, model_.RowAt(current.row()).key);
}

void CFileListCtrl::OnRowCheckChanged(const void* key, bool checked) {
  if (statistics_ == nullptr) return;
  if (checked) {
    (void)statistics_->Select(key);
  } else {
    (void)statistics_->Deselect(key);
  }
  // Emitted after the statistics have changed, so the page reads the new state.
  emit rowTicked(key, checked);
}

}  // namespace retrivo::app
