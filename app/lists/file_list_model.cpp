/*
 * Presents a vector of row references as a flat table whose visible rows are the index list
 * shown_. That list is rebuilt when the deleted-only filter or the search text changes, and
 * reordered by sort. Cell texts, numbers, icons and deleted flags come from the layout functions.
 * Check states are read from the statistics object, which the model only reads. A tick emits
 * rowCheckChanged and repaints the box, which then shows whatever the listener did with the
 * statistics.
 */
#include "app/lists/file_list_model.h"

#include <QBrush>
#include <algorithm>

#include "app/language/language_table.h"
#include "app/skin/skin_style.h"
#include "engine/selection/statistics.h"

namespace retrivo::app {

CFileListModel::CFileListModel(QObject* parent) : QAbstractTableModel(parent) {}

// Everything derived from the old rows is reset: deleted flags are computed once here, the search
// cache is dropped, and every row is shown in container order.
void CFileListModel::SetRows(ListLayout layout, std::vector<ListRowRef> rows,
                             const CStatisticsObj* statistics) {
  beginResetModel();
  layout_ = layout;
  rows_ = std::move(rows);
  statistics_ = statistics;
  deleted_.resize(rows_.size());
  for (size_t i = 0; i < rows_.size(); ++i) deleted_[i] = RowDeleted(layout_, rows_[i]) ? 1 : 0;
  searchable_.clear();
  deletedOnly_ = false;
  search_.clear();
  sortColumn_ = -1;
  shown_.resize(rows_.size());
  for (size_t i = 0; i < rows_.size(); ++i) shown_[i] = static_cast<int>(i);
  endResetModel();
}

void CFileListModel::Clear() {
  SetRows(layout_, {}, nullptr);
}

const ListRowRef& CFileListModel::RowAt(int shownRow) const {
  return rows_[static_cast<size_t>(shown_[static_cast<size_t>(shownRow)])];
}

// Searches only the shown rows, so a key hidden by a filter gives -1 even though it is in rows_.
int CFileListModel::ShownRowOf(const void* key) const {
  for (size_t i = 0; i < shown_.size(); ++i) {
    if (rows_[static_cast<size_t>(shown_[i])].key == key) return static_cast<int>(i);
  }
  return -1;
}

void CFileListModel::SetDeletedOnly(bool on) {
  if (on == deletedOnly_) return;
  deletedOnly_ = on;
  Rebuild();
}

void CFileListModel::SetSearchText(const QString& text) {
  // Both sides are lowered, so matching ignores case; e.g. " IMG " becomes "img" and matches
  // IMG_0001.JPG.
  const QString wanted = text.trimmed().toLower();
  if (wanted == search_) return;
  // The size check builds the cache once per SetRows, and clearing the search keeps it.
  if (!wanted.isEmpty() && searchable_.size() != rows_.size()) {
    searchable_.resize(rows_.size());
    for (size_t i = 0; i < rows_.size(); ++i) {
      searchable_[i] = SearchText(layout_, rows_[i]).toLower();
    }
  }
  search_ = wanted;
  Rebuild();
}

// Filters all rows rather than the current shown ones, so turning a filter off brings rows back,
// then reapplies the sort.
void CFileListModel::Rebuild() {
  beginResetModel();
  shown_.clear();
  shown_.reserve(rows_.size());
  for (size_t i = 0; i < rows_.size(); ++i) {
    if (deletedOnly_ && deleted_[i] == 0) continue;
    if (!search_.isEmpty() && !searchable_[i].contains(search_)) continue;
    shown_.push_back(static_cast<int>(i));
  }
  OrderShownRows();
  endResetModel();
}

void CFileListModel::OrderShownRows() {
  if (sortColumn_ < 0) {
    // shown_ holds indices into rows_, so ascending index order is container order.
    std::sort(shown_.begin(), shown_.end());  // container order
    return;
  }
  const auto columns = ColumnsOf(layout_);
  if (static_cast<size_t>(sortColumn_) >= columns.size()) return;
  const bool descending = sortOrder_ == Qt::DescendingOrder;
  // Starting from container order makes the stable sorts break ties by container position in both
  // directions, e.g. for two files of equal size.
  std::sort(shown_.begin(), shown_.end());
  if (columns[static_cast<size_t>(sortColumn_)].numeric) {
    // Keys are indexed by rows_ position and filled only for shown rows, so each cell is computed
    // once rather than per comparison.
    std::vector<int64_t> keys(rows_.size());
    for (const int row : shown_) {
      keys[static_cast<size_t>(row)] = CellNumber(layout_, rows_[static_cast<size_t>(row)], sortColumn_);
    }
    std::stable_sort(shown_.begin(), shown_.end(), [&](int a, int b) {
      const int64_t left = keys[static_cast<size_t>(a)];
      const int64_t right = keys[static_cast<size_t>(b)];
      // Descending swaps the operands rather than negating the result, which keeps a strict order
      // so equal keys keep their place.
      return descending ? right < left : left < right;
    });
    return;
  }
  std::vector<QString> keys(rows_.size());
  for (const int row : shown_) {
    keys[static_cast<size_t>(row)] = CellText(layout_, rows_[static_cast<size_t>(row)], sortColumn_);
  }
  std::stable_sort(shown_.begin(), shown_.end(), [&](int a, int b) {
    const int order = QString::compare(keys[static_cast<size_t>(a)], keys[static_cast<size_t>(b)],
                                       Qt::CaseInsensitive);
    return descending ? order > 0 : order < 0;
  });
}

void CFileListModel::sort(int column, Qt::SortOrder order) {
  if (column == sortColumn_ && order == sortOrder_) return;
  beginResetModel();
  sortColumn_ = column;
  sortOrder_ = order;
  OrderShownRows();
  endResetModel();
}

void CFileListModel::RefreshChecks() {
  if (shown_.empty()) return;
  // Only column 0 has check boxes, so only that column of every shown row is announced.
  emit dataChanged(index(0, 0), index(rowCount() - 1, 0), {Qt::CheckStateRole});
}

int CFileListModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(shown_.size());
}

