// CPaginationUI ("Pagination"): previous / "page of pages" / next. No screen
// of the program uses it; it keeps its page within 1..count.
#pragma once

#include <QWidget>

class QLabel;
class QToolButton;

namespace retrivo::app {

class CPaginationUI : public QWidget {
  Q_OBJECT

 public:
  explicit CPaginationUI(QWidget* parent = nullptr);

  void SetPageCount(int count);
  void SetPage(int page);
  [[nodiscard]] int Page() const { return page_; }
  [[nodiscard]] int PageCount() const { return count_; }

 signals:
  void pageChanged(int page);

 private:
  void Show();
  int page_ = 1;
  int count_ = 1;
  QToolButton* previous_ = nullptr;
  QToolButton* next_ = nullptr;
  QLabel* label_ = nullptr;
};

}  // namespace retrivo::app
