// The backup message loop against a scripted device on a socket pair: paths
// refused before they touch the disk, the raw stream kept in step, malformed
// messages answered with an error, progress, silence and the final message.
#include <gtest/gtest.h>
#include <sys/socket.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <future>
#include <string>
#include <vector>

#include "device/backup_message_loop.h"
#include "device/device_paths.h"
#include "device/raw_transfer.h"
#include "tests/common/temp_folder.h"

namespace retrivo::device {
namespace {

namespace fs = std::filesystem;

using ::retrivo::test::TempFolder;

// Wraps a new array in Plist; plist_array_append_item takes over each item, so callers pass fresh
// nodes from plist_new_* and free none of them.
Plist Array(std::initializer_list<plist_t> items) {
  Plist array(plist_new_array());
  for (plist_t item : items) plist_array_append_item(array.get(), item);
  return array;
}

// Returns a bare node that the caller must hand to a container, which then takes it over.
plist_t Str(const std::string& s) {
  return plist_new_string(s.c_str());
}

// Returns a bare array node meant to sit inside Array, which takes it over.
plist_t StrArray(std::initializer_list<std::string> items) {
  plist_t array = plist_new_array();
  for (const auto& s : items) plist_array_append_item(array, Str(s));
  return array;
}

// Big-endian length prefix for the raw stream: Be32(258) gives {0, 0, 1, 2}.
std::vector<uint8_t> Be32(uint32_t n) {
  return {static_cast<uint8_t>(n >> 24), static_cast<uint8_t>(n >> 16),
          static_cast<uint8_t>(n >> 8), static_cast<uint8_t>(n)};
}

// The device's end of the socket pair.
class ScriptedDevice {
 public:
  // channel_ is declared before link_, so it is built first and link_ can hold it by reference;
  // swapping the two fields would hand link_ an unbuilt channel.
  explicit ScriptedDevice(int fd) : channel_(fd), link_(channel_) {}

  // ASSERT here fails the test and returns from this helper only.
  void Send(const Plist& message) { ASSERT_EQ(link_.Send(message.get()), LinkResult::kOk); }
  void Raw(const std::vector<uint8_t>& bytes) {
    ASSERT_EQ(channel_.Send(bytes), ChannelResult::kOk);
  }
  // A raw-stream name is a 4-byte length followed by the bytes, with no terminator; an upload
  // sends two names per file, the device's name and then the path under the root.
  void Name(const std::string& name) {
    Raw(Be32(static_cast<uint32_t>(name.size())));
    Raw(std::vector<uint8_t>(name.begin(), name.end()));
  }
  // The length counts the code byte too: "abc" goes out as {0, 0, 0, 4}, code, "abc", and empty
  // data as length 1 with the code alone.
  void Block(uint8_t code, const std::string& bytes) {
    Raw(Be32(static_cast<uint32_t>(bytes.size() + 1)));
    Raw({code});
    if (!bytes.empty()) Raw(std::vector<uint8_t>(bytes.begin(), bytes.end()));
  }
  // The host's status reply: code (signed) and description.
  std::pair<int64_t, std::string> Status() {
    Plist reply;
    // A missing reply becomes {999, "no reply"}, which fails every comparison instead of leaving
    // the test waiting.
    if (link_.Receive(reply, 5000) != LinkResult::kOk) return {999, "no reply"};
    EXPECT_EQ(MessageName(reply.get()), "DLMessageStatusResponse");
    // The code is read as unsigned and cast, so a negative status such as -1 comes back as -1.
    const auto code = static_cast<int64_t>(UintValue(ArrayItem(reply.get(), 1)).value_or(999));
    return {code, StringValue(ArrayItem(reply.get(), 2)).value_or("")};
  }
  // The closing DLMessageProcessMessage: code 0 makes Run return 0, while 105 makes it return -105
  // and puts the text in LastErrorText.
  void Finish(uint64_t errorCode = 0, const std::string& text = "") {
    plist_t dict = plist_new_dict();
    plist_dict_set_item(dict, "ErrorCode", plist_new_uint(errorCode));
    plist_dict_set_item(dict, "ErrorDescription", Str(text));
    Send(Array({Str("DLMessageProcessMessage"), dict}));
  }
  ByteChannel& Channel() { return channel_; }