int CFileListModel::columnCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(ColumnsOf(layout_).size());
}

QIcon CFileListModel::IconFor(const ListRowRef& row) const {
  const QString name = RowIconName(layout_, row);
  if (name.isEmpty()) return {};
  auto found = icons_.find(name);
  if (found == icons_.end()) {
    // Loaded from resources on first use and cached by name; icons_ is mutable because data() is
    // const.
    const QString path = QStringLiteral(":/skin/images/list/%1.svg").arg(name);
    QIcon icon(path);
    icon.addFile(path, {}, QIcon::Selected);  // its own colours on the selection too
    found = icons_.emplace(name, icon).first;
  }
  return found->second;
}

QVariant CFileListModel::data(const QModelIndex& index, int role) const {
  // A shown row maps through shown_ to its rows_ position, which deleted_ is indexed by too.
  if (!index.isValid() || index.row() >= rowCount()) return {};
  const auto row = static_cast<size_t>(shown_[static_cast<size_t>(index.row())]);
  const ListRowRef& ref = rows_[row];
  switch (role) {
    case Qt::DisplayRole:
      return CellText(layout_, ref, index.column());
    case Qt::ToolTipRole:
      return index.column() == 0 ? QVariant() : QVariant(CellText(layout_, ref, index.column()));
    case Qt::ForegroundRole:
      return deleted_[row] != 0 ? QVariant(QBrush(kDeletedColour)) : QVariant();
    case Qt::AccessibleDescriptionRole:  // the colour, in words
      return deleted_[row] != 0 ? LanguageTable::Text(LanguageTable::Instance().Section("DataList"),
                                                      QStringLiteral("Deleted"))
                                : QString();
    case Qt::DecorationRole:
      return index.column() == 0 ? QVariant(IconFor(ref)) : QVariant();
    case Qt::CheckStateRole: {
      if (index.column() != 0 || statistics_ == nullptr) return {};
      if (layout_ == ListLayout::kAppFolders) {
        const auto state = statistics_->StateOf(ref.key);
        // An app folder shows its container state: no entry or none selected is unchecked, all
        // selected is checked, and anything else is partial.
        if (!state || *state == ContainerState::kNone) return Qt::Unchecked;
        return *state == ContainerState::kAll ? Qt::Checked : Qt::PartiallyChecked;
      }
      // Other rows are checked only when their own entry exists and is selected.
      const auto entry = statistics_->Find(ref.key);
      return entry && entry->selected != 0 ? Qt::Checked : Qt::Unchecked;
    }
    default:
      return {};
  }
}

QVariant CFileListModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation != Qt::Horizontal || role != Qt::DisplayRole) return {};
  const auto columns = ColumnsOf(layout_);
  if (section < 0 || static_cast<size_t>(section) >= columns.size()) return {};
  const LanguageTable& language = LanguageTable::Instance();
  return LanguageTable::Text(language.Section("DataList"),
                             QString::fromLatin1(columns[static_cast<size_t>(section)].key));
}

Qt::ItemFlags CFileListModel::flags(const QModelIndex& index) const {
  if (!index.isValid()) return Qt::NoItemFlags;
  Qt::ItemFlags flags = Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemNeverHasChildren;
  // Check boxes exist only in column 0 and only while statistics are attached.
  if (index.column() == 0 && statistics_ != nullptr) flags |= Qt::ItemIsUserCheckable;
  return flags;
}

bool CFileListModel::setData(const QModelIndex& index, const QVariant& value, int role) {
  if (role != Qt::CheckStateRole || index.column() != 0 || statistics_ == nullptr) return false;
  const ListRowRef& ref = RowAt(index.row());
  // A click on a half-ticked app folder ticks all of it.
  const bool checked = value.toInt() != Qt::Unchecked;
  emit rowCheckChanged(ref.key, checked);
  // Emitted after rowCheckChanged, so with a direct connection the statistics are already updated
  // when the box is re-read.
  emit dataChanged(index, index, {Qt::CheckStateRole});
  return true;
}

}  // namespace retrivo::app
