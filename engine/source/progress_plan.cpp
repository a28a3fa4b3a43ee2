#include "engine/source/progress_plan.h"

#include <algorithm>
#include <numeric>

namespace retrivo {
namespace {

constexpr size_t Index(ScanStep step) {
  return static_cast<size_t>(step);
}

constexpr ScanStep kManifestPasses[] = {ScanStep::kCameraMedia, ScanStep::kMessageAttachments,
                                        ScanStep::kAppFiles};
constexpr ScanStep kDatabaseSteps[] = {ScanStep::kMessages, ScanStep::kContacts,
                                       ScanStep::kCalls, ScanStep::kNotes};

// Steps that take part in the split: all but "Done".
constexpr size_t kPlannedSteps = Index(ScanStep::kDone);

// a x b, or the largest value when that overflows (no backup comes near).
uint64_t Times(uint64_t a, uint64_t b) {
  if (a != 0 && b > UINT64_MAX / a) return UINT64_MAX;
  return a * b;
}

uint64_t Plus(uint64_t a, uint64_t b) {
  return b > UINT64_MAX - a ? UINT64_MAX : a + b;
}

}  // namespace

StepCosts EstimateStepCosts(const ScanWork& work) {
  StepCosts costs{};
  const uint64_t walk = Times(work.manifestEntries, kWalkedEntryCost);
  for (const ScanStep step : kManifestPasses) {
    costs[Index(step)] = Plus(walk, Times(work.probedEntries[Index(step)], kProbedEntryCost));
  }
  for (const ScanStep step : kDatabaseSteps) {
    costs[Index(step)] = Times(work.databaseBytes[Index(step)], kDatabaseByteCost);
  }
  costs[Index(ScanStep::kWhatsAppChats)] =
      Times(work.databaseBytes[Index(ScanStep::kWhatsAppChats)], kChatStoreByteCost);
  for (size_t i = 0; i < kScanStepCount; ++i) {
    costs[i] = Plus(costs[i], Times(work.copiedBytes[i], kCopiedByteCost));
  }
  costs[Index(ScanStep::kDone)] = 0;
  return costs;
}

StepShares SplitPoints(const StepCosts& costs, int32_t points) {
  StepShares shares{};
  if (points <= 0) return shares;
  // One point each while they last, earlier steps first.
  int32_t left = points;
  for (size_t i = 0; i < kPlannedSteps && left > 0; ++i, --left) shares[i] = 1;
  if (left == 0) return shares;

  // The rest in proportion to the costs (scaled down so that cost x points
  // fits 64 bits), by largest remainder; with no cost at all, evenly.
  std::array<uint64_t, kPlannedSteps> weight{};
  uint64_t largest = 0;
  for (size_t i = 0; i < kPlannedSteps; ++i) largest = std::max(largest, costs[i]);
  uint64_t scale = 1;
  while (largest / scale > (uint64_t{1} << 32)) scale <<= 1;
  for (size_t i = 0; i < kPlannedSteps; ++i) weight[i] = costs[i] / scale;
  uint64_t total = std::accumulate(weight.begin(), weight.end(), uint64_t{0});
  if (total == 0) {
    weight.fill(1);
    total = kPlannedSteps;
  }
  std::array<uint64_t, kPlannedSteps> remainder{};
  int32_t given = 0;
  for (size_t i = 0; i < kPlannedSteps; ++i) {
    const uint64_t product = weight[i] * static_cast<uint64_t>(left);
    shares[i] += static_cast<int32_t>(product / total);
    given += static_cast<int32_t>(product / total);
    remainder[i] = product % total;
  }
  // Largest remainders first; a tie goes to the earlier step.
  std::array<size_t, kPlannedSteps> order{};
  std::iota(order.begin(), order.end(), size_t{0});
  std::stable_sort(order.begin(), order.end(),
                   [&](size_t a, size_t b) { return remainder[a] > remainder[b]; });
  for (size_t k = 0; given < left; ++k, ++given) ++shares[order[k % kPlannedSteps]];
  return shares;
}

}  // namespace retrivo
