// CDiskListUI ("DiskList") and CListExUI: lists that layouts may name; no
// screen of the program uses them, so they are plain lists.
#pragma once

#include <QListWidget>

namespace retrivo::app {

class CListExUI : public QListWidget {
  Q_OBJECT

 public:
  explicit CListExUI(QWidget* parent = nullptr) : QListWidget(parent) {}
};

class CDiskListUI : public CListExUI {
  Q_OBJECT

 public:
  explicit CDiskListUI(QWidget* parent = nullptr) : CListExUI(parent) {}
};

}  // namespace retrivo::app
