// CFileTreeUI ("FileTree"): the category tree of the scan page, with
// tri-state check boxes that cascade.
//
// When a node's check box changes (a click, Space, or SetCheck):
//   1. every descendant takes the same state, children before grandchildren;
//   2. each ancestor becomes ticked when all its children are ticked,
//      unticked when none is ticked or half-ticked, half-ticked otherwise;
//   3. checkBoxSelectChanged(node) is emitted.
// Expanding or collapsing a node emits itemExpand; a double click toggles it.
#pragma once

#include <QTreeWidget>

namespace retrivo::app {

class CFileTreeUI : public QTreeWidget {
  Q_OBJECT

 public:
  explicit CFileTreeUI(QWidget* parent = nullptr);

  // A group node (no check box, not selectable) or a category node (check
  // box, selectable), below `parent` or at the top when it is null.
  QTreeWidgetItem* AddGroupNode(QTreeWidgetItem* parent, const QString& text);
  QTreeWidgetItem* AddCheckNode(QTreeWidgetItem* parent, const QString& text);

  // Sets a node's check box as a click would, cascading as above.
  void SetCheck(QTreeWidgetItem* node, Qt::CheckState state);
  // Sets one node's look only (the scan page's half-ticked category): no
  // cascade, no signal.
  void SetCheckQuietly(QTreeWidgetItem* node, Qt::CheckState state);

 signals:
  void checkBoxSelectChanged(QTreeWidgetItem* node);
  void itemExpand(QTreeWidgetItem* node, bool expanded);

 private:
  void OnItemChanged(QTreeWidgetItem* node, int column);
  void Cascade(QTreeWidgetItem* node, Qt::CheckState state);
  static void SetDescendants(QTreeWidgetItem* node, Qt::CheckState state);
  static void UpdateAncestors(QTreeWidgetItem* node);

  bool cascading_ = false;  // our own changes are not user changes
};

}  // namespace retrivo::app
