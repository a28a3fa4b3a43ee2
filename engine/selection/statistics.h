// Selection statistics: what the user has ticked, counted.
//
//   root CounterNode
//    ├── category node (one per built category, in build order)
//    │    └── app node (App Photos / App Videos only, one per app)
//    ...
//
// Every row that a list can show has a SelectionEntry, and so has every
// container (a category's container, an app's file vector); entries live in
// one ordered map keyed by the address of the thing they describe. A row's
// entry counts in its category's node, or in its app's node.
//
// Invariants:
//   - no counter of a node exceeds that node's total;
//   - a node's `selected` counts its ticked rows, hidden or not;
//     `hiddenSelected` counts those of them the deleted-only filter hides;
//   - the selected weight is the sum of the weights of the ticked rows that
//     are not hidden; the total weight that of all rows;
//   - a row's weight is at least kMinimumRowWeight (raised when it is made).
//
// Every entry starts ticked, so a freshly built category adds its weight to
// both the total and the selected weight.
//
// All operations lock one mutex: a scan thread may build categories while
// another thread reads and ticks. Entries hold addresses of rows in the
// caller's containers, which must stay put while the statistics exist.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <vector>

namespace retrivo {

inline constexpr uint64_t kMinimumRowWeight = 1024;

struct CounterValues {
  uint32_t total = 0;           // items
  uint32_t selected = 0;        // ticked items (hidden ones included)
  uint32_t hidden = 0;          // items the deleted-only filter hides
  uint32_t hiddenSelected = 0;  // ticked items the filter hides
  bool operator==(const CounterValues&) const = default;
};

struct CounterNode {
  CounterValues counters;
  CounterNode* parent = nullptr;                       // none for the root
  std::vector<std::unique_ptr<CounterNode>> children;  // categories, then apps
};

struct SelectionEntry {
  uint32_t container = 0;                 // non-zero for a category or an app folder
  uint32_t selected = 1;                  // every entry starts ticked
  int32_t deleted = 0;                    // the row's `deleted` (0 for files and containers)
  uint32_t hidden = 0;                    // hidden by the deleted-only filter
  int32_t category = 0;                   // 1..11 for rows, 0 for containers
  uint64_t weight = 0;                    // row weight (>= kMinimumRowWeight); 0 for containers
  std::vector<SelectionEntry*> children;  // rows or app folders of a container
  CounterNode* node = nullptr;            // the node this entry counts in
};

// What a category is built from: one per row, in container order.
struct RowInfo {
  const void* key = nullptr;  // address of the row's record
  int32_t deleted = 0;
  uint64_t weight = 0;  // raised to kMinimumRowWeight when lower
};

// An app folder of App Photos or App Videos.
struct AppRows {
  const void* key = nullptr;  // address of the app's file vector
  std::vector<RowInfo> rows;
};

enum class ContainerState { kNone, kSome, kAll };

// A row that a recover run or print takes: ticked, not hidden.
struct SelectedRow {
  const void* key = nullptr;
  int32_t category = 0;
  int32_t deleted = 0;
};

class CStatisticsObj {
 public:
  CStatisticsObj();

  CStatisticsObj(const CStatisticsObj&) = delete;
  CStatisticsObj& operator=(const CStatisticsObj&) = delete;

  // Drops all entries and nodes, both weights to 0, a new root.
  void Reset();

  // A category with its rows; every row ticked. A container that already has
  // an entry, or a row key seen before, is refused (false).
  bool BuildCategory(int32_t category, const void* container, std::span<const RowInfo> rows);

  // App Photos or App Videos: the map's entry, one app entry and node per app.
  bool BuildAppCategory(int32_t category, const void* container, std::span<const AppRows> apps);

  // A copy of the entry of `key` (children left out), or none.
  [[nodiscard]] std::optional<SelectionEntry> Find(const void* key) const;

  // Ticks or unticks a row, or a whole container. False when `key` is unknown.
  bool Select(const void* key);
  bool Deselect(const void* key);

  // The deleted-only filter on one row. False when `key` is unknown or a
  // container.
  bool Hide(const void* key);
  bool Show(const void* key);

  // The deleted-only filter over a whole category directly below the root:
  // hides (on) or shows (off) every row of it whose `deleted` is 0, then
  // recomputes the root. False for an unknown key or an app folder.
  bool SetDeletedOnly(const void* categoryContainer, bool on);

  // Each root counter becomes the sum over the root's children.
  void RecomputeRoot();

  [[nodiscard]] CounterValues RootCounters() const;
  [[nodiscard]] uint64_t TotalWeight() const;
  [[nodiscard]] uint64_t SelectedWeight() const;
  // Counters of the node that `key`'s entry counts in (a container's own).
  [[nodiscard]] std::optional<CounterValues> NodeCounters(const void* key) const;
  [[nodiscard]] std::optional<ContainerState> StateOf(const void* key) const;

  // Ticked rows that are not hidden, in key order.
  [[nodiscard]] std::vector<SelectedRow> SelectedRows() const;

  // Calls `visit` for every entry in key order, under the lock.
  void ForEachEntry(const std::function<void(const void* key, const SelectionEntry&)>& visit) const;

 private:
  CounterNode* NewNode(CounterNode* parent, uint32_t rows);
  SelectionEntry* NewRowEntry(int32_t category, const RowInfo& row, CounterNode* node);
  bool KeysAreNew(const void* container, std::span<const RowInfo> rows) const;
  void SelectContainer(SelectionEntry& container);
  void DeselectContainer(SelectionEntry& container);
  void SelectRow(SelectionEntry& row);
  void DeselectRow(SelectionEntry& row);
  void HideRow(SelectionEntry& row);
  void ShowRow(SelectionEntry& row);
  void TickLeaves(SelectionEntry& container, bool select);

  mutable std::mutex mutex_;
  std::map<const void*, SelectionEntry> entries_;
  std::unique_ptr<CounterNode> root_;
  uint64_t totalWeight_ = 0;
  uint64_t selectedWeight_ = 0;
};

}  // namespace retrivo
