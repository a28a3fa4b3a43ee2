// libFuzzer target: arbitrary bytes as everything a device sends during a
// backup: DeviceLink messages behind their lengths, file names and raw file
// data, through the link's opening and the backup message loop (which must
// not touch disk here: no backup root).
#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <optional>
#include <span>

#include "device/backup_message_loop.h"
#include "device/byte_channel.h"
#include "device/device_link.h"

namespace {

using namespace retrivo::device;

// The device side of the stream is the fuzz input; what this side sends is
// dropped. The stream ends where the input ends.
class InputChannel final : public ByteChannel {
 public:
  explicit InputChannel(std::span<const uint8_t> input) : input_(input) {}
  ChannelResult Send(std::span<const uint8_t>) override { return ChannelResult::kOk; }
  ChannelResult Receive(std::span<uint8_t> data, unsigned) override {
    if (data.size() > input_.size() - at_) return ChannelResult::kBroken;
    std::memcpy(data.data(), input_.data() + at_, data.size());
    at_ += data.size();
    return ChannelResult::kOk;
  }

 private:
  std::span<const uint8_t> input_;
  size_t at_ = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  InputChannel channel(std::span<const uint8_t>(data, size));
  DeviceLink link(channel);
  // The first byte chooses whether the link is opened first, as a backup
  // does, or the loop reads from the start.
  if (size > 0 && (data[0] & 1) != 0 && link.Open(0) != 0) return 0;
  std::atomic<int32_t> stopCounter{0};
  BackupMessageLoop loop(link, std::nullopt, stopCounter, SilenceRule{0, 0, 0}, MessageLoopHooks{});
  (void)loop.Run();
  return 0;
}
