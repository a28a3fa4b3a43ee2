// The rows of one category as "DataList" shows them: a table model over the
// scan's rows, with the row check boxes bound to the selection.
//
//   all rows     ListRowRef per row, in container order (never copied records)
//   shown rows   indices into all rows: deleted-only and the search text
//                filter them, a header click sorts them (stable)
//
// Column 0 carries the check box and the row's icon. A deleted row is drawn
// in the deleted colour. Ticking a row does not change the selection itself:
// the model asks through rowCheckChanged, and the list control answers.
#pragma once

#include <QAbstractTableModel>
#include <QIcon>
#include <QString>
#include <map>
#include <vector>

#include "app/lists/list_layouts.h"

namespace retrivo {
class CStatisticsObj;
}

namespace retrivo::app {

class CFileListModel : public QAbstractTableModel {
  Q_OBJECT

 public:
  explicit CFileListModel(QObject* parent = nullptr);

  // Shows `rows` in `layout`; check boxes read `statistics` (may be null).
  // Sorting, the deleted-only filter and the search text start off.
  void SetRows(ListLayout layout, std::vector<ListRowRef> rows,
               const CStatisticsObj* statistics);
  void Clear();

  [[nodiscard]] ListLayout Layout() const { return layout_; }
  [[nodiscard]] size_t AllRows() const { return rows_.size(); }
  [[nodiscard]] const ListRowRef& RowAt(int shownRow) const;
  // The shown row of `key`, or -1.
  [[nodiscard]] int ShownRowOf(const void* key) const;

  void SetDeletedOnly(bool on);
  [[nodiscard]] bool DeletedOnly() const { return deletedOnly_; }
  void SetSearchText(const QString& text);
  [[nodiscard]] const QString& SearchTextFilter() const { return search_; }

  // The check boxes changed outside the model (a whole category ticked).
  void RefreshChecks();

  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
  Qt::ItemFlags flags(const QModelIndex& index) const override;
  bool setData(const QModelIndex& index, const QVariant& value, int role) override;
  void sort(int column, Qt::SortOrder order) override;

 signals:
  void rowCheckChanged(const void* key, bool checked);

 private:
  void Rebuild();
  void OrderShownRows();
  [[nodiscard]] QIcon IconFor(const ListRowRef& row) const;

  ListLayout layout_ = ListLayout::kMedia;
  std::vector<ListRowRef> rows_;
  std::vector<uint8_t> deleted_;     // per row of rows_
  std::vector<QString> searchable_;  // per row, lower case; made on the first search
  std::vector<int> shown_;
  const CStatisticsObj* statistics_ = nullptr;
  bool deletedOnly_ = false;
  QString search_;
  int sortColumn_ = -1;
  Qt::SortOrder sortOrder_ = Qt::AscendingOrder;
  mutable std::map<QString, QIcon> icons_;
};

}  // namespace retrivo::app
