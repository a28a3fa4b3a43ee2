/*
 * Keeps page_ within 1..count_ and mirrors it in a label and two arrow buttons. Every change goes
 * through SetPage, which clamps, refreshes through Show and emits pageChanged only when the page
 * moved.
 */
#include "app/controls/pagination.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QToolButton>
#include <algorithm>

namespace retrivo::app {

CPaginationUI::CPaginationUI(QWidget* parent) : QWidget(parent) {
  auto* layout = new QHBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  previous_ = new QToolButton(this);
  previous_->setArrowType(Qt::LeftArrow);
  previous_->setAccessibleName("Previous page");
  next_ = new QToolButton(this);
  next_->setArrowType(Qt::RightArrow);
  next_->setAccessibleName("Next page");
  label_ = new QLabel(this);
  layout->addWidget(previous_);
  layout->addWidget(label_);
  layout->addWidget(next_);
  connect(previous_, &QToolButton::clicked, this, [this] { SetPage(page_ - 1); });
  connect(next_, &QToolButton::clicked, this, [this] { SetPage(page_ + 1); });
  Show();
}

void CPaginationUI::SetPageCount(int count) {
  // A count below 1 becomes 1, and SetPage then clamps the current page: page 5 with a new count
  // of 3 becomes 3 and emits pageChanged(3).
  count_ = std::max(count, 1);
  SetPage(page_);
  Show();
}

void CPaginationUI::SetPage(int page) {
  page = std::clamp(page, 1, count_);
  if (page == page_) return Show();
  page_ = page;
  Show();
  emit pageChanged(page_);
}

void CPaginationUI::Show() {
  label_->setText(QString("%1 / %2").arg(page_).arg(count_));
  previous_->setEnabled(page_ > 1);
  next_->setEnabled(page_ < count_);
}

}  // namespace retrivo::app
