// The steps of a scan, in the order the scan driver runs them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace retrivo {

// Steps of a scan, in calling order.
enum class ScanStep : int32_t {
  kPrepare,
  kCameraMedia,
  kMessages,
  kMessageAttachments,
  kContacts,
  kCalls,
  kNotes,
  kAppFiles,
  kWhatsAppChats,
  kWhatsAppAttachments,
  kDone,
};

// "Preparing", "Camera media", "Messages", ... "Done".
std::string_view ScanStepName(ScanStep step);

// Number of steps, "Done" included.
inline constexpr size_t kScanStepCount = static_cast<size_t>(ScanStep::kDone) + 1;

}  // namespace retrivo
