// While a scan runs, the page shows a fresh copy of the rows found so far
// each time a category arrives (the scan thread keeps appending to its own).
// The selection is rebuilt for each copy; what the person had unticked is
// carried over by position — the rows of a category that has arrived never
// change afterwards, so (category, app, index) names the same row in every
// later copy.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace retrivo {
class CStatisticsObj;
class ScanRows;
}  // namespace retrivo

namespace retrivo::app {

struct RowPosition {
  int32_t category = 0;
  std::string app;  // App Photos / App Videos: the app's name
  size_t index = 0;  // in the category's (or the app's) rows
};

// Rows of `rows` whose entries in `statistics` are unticked.
[[nodiscard]] std::vector<RowPosition> UntickedRows(const ScanRows& rows,
                                                    const CStatisticsObj& statistics);

// Unticks the rows at `positions` in `statistics` (built from `rows`);
// positions beyond the rows are skipped.
void UntickAgain(const ScanRows& rows, CStatisticsObj& statistics,
                 const std::vector<RowPosition>& positions);

}  // namespace retrivo::app
