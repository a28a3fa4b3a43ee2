/*
 * Keeps a tree of counters and a map of selection entries keyed by row and container addresses,
 * tracking which rows are ticked or hidden, along with the total and ticked weight. BuildCategory
 * and BuildAppCategory add one subtree per category under the root, with every row ticked. Select,
 * Deselect, Hide and Show then adjust the row flags, the node counters up the parent chain, and
 * the weight sums. Hidden rows stay counted as ticked in the nodes but are left out of the
 * selected weight and SelectedRows. Each public method except the constructor locks mutex_.
 */
#include "engine/selection/statistics.h"

#include <algorithm>
#include <unordered_set>

namespace retrivo {
namespace {

void AddCapped(uint32_t& counter, uint32_t amount, uint32_t cap) {
  // Summing in 64 bits keeps the addition from wrapping before the cap applies. Example:
  // 4294967290 plus 10 with cap UINT32_MAX gives 4294967295.
  const uint64_t sum = static_cast<uint64_t>(counter) + amount;
  counter = static_cast<uint32_t>(std::min<uint64_t>(sum, cap));
}

void SubtractFloored(uint32_t& counter, uint32_t amount) {
  counter = counter > amount ? counter - amount : 0;
}

void SubtractFloored(uint64_t& counter, uint64_t amount) {
  counter = counter > amount ? counter - amount : 0;
}

// `selected` of a node and of every node below it.
void SetSubtreeSelected(CounterNode& node, bool all) {
  // Only the counters change here; the entries' own selected flags are set by TickLeaves.
  node.counters.selected = all ? node.counters.total : 0;
  for (auto& child : node.children) SetSubtreeSelected(*child, all);
}

void AddToAncestors(CounterNode& node, uint32_t amount) {
  for (CounterNode* up = node.parent; up != nullptr; up = up->parent) {
    AddCapped(up->counters.selected, amount, up->counters.total);
  }
}

void SubtractFromAncestors(CounterNode& node, uint32_t amount) {
  for (CounterNode* up = node.parent; up != nullptr; up = up->parent) {
    SubtractFloored(up->counters.selected, amount);
  }
}

uint32_t ClampedCount(size_t count) {
  return static_cast<uint32_t>(std::min<size_t>(count, UINT32_MAX));
}

}  // namespace

CStatisticsObj::CStatisticsObj() : root_(std::make_unique<CounterNode>()) {}

void CStatisticsObj::Reset() {
  std::lock_guard lock(mutex_);
  entries_.clear();
  root_ = std::make_unique<CounterNode>();
  totalWeight_ = 0;
  selectedWeight_ = 0;
}

CounterNode* CStatisticsObj::NewNode(CounterNode* parent, uint32_t rows) {
  auto node = std::make_unique<CounterNode>();
  node->counters.total = rows;
  // A new node starts with every row ticked.
  node->counters.selected = rows;
  node->parent = parent;
  parent->children.push_back(std::move(node));
  return parent->children.back().get();
}

SelectionEntry* CStatisticsObj::NewRowEntry(int32_t category, const RowInfo& row,
                                            CounterNode* node) {
  // The returned address goes into a container's children, so this relies on entries_ keeping
  // element addresses fixed as more keys are added.
  SelectionEntry& entry = entries_[row.key];
  entry.deleted = row.deleted;
  entry.category = category;
  // Weights below kMinimumRowWeight are raised to it before they enter either weight sum.
  entry.weight = std::max(row.weight, kMinimumRowWeight);
  entry.node = node;
  totalWeight_ += entry.weight;
  selectedWeight_ += entry.weight;
  return &entry;
}

bool CStatisticsObj::KeysAreNew(const void* container, std::span<const RowInfo> rows) const {
  // Rejects a null or already known container, a null row key, a row key already in entries_, and
  // any key repeated in the list, including one equal to the container; seen starts with the
  // container for that last case.
  if (container == nullptr || entries_.count(container) != 0) return false;
  std::unordered_set<const void*> seen{container};
  for (const RowInfo& row : rows) {
    if (row.key == nullptr || entries_.count(row.key) != 0 || !seen.insert(row.key).second) {
      return false;
    }
  }
  return true;
}

bool CStatisticsObj::BuildCategory(int32_t category, const void* container,
                                   std::span<const RowInfo> rows) {
  std::lock_guard lock(mutex_);
  if (!KeysAreNew(container, rows)) return false;
  // The row count is clamped to UINT32_MAX to fit the node counters.
  CounterNode* node = NewNode(root_.get(), ClampedCount(rows.size()));
  SelectionEntry& entry = entries_[container];
  entry.container = 1;
  entry.node = node;
  for (const RowInfo& row : rows) entry.children.push_back(NewRowEntry(category, row, node));
  AddCapped(root_->counters.total, node->counters.total, UINT32_MAX);
  // The root's selected count is capped at its new total, so it never exceeds that total.
  AddCapped(root_->counters.selected, node->counters.selected, root_->counters.total);
  return true;
}

bool CStatisticsObj::BuildAppCategory(int32_t category, const void* container,
                                      std::span<const AppRows> apps) {
  std::lock_guard lock(mutex_);
  std::vector<RowInfo> allKeys;
  for (const AppRows& app : apps) {
    // App keys join the row keys with zero deleted and zero weight, only so that one check covers
    // them too.
    allKeys.push_back({app.key, 0, 0});
    allKeys.insert(allKeys.end(), app.rows.begin(), app.rows.end());
  }
  if (!KeysAreNew(container, allKeys)) return false;

  CounterNode* categoryNode = NewNode(root_.get(), 0);
  SelectionEntry& categoryEntry = entries_[container];
  categoryEntry.container = 1;
  categoryEntry.node = categoryNode;
  for (const AppRows& app : apps) {
    CounterNode* appNode = NewNode(categoryNode, ClampedCount(app.rows.size()));
    SelectionEntry& appEntry = entries_[app.key];
    appEntry.container = 1;
    appEntry.node = appNode;
    for (const RowInfo& row : app.rows) {
      appEntry.children.push_back(NewRowEntry(category, row, appNode));
    }
    categoryEntry.children.push_back(&appEntry);
    AddCapped(categoryNode->counters.total, appNode->counters.total, UINT32_MAX);
  }
  // The category node started at 0 of 0. Once all app totals are added, every row below is ticked,
  // so selected equals total.
  categoryNode->counters.selected = categoryNode->counters.total;
  AddCapped(root_->counters.total, categoryNode->counters.total, UINT32_MAX);
  AddCapped(root_->counters.selected, categoryNode->counters.selected, root_->counters.total);
  return true;
}

std::optional<SelectionEntry> CStatisticsObj::Find(const void* key) const {
  std::lock_guard lock(mutex_);
  const auto found = entries_.find(key);
  if (found == entries_.end()) return std::nullopt;
  // The copy drops its children, so callers never receive pointers into entries_.
  SelectionEntry copy = found->second;
  copy.children.clear();
  return copy;
}

void CStatisticsObj::TickLeaves(SelectionEntry& container, bool select) {
  for (SelectionEntry* child : container.children) {
    // Nested containers (app folders) are walked first, then marked with the same flag.
    if (child->container != 0) {
      TickLeaves(*child, select);
      child->selected = select ? 1 : 0;
      continue;
    }
    // Rows already in the wanted state are skipped, so their weight and hiddenSelected are not
    // changed twice. Node selected counts are not touched here, because the caller has already set
    // them for the whole subtree.
    if ((child->selected != 0) == select) continue;
    CounterValues& counters = child->node->counters;
    if (select) {
      if (child->hidden != 0) {
        AddCapped(counters.hiddenSelected, 1, counters.total);
      } else {
        selectedWeight_ += child->weight;
      }
    } else {
      if (child->hidden != 0) {
        SubtractFloored(counters.hiddenSelected, 1);
      } else {
        SubtractFloored(selectedWeight_, child->weight);
      }
    }
    child->selected = select ? 1 : 0;
  }
}

void CStatisticsObj::SelectContainer(SelectionEntry& container) {
  CounterNode& node = *container.node;
  // Example: a node with total 10 and selected 4 gains 6, which is added to each ancestor, capped
  // at that ancestor's total.
  const uint32_t gained = node.counters.total - node.counters.selected;
  SetSubtreeSelected(node, true);
  AddToAncestors(node, gained);
  TickLeaves(container, true);
  container.selected = 1;
}

void CStatisticsObj::DeselectContainer(SelectionEntry& container) {
  CounterNode& node = *container.node;
  const uint32_t lost = node.counters.selected;
  SetSubtreeSelected(node, false);
  SubtractFromAncestors(node, lost);
  TickLeaves(container, false);
  container.selected = 0;
}

void CStatisticsObj::SelectRow(SelectionEntry& row) {
  // Ticking an already ticked row does nothing, so counters never count it twice.
  if (row.selected != 0) return;
  CounterNode& node = *row.node;
  AddCapped(node.counters.selected, 1, node.counters.total);
  AddToAncestors(node, 1);
  // A hidden row counts as ticked in its node, but its weight stays out of selectedWeight_ until
  // ShowRow.
  if (row.hidden != 0) {
    AddCapped(node.counters.hiddenSelected, 1, node.counters.total);
  } else {
    selectedWeight_ += row.weight;
  }
  row.selected = 1;
}

void CStatisticsObj::DeselectRow(SelectionEntry& row) {
  if (row.selected == 0) return;
  CounterNode& node = *row.node;
  SubtractFloored(node.counters.selected, 1);
  SubtractFromAncestors(node, 1);
  if (row.hidden != 0) {
    SubtractFloored(node.counters.hiddenSelected, 1);
  } else {
    SubtractFloored(selectedWeight_, row.weight);
  }
  row.selected = 0;
}

bool CStatisticsObj::Select(const void* key) {
  std::lock_guard lock(mutex_);
  const auto found = entries_.find(key);
  if (found == entries_.end()) return false;
  if (found->second.container != 0) {
    SelectContainer(found->second);
  } else {
    SelectRow(found->second);
  }
  return true;
}

bool CStatisticsObj::Deselect(const void* key) {
  std::lock_guard lock(mutex_);
  const auto found = entries_.find(key);
  if (found == entries_.end()) return false;
  if (found->second.container != 0) {
    DeselectContainer(found->second);
  } else {
    DeselectRow(found->second);
  }
  return true;
}

void CStatisticsObj::HideRow(SelectionEntry& row) {
  if (row.hidden != 0) return;
  CounterValues& counters = row.node->counters;
  row.hidden = 1;
  AddCapped(counters.hidden, 1, counters.total);
  // Hiding a ticked row moves it into hiddenSelected and takes its weight out of selectedWeight_;
  // its node's selected count is left as it is.
  if (row.selected != 0) {
    AddCapped(counters.hiddenSelected, 1, counters.total);
    SubtractFloored(selectedWeight_, row.weight);
  }
}

void CStatisticsObj::ShowRow(SelectionEntry& row) {
  if (row.hidden == 0) return;
  CounterValues& counters = row.node->counters;
  row.hidden = 0;
  SubtractFloored(counters.hidden, 1);
  if (row.selected != 0) {
    SubtractFloored(counters.hiddenSelected, 1);
    selectedWeight_ += row.weight;
  }
}

bool CStatisticsObj::Hide(const void* key) {
  std::lock_guard lock(mutex_);
  const auto found = entries_.find(key);
  // Only rows can be hidden or shown; a container key returns false.
  if (found == entries_.end() || found->second.container != 0) return false;
  HideRow(found->second);
  return true;
}

bool CStatisticsObj::Show(const void* key) {
  std::lock_guard lock(mutex_);
  const auto found = entries_.find(key);
  if (found == entries_.end() || found->second.container != 0) return false;
  ShowRow(found->second);
  return true;
}

bool CStatisticsObj::SetDeletedOnly(const void* categoryContainer, bool on) {
  {
    std::lock_guard lock(mutex_);
    const auto found = entries_.find(categoryContainer);
    // Only a category entry, whose node hangs directly from the root, is accepted.
    if (found == entries_.end() || found->second.container == 0 ||
        found->second.node->parent != root_.get()) {
      return false;
    }
    for (SelectionEntry* child : found->second.children) {
      // Only direct row children are touched, so rows under app folders are left as they are, and
      // deleted rows are skipped.
      if (child->container != 0 || child->deleted != 0) continue;
      if (on) {
        HideRow(*child);
      } else {
        ShowRow(*child);
      }
    }
  }
  // The block above releases the lock before RecomputeRoot, which takes mutex_ again itself.
  RecomputeRoot();
  return true;
}

void CStatisticsObj::RecomputeRoot() {
  std::lock_guard lock(mutex_);
  CounterValues sum;
  // The root is rebuilt as the capped sum of its category nodes. This also brings in the hidden
  // counts, which HideRow and ShowRow change only on the row's own node.
  for (const auto& child : root_->children) {
    AddCapped(sum.total, child->counters.total, UINT32_MAX);
    AddCapped(sum.selected, child->counters.selected, UINT32_MAX);
    AddCapped(sum.hidden, child->counters.hidden, UINT32_MAX);
    AddCapped(sum.hiddenSelected, child->counters.hiddenSelected, UINT32_MAX);
  }
  root_->counters = sum;
}

CounterValues CStatisticsObj::RootCounters() const {
  std::lock_guard lock(mutex_);
  return root_->counters;
}

uint64_t CStatisticsObj::TotalWeight() const {
  std::lock_guard lock(mutex_);
  return totalWeight_;
}

uint64_t CStatisticsObj::SelectedWeight() const {
  std::lock_guard lock(mutex_);
  return selectedWeight_;
}

std::optional<CounterValues> CStatisticsObj::NodeCounters(const void* key) const {
  std::lock_guard lock(mutex_);
  const auto found = entries_.find(key);
  if (found == entries_.end()) return std::nullopt;
  return found->second.node->counters;
}

std::optional<ContainerState> CStatisticsObj::StateOf(const void* key) const {
  std::lock_guard lock(mutex_);
  const auto found = entries_.find(key);
  if (found == entries_.end() || found->second.container == 0) return std::nullopt;
  const CounterValues& counters = found->second.node->counters;
  // Zero selected is tested first, so a container with no rows reports kNone rather than kAll.
  if (counters.selected == 0) return ContainerState::kNone;
  if (counters.selected == counters.total) return ContainerState::kAll;
  return ContainerState::kSome;
}

std::vector<SelectedRow> CStatisticsObj::SelectedRows() const {
  std::lock_guard lock(mutex_);
  std::vector<SelectedRow> rows;
  for (const auto& [key, entry] : entries_) {
    // Hidden rows are left out even when ticked.
    if (entry.container == 0 && entry.selected != 0 && entry.hidden == 0) {
      rows.push_back({key, entry.category, entry.deleted});
    }
  }
  return rows;
}

void CStatisticsObj::ForEachEntry(
    const std::function<void(const void* key, const SelectionEntry&)>& visit) const {
  std::lock_guard lock(mutex_);
  for (const auto& [key, entry] : entries_) visit(key, entry);
}

}  // namespace retrivo
