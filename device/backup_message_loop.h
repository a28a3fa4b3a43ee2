// The DeviceLink message loop of a backup run: the device asks, this side
// does the file work under the backup root and answers.
//
//   message                          progress  action                     reply
//   -------------------------------  --------  -------------------------
//   --------------------------- DLMessageDownloadFiles           item 3    send the files of item 1
//   list end, then 0 {} or
//                                                                         -13 "Multi status"
//                                                                         {errors}
//   DLMessageUploadFiles             item 2    receive files              0, or the first error
//   DLMessageGetFreeDiskSpace        -         free bytes of the root     0 and the number (-1, 0)
//   DLContentsOfDirectory            -         list root/item 1           0 and {name: {DLFileType,
//                                                                         DLFileSize,
//                                                                         DLFileModificationDate}}
//   DLMessageCreateDirectory         -         mkdir -p root/item 1       0
//   DLMessageMoveFiles/MoveItems     item 3    old -> new of dict item 1  0, or the failed rename's
//   DLMessageRemoveFiles/RemoveItems item 3    rm -r each of item 1       0, or the last error
//   DLMessageCopyItem                -         item 1 to item 2           0, or the error
//   DLMessagePurgeDiskSpace          -         nothing                    -1 "Operation not
//   supported" DLMessageDisconnect              -         end the loop               none
//   DLMessageProcessMessage          -         ErrorCode -> result        none; ends the loop
//                                              (negated), ErrorDescription
//                                              -> last error text
//
// Every path the device names goes through ResolveDevicePath first; a refused
// path gets an errno-style status for that item and nothing is touched. An
// item of the wrong type gets EINVAL ("Invalid argument"). Without a root
// (the loop of an encryption change) no message touches the disk.
//
// Progress: the device's value x at the message's progress item replaces the
// overall progress when x > 0 and x - overall < 99; after every message but
// the two that end the loop the callback gets weight x overall / 100, and a
// non-zero answer ends the loop with that answer.
//
// Silence: a receive that gets nothing within `receiveTimeoutMs` is followed
// by a pause of `pauseMs` and a device-name query; every non-zero answer
// counts one silence, a zero answer resets the count, and when the count
// passes `maxSilences` the stop counter is raised and the loop ends with -1.
// The same rule covers a device that pauses inside a file upload. A raised
// stop counter ends the loop with -1 at the next pass.
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "device/device_link.h"
#include "model/status.h"

namespace retrivo::device {

struct SilenceRule {
  unsigned receiveTimeoutMs = 10000;  // one receive gives up after this
  unsigned pauseMs = 3000;            // pause after an empty receive
  int32_t maxSilences = 10;           // the loop ends when the count passes this
};

struct MessageLoopHooks {
  std::function<bool()> devicePresent;      // empty: the device counts as present
  std::function<Status()> queryDeviceName;  // empty: always 87 (the cached answer)
  ProgressCallback callback = nullptr;
  intptr_t userValue = 0;
  int32_t weight = 100;
};

class BackupMessageLoop {
 public:
  // `root`: the backup root, or nothing for a loop that must not touch disk.
  BackupMessageLoop(DeviceLink& link, std::optional<std::filesystem::path> root,
                    std::atomic<int32_t>& stopCounter, SilenceRule rule, MessageLoopHooks hooks);

  // Runs until the device ends the operation: 0, the device's error code
  // negated, -1 (stop, silence, device gone, stream out of step) or the
  // callback's non-zero answer.
  [[nodiscard]] Status Run();

  [[nodiscard]] const std::string& LastErrorText() const { return lastErrorText_; }
  [[nodiscard]] double OverallProgress() const { return overall_; }
  [[nodiscard]] int64_t FilesReceived() const { return filesReceived_; }

  // The progress rule, for one device value.
  static double NextOverall(double overall, double deviceValue);

 private:
  enum class Step { kGoOn, kEnd };

  Step Handle(plist_t message, const std::string& name, Status& result);
  void TakeProgress(plist_t message, uint32_t item);

  Step DownloadFiles(plist_t message, Status& result);
  Step UploadFiles(Status& result);
  void FreeDiskSpace();
  void ContentsOfDirectory(plist_t message);
  void CreateDirectory(plist_t message);
  void MoveItems(plist_t message);
  void RemoveItems(plist_t message);
  void CopyItem(plist_t message);

  // Status replies; a failed send breaks the link.
  void ReplyOk(Plist value = Plist(plist_new_dict()));
  void ReplyErrno(int errnoValue, Plist value = Plist(plist_new_dict()));
  void Reply(int64_t code, const std::string& text, Plist value);

  // Raw reads that wait through the silence rule: kOk, or kBroken when the
  // device is gone, stop was raised, the device stayed silent or the stream
  // failed.
  ChannelResult ReadPatiently(std::span<uint8_t> data);
  // One empty receive: pause, ask, count. False when the loop must end.
  bool BearSilence();
  [[nodiscard]] bool StopRaised() const { return stop_.load() > 0; }

  DeviceLink& link_;
  std::optional<std::filesystem::path> root_;
  std::atomic<int32_t>& stop_;
  SilenceRule rule_;
  MessageLoopHooks hooks_;
  double overall_ = 0;         // overall progress 0..100
  int32_t silences_ = 0;       // consecutive empty receives
  bool linkBroken_ = false;    // a send or receive failed: the loop must end
  std::string lastErrorText_;  // the device's description of its error
  int64_t filesReceived_ = 0;
};

}  // namespace retrivo::device
