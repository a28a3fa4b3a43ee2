/*
 * Holds the detail list's rows in two stores, failures in a deque kept newest first and successes
 * in a vector kept in report order. It presents them as one flat two-column table with every
 * failure above every success. Add wraps each batch in the model's begin/end insert calls, so an
 * attached view grows without a reset. data maps a row number onto the right store and colours
 * only failures.
 */
#include "app/recover/detail_list_model.h"

namespace retrivo::app {

RecoverDetailModel::Row RecoverDetailModel::RowOf(const RecoverDetailRow& row) {
  return {QString::fromStdString(row.file.string()), QString::fromStdString(row.statusText)};
}

void RecoverDetailModel::Add(const RecoverJob::NewDetailRows& rows) {
  if (!rows.failures.empty()) {
    beginInsertRows({}, 0, static_cast<int>(rows.failures.size()) - 1);
    // Walking the batch back to front and pushing each row to the front keeps the batch's own
    // order on top: a batch [a, b] ends as a, b above the older failures.
    for (auto row = rows.failures.rbegin(); row != rows.failures.rend(); ++row) {
      failures_.push_front(RowOf(*row));
    }
    endInsertRows();
  }
  if (!rows.successes.empty()) {
    // This is read after the failures are in, so successes land below every row. With 3 failures
    // and 5 successes, 2 new successes become rows 8 and 9.
    const int first = rowCount();
    beginInsertRows({}, first, first + static_cast<int>(rows.successes.size()) - 1);
    for (const RecoverDetailRow& row : rows.successes) successes_.push_back(RowOf(row));
    endInsertRows();
  }
}

void RecoverDetailModel::SetHeaders(const QString& file, const QString& status) {
  if (!file.isEmpty()) fileHeader_ = file;
  if (!status.isEmpty()) statusHeader_ = status;
  // Both sections are announced even when only one title changed, so views re-read the two.
  emit headerDataChanged(Qt::Horizontal, kColumnFile, kColumnStatus);
}

int RecoverDetailModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(failures_.size() + successes_.size());
}

int RecoverDetailModel::columnCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : 2;
}

QVariant RecoverDetailModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() >= rowCount()) return {};
  const auto at = static_cast<size_t>(index.row());
  const bool failed = at < failures_.size();
  // Rows past the failures index the success vector by offset. With 3 failures, row 5 is
  // successes_[2].
  const Row& row = failed ? failures_[at] : successes_[at - failures_.size()];
  switch (role) {
    case Qt::DisplayRole:
    case Qt::ToolTipRole:
      return index.column() == kColumnFile ? row.file : row.status;
    case Qt::ForegroundRole:
      // Success rows return no colour and keep the view's default.
      return failed ? QVariant(kFailedRowColour) : QVariant();
    default:
      return {};
  }
}

QVariant RecoverDetailModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation != Qt::Horizontal || role != Qt::DisplayRole) return {};
  return section == kColumnFile ? fileHeader_ : statusHeader_;
}

}  // namespace retrivo::app
