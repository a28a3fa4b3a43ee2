/*
 * Checks how the scan's progress bar is divided between the scan steps, with kDone as the last
 * share. SplitPoints hands out a number of points following per-step costs, and EstimateStepCosts
 * derives those costs from the amount of work a backup holds. The tests compare shares with worked
 * values and check that they add up to the points given, or to zero when the points are zero or
 * negative. They also check that kDone gets nothing and that costs too large to sum keep their
 * proportions.
 */
#include "engine/source/progress_plan.h"

#include <gtest/gtest.h>

#include <numeric>

namespace retrivo {
namespace {

// Index of a step in a StepCosts or StepShares array.
constexpr size_t At(ScanStep step) {
  return static_cast<size_t>(step);
}

int32_t Sum(const StepShares& shares) {
  return std::accumulate(shares.begin(), shares.end(), 0);
}

TEST(SplitPoints, SharesAddUpAndFollowTheCosts) {
  struct Case {
    const char* what;
    StepCosts costs;
    int32_t points;
    StepShares expected;
  };
  // The expected shares fit one point to each step before kDone and the rest by cost: in the third
  // case 50 − 10 = 40 points split 100:300:600 give 4, 12 and 24, hence 5, 13 and 25; in the
  // first, 98 over ten steps gives eight tens and two nines, the earlier steps taking the extra.
  const Case cases[] = {
      {"no cost at all: evenly, the earlier steps first", {}, 98,
       {10, 10, 10, 10, 10, 10, 10, 10, 9, 9, 0}},
      {"one step of cost: every other gets its one point", {0, 0, 0, 0, 0, 0, 0, 0, 7, 0, 0}, 98,
       {1, 1, 1, 1, 1, 1, 1, 1, 89, 1, 0}},
      {"in proportion, remainders to the largest", {0, 100, 300, 0, 0, 0, 0, 0, 600, 0, 0}, 50,
       {1, 5, 13, 1, 1, 1, 1, 1, 25, 1, 0}},
      {"fewer points than steps", {5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5}, 4,
       {1, 1, 1, 1, 0, 0, 0, 0, 0, 0, 0}},
      {"no points", {5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5}, 0, {}},
      {"points below zero", {5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5}, -3, {}},
      {"\"Done\" never gets a point", {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1000}, 20,
       {2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const StepShares shares = SplitPoints(c.costs, c.points);
    EXPECT_EQ(shares, c.expected);
    // A negative point count must give an all-zero split, not a negative sum.
    EXPECT_EQ(Sum(shares), std::max(c.points, 0));
  }
}

TEST(SplitPoints, HugeCostsDoNotOverflow) {
  StepCosts costs;
  // Summing these costs would overflow 64 bits, yet the shares still have to add up and follow the
  // costs.
  costs.fill(UINT64_MAX);
  costs[At(ScanStep::kPrepare)] = 1;
  const StepShares shares = SplitPoints(costs, 99);
  EXPECT_EQ(Sum(shares), 99);
  EXPECT_EQ(shares[At(ScanStep::kPrepare)], 1);
  EXPECT_EQ(shares[At(ScanStep::kDone)], 0);
  // 98 points over the nine costly steps average about 10.9, so each should get at least 10 when
  // the huge costs are treated as equal.
  for (size_t i = At(ScanStep::kCameraMedia); i < At(ScanStep::kDone); ++i) {
    EXPECT_GE(shares[i], 10) << i;
  }
}

// A large backup: 200,000 manifest entries, 50,000 photos, a 500 MB message
// database and a 1 GB chat store with its log. The chat store, which takes
// about three quarters of such a scan, gets about three quarters of the bar.
TEST(EstimateStepCosts, TheLargestReadsGetTheMostPoints) {
  ScanWork work;
  work.manifestEntries = 200'000;
  work.probedEntries[At(ScanStep::kCameraMedia)] = 50'000;
  work.probedEntries[At(ScanStep::kAppFiles)] = 150'000;
  work.databaseBytes[At(ScanStep::kMessages)] = 500'000'000;
  work.databaseBytes[At(ScanStep::kContacts)] = 2'000'000;
  work.databaseBytes[At(ScanStep::kWhatsAppChats)] = 1'000'000'000;
  work.copiedBytes[At(ScanStep::kWhatsAppChats)] = 1'000'000'000;
  const StepCosts costs = EstimateStepCosts(work);
  EXPECT_EQ(costs[At(ScanStep::kPrepare)], 0u);
  EXPECT_EQ(costs[At(ScanStep::kDone)], 0u);
  // Message attachments only walk the 200,000 manifest entries; camera media walks them and also
  // probes its 50,000.
  EXPECT_EQ(costs[At(ScanStep::kMessageAttachments)], 200'000 * kWalkedEntryCost);
  EXPECT_EQ(costs[At(ScanStep::kCameraMedia)],
            200'000 * kWalkedEntryCost + 50'000 * kProbedEntryCost);
  // The chat store pays both for reading its bytes and for copying them.
  EXPECT_EQ(costs[At(ScanStep::kWhatsAppChats)],
            1'000'000'000 * (kChatStoreByteCost + kCopiedByteCost));

  const StepShares shares = SplitPoints(costs, 98);
  EXPECT_EQ(Sum(shares), 98);
  // With roughly three quarters of the cost, the chat step should get well over half of the 98
  // points.
  EXPECT_GE(shares[At(ScanStep::kWhatsAppChats)], 60);
  EXPECT_GT(shares[At(ScanStep::kMessages)], shares[At(ScanStep::kAppFiles)]);
  EXPECT_GT(shares[At(ScanStep::kAppFiles)], shares[At(ScanStep::kCameraMedia)]);
  // Even a step costing nothing, such as Prepare, keeps one point.
  for (size_t i = 0; i < At(ScanStep::kDone); ++i) EXPECT_GE(shares[i], 1) << i;
}

}  // namespace
}  // namespace retrivo
