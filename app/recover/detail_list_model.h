// The recover window's "DetailList": one row per written file, columns
// "File" and "Status". Failures stand on top, the newest first, in red with
// the system's text for their error; successes ("Success") follow in the
// order they were reported. The list only grows while a run goes on, so a
// run of 100,000 files adds rows without ever resetting the view.
#pragma once

#include <QAbstractTableModel>
#include <QColor>
#include <QString>
#include <deque>
#include <vector>

#include "export/recover_job.h"

namespace retrivo::app {

// Text colour of a failed row.
inline const QColor kFailedRowColour{0xd0, 0x1c, 0x1c};

class RecoverDetailModel : public QAbstractTableModel {
  Q_OBJECT

 public:
  enum Column { kColumnFile = 0, kColumnStatus = 1 };

  using QAbstractTableModel::QAbstractTableModel;

  // New failures (newest first) go on top, new successes at the end.
  void Add(const RecoverJob::NewDetailRows& rows);
  // The column titles, from the window's language section.
  void SetHeaders(const QString& file, const QString& status);
  [[nodiscard]] size_t Failures() const { return failures_.size(); }
  [[nodiscard]] size_t Successes() const { return successes_.size(); }

  [[nodiscard]] int rowCount(const QModelIndex& parent = {}) const override;
  [[nodiscard]] int columnCount(const QModelIndex& parent = {}) const override;
  [[nodiscard]] QVariant data(const QModelIndex& index, int role) const override;
  [[nodiscard]] QVariant headerData(int section, Qt::Orientation orientation,
                                    int role) const override;

 private:
  struct Row {
    QString file;
    QString status;
  };
  static Row RowOf(const RecoverDetailRow& row);

  QString fileHeader_ = QStringLiteral("File");
  QString statusHeader_ = QStringLiteral("Status");
  std::deque<Row> failures_;  // newest first
  std::vector<Row> successes_;
};

}  // namespace retrivo::app