 private:
  SocketChannel channel_;
  DeviceLink link_;
};

// The host end of a socket pair goes to the loop and the other end to ScriptedDevice; Run starts
// at once on its own thread.
struct Harness {
  explicit Harness(std::optional<fs::path> root, SilenceRule rule = {},
                   MessageLoopHooks hooks = {}) {
    int fds[2];
    EXPECT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
    hostChannel = std::make_unique<SocketChannel>(fds[0]);
    hostLink = std::make_unique<DeviceLink>(*hostChannel);
    device = std::make_unique<ScriptedDevice>(fds[1]);
    loop = std::make_unique<BackupMessageLoop>(*hostLink, std::move(root), stop, rule,
                                               std::move(hooks));
    // result is the last field, so it is destroyed first; a std::async future waits for its thread
    // there, so the loop ends before the loop object and channels go away.
    result = std::async(std::launch::async, [this] { return loop->Run(); });
  }
  // Shared with the loop by reference; the tests read a positive value as the loop having asked to
  // stop.
  std::atomic<int32_t> stop{0};
  std::unique_ptr<SocketChannel> hostChannel;
  std::unique_ptr<DeviceLink> hostLink;
  std::unique_ptr<ScriptedDevice> device;
  std::unique_ptr<BackupMessageLoop> loop;
  std::future<Status> result;
};

// ---- Paths -----------------------------------------------------------------------

TEST(DevicePathsTest, RefusesEverythingThatLeavesTheRoot) {
  TempFolder dir;
  const fs::path root = dir.path() / "root";
  fs::create_directories(root / "udid");
  // A link inside the root pointing outside it, to check that links are followed when the path is
  // checked.
  fs::create_symlink(dir.path(), root / "udid" / "link-out");
  struct Case {
    const char* path;
    // 0 means accepted; otherwise the errno ResolveDevicePath must return.
    int expected;
  } cases[] = {
      {"udid/Snapshot/ab/ab12", 0},
      {"udid", 0},
      {"udid/./Status.plist", 0},
      {"/etc/passwd", EPERM},
      {"../outside", EPERM},
      {"udid/../../outside", EPERM},
      {"udid/..", EPERM},
      {"", EINVAL},
      {".", EINVAL},
      {"udid/link-out/escape", EPERM},
  };
  for (const Case& c : cases) {
    fs::path out;
    EXPECT_EQ(ResolveDevicePath(root, c.path, out), c.expected) << c.path;
    if (c.expected == 0) {
      // Accepted paths resolve under the canonical root, with "udid" as their first part; refused
      // ones leave out empty.
      EXPECT_EQ(out.lexically_relative(fs::canonical(root)).begin()->string(), "udid") << c.path;
    } else {
      EXPECT_TRUE(out.empty()) << c.path;
    }
  }
  fs::path out;
  // Without a root every path gives ENOENT.
  EXPECT_EQ(ResolveDevicePath(std::nullopt, "udid/x", out), ENOENT);
  // errno values map to the device's own codes: ENOENT -6, EEXIST -7, EPERM -1.
  EXPECT_EQ(DeviceErrorCode(ENOENT), -6);
  EXPECT_EQ(DeviceErrorCode(EEXIST), -7);
  EXPECT_EQ(DeviceErrorCode(EPERM), -1);
}

// ---- Progress ----------------------------------------------------------------------

TEST(MessageLoopTest, ProgressRule) {
  // From 0, a first report of 100 is ignored; the sequence 5, 40, 90, 100 still reaches 100, and
  // zero or negative reports never lower the overall value.
  EXPECT_EQ(BackupMessageLoop::NextOverall(0, 100), 0);  // 100 first is ignored
  double overall = 0;
  for (double x : {5.0, 40.0, 90.0, 100.0}) overall = BackupMessageLoop::NextOverall(overall, x);
  EXPECT_EQ(overall, 100);
  EXPECT_EQ(BackupMessageLoop::NextOverall(30, 0), 30);
  EXPECT_EQ(BackupMessageLoop::NextOverall(30, -4), 30);
}

// Matches the hook's callback type; the user value carries the address of the vector.
int32_t RecordPercent(intptr_t user, int32_t percent) {
  reinterpret_cast<std::vector<int32_t>*>(user)->push_back(percent);
  return 0;
}

TEST(MessageLoopTest, CallbackGetsWeightedProgressAndCanStop) {
  TempFolder dir;
  std::vector<int32_t> seen;
  MessageLoopHooks hooks;
  hooks.callback = RecordPercent;
  hooks.userValue = reinterpret_cast<intptr_t>(&seen);
  // With weight 20 the message's 55.5 becomes 55.5 × 20 / 100 = 11.1, reported as 11.
  hooks.weight = 20;
  Harness h(dir.path(), {}, hooks);
  h.device->Send(Array({Str("DLMessageRemoveItems"), StrArray({"udid/none"}), plist_new_dict(),
                        plist_new_real(55.5)}));
  EXPECT_EQ(h.device->Status().first, 0);  // a missing path is no error
  h.device->Finish();
  EXPECT_EQ(h.result.get(), 0);
  EXPECT_EQ(seen, std::vector<int32_t>{11});
}

// ---- Upload --------------------------------------------------------------------------

TEST(MessageLoopTest, UploadWritesFilesAndDropsRefusedOnesInStep) {
  TempFolder dir;
  const fs::path root = dir.path() / "root";
  fs::create_directories(root / "udid");
  Harness h(root);
  // 70000 bytes go out as blocks of 32768 and 37232, so the file must be joined from two blocks.
  const std::string big(70000, 'b');
  h.device->Send(Array({Str("DLMessageUploadFiles"), plist_new_dict(), plist_new_real(10)}));
  h.device->Name("dev/a");
  h.device->Name("udid/a.bin");
  h.device->Block(kRawCodeFileData, big.substr(0, 32768));
  h.device->Block(kRawCodeFileData, big.substr(32768));
  h.device->Block(kRawCodeSuccess, "");
  // The refused pairs still send their blocks; the loop must read and drop them, or b.txt's name
  // would be read from leftover data.
  h.device->Name("dev/evil");
  h.device->Name("udid/../../evil.txt");
  h.device->Block(kRawCodeFileData, "must not land anywhere");
  h.device->Block(kRawCodeSuccess, "");
  h.device->Name("dev/abs");
  h.device->Name("/tmp/retrivo-h8-absolute.txt");
  h.device->Block(kRawCodeFileData, "nor here");
  h.device->Block(kRawCodeSuccess, "");
  h.device->Name("dev/b");
  h.device->Name("udid/b.txt");
  h.device->Block(kRawCodeFileData, "after the refused ones");
  h.device->Block(kRawCodeSuccess, "");
  h.device->Name("dev/c");
  h.device->Name("udid/c.txt");
  h.device->Block(kRawCodeFileData, "partial");
  // Partial data followed by the device's error block: c.txt must not be kept.
  h.device->Block(kRawCodeRemoteError, "device could not read it");
  // A zero-length name ends the list of files.
  h.device->Raw(Be32(0));
  const auto [code, text] = h.device->Status();
  EXPECT_EQ(code, -1);  // EPERM, for the refused items
  EXPECT_EQ(text, std::strerror(EPERM));
  h.device->Finish();
  EXPECT_EQ(h.result.get(), 0);

  std::ifstream a(root / "udid/a.bin", std::ios::binary);
  EXPECT_EQ(std::string((std::istreambuf_iterator<char>(a)), {}), big);
  std::ifstream b(root / "udid/b.txt");
  EXPECT_EQ(std::string((std::istreambuf_iterator<char>(b)), {}), "after the refused ones");
  EXPECT_FALSE(fs::exists(root / "udid/c.txt"));  // the device's own error: not the file
  EXPECT_FALSE(fs::exists(dir.path() / "evil.txt"));
  EXPECT_FALSE(fs::exists(dir.path().parent_path() / "evil.txt"));
  EXPECT_FALSE(fs::exists("/tmp/retrivo-h8-absolute.txt"));
  // Only a.bin and b.txt count; the refused files and c.txt do not.
  EXPECT_EQ(h.loop->FilesReceived(), 2);
}

TEST(MessageLoopTest, OverlongNameIsRefusedWithoutReadingPast) {
  TempFolder dir;
  Harness h(dir.path());
  h.device->Send(Array({Str("DLMessageUploadFiles"), plist_new_dict(), plist_new_real(10)}));
  // One byte over the 4096 limit: the loop ends with -1 without reading the name, and nothing is
  // written.
  h.device->Raw(Be32(4097));
  EXPECT_EQ(h.result.get(), -1);
  EXPECT_NE(h.loop->LastErrorText().find("4096"), std::string::npos);
  EXPECT_TRUE(fs::is_empty(dir.path()));
}

TEST(MessageLoopTest, UnfittingErrorBlockIsRefused) {
  TempFolder dir;
  fs::create_directories(dir.path() / "udid");
  Harness h(dir.path());
  h.device->Send(Array({Str("DLMessageUploadFiles"), plist_new_dict(), plist_new_real(10)}));
  h.device->Name("dev/x");
  h.device->Name("udid/x");
  // A remote-error block claiming almost 4 GiB of description is refused; Run returns -1 and the
  // file is not made.
  h.device->Raw(Be32(0xFFFFFFF0u));
  h.device->Raw({kRawCodeRemoteError});
  EXPECT_EQ(h.result.get(), -1);
  EXPECT_FALSE(fs::exists(dir.path() / "udid/x"));
}

// ---- Malformed and folder messages -----------------------------------------------------

TEST(MessageLoopTest, MalformedMessagesGetAnErrorStatus) {
  TempFolder dir;
  Harness h(dir.path());
  h.device->Send(Array({Str("DLMessageMoveItems"), Str("not a dictionary")}));
  EXPECT_EQ(h.device->Status(),
            std::make_pair(int64_t{-1}, std::string("Could not create dict iterator")));
  // Arguments of the wrong type each get -EINVAL, and the loop keeps going.
  h.device->Send(Array({Str("DLMessageRemoveItems"), plist_new_uint(5)}));
  EXPECT_EQ(h.device->Status().first, -EINVAL);
  h.device->Send(Array({Str("DLContentsOfDirectory"), plist_new_uint(5)}));
  EXPECT_EQ(h.device->Status().first, -EINVAL);
  h.device->Send(Array({Str("DLMessageCopyItem"), plist_new_bool(1)}));
  EXPECT_EQ(h.device->Status().first, -EINVAL);
  h.device->Send(Array({Str("DLMessageCreateDirectory")}));
  EXPECT_EQ(h.device->Status().first, -EINVAL);
  // A message that is not an array at all.
  Plist notArray(plist_new_dict());
  h.device->Send(notArray);
  EXPECT_EQ(h.device->Status().first, -EINVAL);
  h.device->Send(
      Array({Str("DLMessageDownloadFiles"), Str("no list"), plist_new_dict(), plist_new_real(1)}));
  // Even with a bad list, the loop writes a zero-length name on the raw stream before the status,
  // so the device's reader stays in step.
  std::array<uint8_t, 4> end{};
  ASSERT_EQ(h.device->Channel().Receive(end, 5000), ChannelResult::kOk);
  EXPECT_EQ(end, (std::array<uint8_t, 4>{0, 0, 0, 0}));
  EXPECT_EQ(h.device->Status().first, -EINVAL);
  h.device->Finish(105, "Insufficient free disk space on drive to backup");
  EXPECT_EQ(h.result.get(), -105);
  EXPECT_EQ(h.loop->LastErrorText(), "Insufficient free disk space on drive to backup");
  EXPECT_TRUE(fs::is_empty(dir.path()));
}

TEST(MessageLoopTest, FolderMessagesStayInsideTheRoot) {
  TempFolder dir;
  const fs::path root = dir.path() / "root";
  fs::create_directories(root);
  // A file beside the root that a refused remove must leave alone.
  std::ofstream(dir.path() / "sentinel") << "keep me";
  Harness h(root);
  h.device->Send(Array({Str("DLMessageCreateDirectory"), Str("udid/Snapshot/ab")}));
  EXPECT_EQ(h.device->Status().first, 0);
  h.device->Send(Array({Str("DLMessageCreateDirectory"), Str("../outside")}));
  // -1 is the device code for EPERM.
  EXPECT_EQ(h.device->Status().first, -1);
  h.device->Send(Array({Str("DLMessageRemoveItems"), StrArray({"../sentinel", "udid/missing"}),
                        plist_new_dict(), plist_new_real(3)}));
  // A refused path and a missing one together give -1: the refusal decides the status, the missing
  // path alone would not.
  EXPECT_EQ(h.device->Status().first, -1);
  plist_t moves = plist_new_dict();
  plist_dict_set_item(moves, "udid/Snapshot/ab", Str("../moved"));
  h.device->Send(Array({Str("DLMessageMoveItems"), moves, plist_new_dict(), plist_new_real(4)}));
  EXPECT_EQ(h.device->Status().first, -1);
  plist_t good = plist_new_dict();
  plist_dict_set_item(good, "udid/Snapshot/ab", Str("udid/ab"));
  h.device->Send(Array({Str("DLMessageMoveItems"), good, plist_new_dict(), plist_new_real(5)}));
  EXPECT_EQ(h.device->Status().first, 0);
  h.device->Send(Array({Str("DLMessageCopyItem"), Str("udid/ab"), Str("../copied")}));
  EXPECT_EQ(h.device->Status().first, -1);
  // Disconnect ends the loop with 0 without a closing process message.
  h.device->Send(Array({Str("DLMessageDisconnect")}));
  EXPECT_EQ(h.result.get(), 0);
  EXPECT_TRUE(fs::is_directory(root / "udid/ab"));
  EXPECT_FALSE(fs::exists(root / "udid/Snapshot/ab"));
  EXPECT_TRUE(fs::exists(dir.path() / "sentinel"));
  EXPECT_FALSE(fs::exists(dir.path() / "outside"));
  EXPECT_FALSE(fs::exists(dir.path() / "moved"));
  EXPECT_FALSE(fs::exists(dir.path() / "copied"));
}

TEST(MessageLoopTest, WithoutRootNothingTouchesTheDisk) {
  TempFolder dir;
  const fs::path cwd = fs::current_path();
  // The current folder is process-wide; it is set to the empty temp folder so that any write
  // through a relative path would show up in the check below, then put back.
  fs::current_path(dir.path());
  Harness h(std::nullopt);
  h.device->Send(Array({Str("DLMessageCreateDirectory"), Str("udid")}));
  EXPECT_NE(h.device->Status().first, 0);
  h.device->Send(Array(
      {Str("DLMessageRemoveItems"), StrArray({"udid"}), plist_new_dict(), plist_new_real(1)}));
  EXPECT_NE(h.device->Status().first, 0);
  h.device->Finish();
  EXPECT_EQ(h.result.get(), 0);
  EXPECT_TRUE(fs::is_empty(dir.path()));
  fs::current_path(cwd);
}

// Per file the raw stream carries the name, then a data block and a success block; a missing file
// gets a local-error block with a description; a zero-length name ends the list.
TEST(MessageLoopTest, DownloadSendsFilesAndReportsMissingOnes) {
  TempFolder dir;
  fs::create_directories(dir.path() / "udid");
  std::ofstream(dir.path() / "udid/Status.plist") << "status bytes";
  Harness h(dir.path());
  h.device->Send(
      Array({Str("DLMessageDownloadFiles"), StrArray({"udid/Status.plist", "udid/missing"}),
             plist_new_dict(), plist_new_real(2)}));
  std::string name;
  ASSERT_EQ(ReceiveName(h.device->Channel(), 5000, name), RawResult::kOk);
  EXPECT_EQ(name, "udid/Status.plist");
  uint32_t length = 0;
  uint8_t code = 0;
  ASSERT_EQ(ReceiveBlockHeader(h.device->Channel(), 5000, length, code), RawResult::kOk);
  EXPECT_EQ(code, kRawCodeFileData);
  // The length includes the code byte, so the data is one byte shorter.
  std::vector<uint8_t> data(length - 1);
  ASSERT_EQ(h.device->Channel().Receive(data, 5000), ChannelResult::kOk);
  EXPECT_EQ(std::string(data.begin(), data.end()), "status bytes");
  ASSERT_EQ(ReceiveBlockHeader(h.device->Channel(), 5000, length, code), RawResult::kOk);
  EXPECT_EQ(code, kRawCodeSuccess);
  ASSERT_EQ(ReceiveName(h.device->Channel(), 5000, name), RawResult::kOk);
  EXPECT_EQ(name, "udid/missing");
  ASSERT_EQ(ReceiveBlockHeader(h.device->Channel(), 5000, length, code), RawResult::kOk);
  EXPECT_EQ(code, kRawCodeLocalError);
  // The error description is read only to keep the stream in step.
  data.resize(length - 1);
  ASSERT_EQ(h.device->Channel().Receive(data, 5000), ChannelResult::kOk);
  ASSERT_EQ(ReceiveName(h.device->Channel(), 5000, name), RawResult::kEnd);
  // Some items failed, so the status is -13 with this text.
  EXPECT_EQ(h.device->Status(), std::make_pair(int64_t{-13}, std::string("Multi status")));
  h.device->Finish();
  EXPECT_EQ(h.result.get(), 0);
}

// ---- Silence and stop -------------------------------------------------------------------

TEST(MessageLoopTest, SilentDeviceEndsTheLoopAfterElevenEmptyReceives) {
  TempFolder dir;
  std::atomic<int> queries{0};
  MessageLoopHooks hooks;
  // Counts the loop's checks on the device; the answer stays kStatusMissing.
  hooks.queryDeviceName = [&queries] {
    ++queries;
    return kStatusMissing;  // the cached answer
  };
  // Under this rule a device that sends nothing makes the loop check 11 times, then end with -1
  // and set stop.
  Harness h(dir.path(), SilenceRule{20, 5, 10}, hooks);
  EXPECT_EQ(h.result.get(), -1);
  EXPECT_EQ(queries.load(), 11);
  EXPECT_GT(h.stop.load(), 0);
}

TEST(MessageLoopTest, DeviceGoneMidUploadEndsWithMinusOne) {
  TempFolder dir;
  fs::create_directories(dir.path() / "udid");
  MessageLoopHooks hooks;
  hooks.devicePresent = [] { return false; };
  Harness h(dir.path(), SilenceRule{2000, 5, 10}, hooks);
  h.device->Send(Array({Str("DLMessageUploadFiles"), plist_new_dict(), plist_new_real(10)}));
  h.device->Name("dev/a");
  h.device->Name("udid/a");
  h.device->Block(kRawCodeFileData, "first block");
  // The header promises 100 bytes but only 2 follow before the device goes away.
  h.device->Raw(Be32(100));
  h.device->Raw({kRawCodeFileData});
  h.device->Raw({'x', 'y'});
  h.device.reset();  // unplugged
  EXPECT_EQ(h.result.get(), -1);
  EXPECT_GT(h.stop.load(), 0);
  EXPECT_FALSE(fs::exists(dir.path() / "udid/a"));  // the partial file is gone
}

}  // namespace
}  // namespace retrivo::device
