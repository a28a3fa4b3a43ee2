// CButtonExUI ("ButtonEx"): a button that reports the mouse entering
// (onHot) and leaving (offHot) while it is enabled. No screen uses it yet.
#pragma once

#include <QPushButton>

namespace retrivo::app {

class CButtonExUI : public QPushButton {
  Q_OBJECT

 public:
  explicit CButtonExUI(QWidget* parent = nullptr) : QPushButton(parent) {}

 signals:
  void onHot();
  void offHot();

 protected:
  void enterEvent(QEnterEvent* event) override;
  void leaveEvent(QEvent* event) override;
};

}  // namespace retrivo::app
