// A running decryption tool: a child process in its own process group whose
// standard input is a pipe we write the password into and whose standard
// output and error come back on one pipe.
//
//   engine                          tool
//   stdin  write end  ---- pipe --->  fd 0   (password + "\n", then closed)
//   output read end   <--- pipe ----  fd 1, fd 2
//
// Our ends of the pipes are close-on-exec, so no other child inherits them.
// The object owns the process: if it is still running when the object goes
// away (a stop, a wrong password, an error), its group is killed and reaped,
// so nothing is decrypted after the run has ended. The child learns our
// process id (RETRIVO_TOOL_PARENT) so that the tool can tie its life to ours:
// it is killed when the thread that started it ends, and it ends at once
// when we were already gone before it could ask for that.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "model/status.h"

namespace retrivo {

class ToolProcess {
 public:
  // Largest piece read from the output pipe at a time.
  static constexpr size_t kChunkBytes = 4096;

  enum class Read { kData, kNothing, kEnd };

  ToolProcess() = default;
  ~ToolProcess();
  ToolProcess(const ToolProcess&) = delete;
  ToolProcess& operator=(const ToolProcess&) = delete;

  // Starts `program` with `args` and hands it `input` on standard input.
  // Returns 0, or 87 when a pipe or the process cannot be made or the input
  // cannot be handed over.
  [[nodiscard]] Status Start(const std::filesystem::path& program,
                             std::span<const std::string> args, std::string_view input);

  // Waits up to `timeoutMs` for output and reads up to kChunkBytes of it
  // into `chunk`. kEnd: the tool has closed its end (or the pipe failed).
  [[nodiscard]] Read ReadOutput(std::string& chunk, int timeoutMs);

  // True once the process has ended (reaped; see ExitCode).
  bool HasEnded();

  // Waits up to `timeoutMs` for the end.
  bool WaitForEnd(int timeoutMs);

  // Exit code once ended normally; nothing when it was killed or still runs.
  std::optional<int> ExitCode() const { return exitCode_; }

  // Kills the process group and reaps the process (no-op once ended).
  void Stop();

 private:
  void CloseFd(int& fd);
  [[nodiscard]] bool WriteInput(std::string_view input);

  pid_t pid_ = -1;
  bool ended_ = false;
  std::optional<int> exitCode_;
  int inputFd_ = -1;
  int outputFd_ = -1;
};

}  // namespace retrivo
