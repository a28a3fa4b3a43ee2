/*
 * Keeps a QTreeWidget's tri-state check boxes consistent: a user change reaches OnItemChanged
 * through itemChanged, and Cascade writes the state to every descendant, then recomputes each
 * ancestor from its children. cascading_ marks changes the class makes itself, so the itemChanged
 * signals they raise are ignored. Each node also remembers its last state under kLastCheckRole, so
 * text edits, which raise itemChanged too, are not taken for clicks.
 */
#include "app/controls/file_tree.h"

namespace retrivo::app {
namespace {

constexpr int kLastCheckRole = Qt::UserRole + 100;  // the state last seen, to tell changes apart

bool HasCheckBox(const QTreeWidgetItem* node) {
  return (node->flags() & Qt::ItemIsUserCheckable) != 0;
}

// Must follow each setCheckState this class makes; a stale value would make OnItemChanged miss or
// misread the next change.
void Remember(QTreeWidgetItem* node, Qt::CheckState state) {
  node->setData(0, kLastCheckRole, static_cast<int>(state));
}

}  // namespace

CFileTreeUI::CFileTreeUI(QWidget* parent) : QTreeWidget(parent) {
  setHeaderHidden(true);
  setColumnCount(1);
  setHeaderLabel(QString());
  setSelectionMode(QAbstractItemView::SingleSelection);
  setExpandsOnDoubleClick(true);
  connect(this, &QTreeWidget::itemChanged, this, &CFileTreeUI::OnItemChanged);
  connect(this, &QTreeWidget::itemExpanded, this,
          [this](QTreeWidgetItem* node) { emit itemExpand(node, true); });
  connect(this, &QTreeWidget::itemCollapsed, this,
          [this](QTreeWidgetItem* node) { emit itemExpand(node, false); });
}

QTreeWidgetItem* CFileTreeUI::AddGroupNode(QTreeWidgetItem* parent, const QString& text) {
  auto* node = parent != nullptr ? new QTreeWidgetItem(parent) : new QTreeWidgetItem(this);
  const bool was = cascading_;
  // setText and setFlags raise itemChanged, so the guard is set first; the previous value is
  // restored rather than cleared, so a call nested inside a cascade keeps that cascade guarded.
  cascading_ = true;
  node->setText(0, text);
  // Only ItemIsEnabled: HasCheckBox is false, so cascades never give this node a state but still
  // pass through it to its children.
  node->setFlags(Qt::ItemIsEnabled);
  node->setExpanded(true);
  cascading_ = was;
  return node;
}

QTreeWidgetItem* CFileTreeUI::AddCheckNode(QTreeWidgetItem* parent, const QString& text) {
  auto* node = parent != nullptr ? new QTreeWidgetItem(parent) : new QTreeWidgetItem(this);
  const bool was = cascading_;
  cascading_ = true;
  node->setText(0, text);
  node->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable);
  node->setCheckState(0, Qt::Unchecked);
  Remember(node, Qt::Unchecked);
  cascading_ = was;
  return node;
}

void CFileTreeUI::SetCheck(QTreeWidgetItem* node, Qt::CheckState state) {
  if (node == nullptr) return;
  // Cascade runs under cascading_, so the signal is emitted once, for the node given, however many
  // nodes changed.
  Cascade(node, state);
  emit checkBoxSelectChanged(node);
}

void CFileTreeUI::SetCheckQuietly(QTreeWidgetItem* node, Qt::CheckState state) {
  if (node == nullptr) return;
  const bool was = cascading_;
  cascading_ = true;
  node->setCheckState(0, state);
  Remember(node, state);
  cascading_ = was;
}

void CFileTreeUI::OnItemChanged(QTreeWidgetItem* node, int column) {
  if (cascading_ || column != 0 || !HasCheckBox(node)) return;
  const Qt::CheckState state = node->checkState(0);
  if (node->data(0, kLastCheckRole).toInt() == static_cast<int>(state)) return;  // text change
  // A click on a half-ticked box ticks it.
  SetCheck(node, state == Qt::PartiallyChecked ? Qt::Checked : state);
}

void CFileTreeUI::Cascade(QTreeWidgetItem* node, Qt::CheckState state) {
  const bool was = cascading_;
  cascading_ = true;
  // A group node passed in keeps no state of its own but still drives its descendants and
  // ancestors.
  if (HasCheckBox(node)) {
    node->setCheckState(0, state);
    Remember(node, state);
  }
  SetDescendants(node, state);
  UpdateAncestors(node);
  cascading_ = was;
}

void CFileTreeUI::SetDescendants(QTreeWidgetItem* node, Qt::CheckState state) {
  // Children first, then grandchildren: breadth first.
  QList<QTreeWidgetItem*> level{node};
  while (!level.isEmpty()) {
    QList<QTreeWidgetItem*> next;
    for (QTreeWidgetItem* parent : level) {
      for (int i = 0; i < parent->childCount(); ++i) {
        QTreeWidgetItem* child = parent->child(i);
        if (HasCheckBox(child)) {
          child->setCheckState(0, state);
          Remember(child, state);
        }
        // Children without check boxes are queued too, so check boxes below a group node are still
        // reached.
        next.append(child);
      }
    }
    level = std::move(next);
  }
}

void CFileTreeUI::UpdateAncestors(QTreeWidgetItem* node) {
  // Walks up to the root, each level reading the states written just below it; a group ancestor is
  // skipped by its own parent's count, but the walk continues through it.
  for (QTreeWidgetItem* parent = node->parent(); parent != nullptr; parent = parent->parent()) {
    int ticked = 0;
    int touched = 0;  // ticked or half-ticked
    int counted = 0;
    for (int i = 0; i < parent->childCount(); ++i) {
      const QTreeWidgetItem* child = parent->child(i);
      if (!HasCheckBox(child)) continue;
      ++counted;
      if (child->checkState(0) == Qt::Checked) ++ticked;
      if (child->checkState(0) != Qt::Unchecked) ++touched;
    }
    // Example: children ticked, half-ticked and unticked give counted 3, ticked 1 and touched 2,
    // so the parent is half-ticked; with no check-box children, counted and touched are 0, giving
    // unticked.
    const Qt::CheckState state = counted > 0 && ticked == counted ? Qt::Checked
                                 : touched == 0                   ? Qt::Unchecked
                                                                  : Qt::PartiallyChecked;
    if (HasCheckBox(parent)) {
      parent->setCheckState(0, state);
      Remember(parent, state);
    }
  }
}

}  // namespace retrivo::app
