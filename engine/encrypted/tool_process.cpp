/*
 * Runs the tool as a child process: Start makes two close-on-exec pipes, spawns the program in a
 * new process group with the pipes on descriptors 0, 1 and 2, writes the input once and closes it.
 * The caller then polls ReadOutput until kEnd and asks HasEnded, WaitForEnd and ExitCode for the
 * outcome; Stop, also run by the destructor, kills the group and reaps it. pid_, ended_ and
 * exitCode_ are shared by these calls, so a process reaped once is never waited for again.
 */
#include "engine/encrypted/tool_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

#include "tools/decrypt/tool_protocol.h"

extern char** environ;

namespace retrivo {

namespace {

// posix_spawn attributes and file actions, released on every path.
struct SpawnSetup {
  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attr;
  // True only when both objects were initialised; the destructor releases them only then.
  bool ok = false;
  SpawnSetup() {
    ok = posix_spawn_file_actions_init(&actions) == 0;
    if (ok && posix_spawnattr_init(&attr) != 0) {
      posix_spawn_file_actions_destroy(&actions);
      ok = false;
    }
  }
  ~SpawnSetup() {
    if (!ok) return;
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
  }
};

}  // namespace

ToolProcess::~ToolProcess() {
  Stop();
  CloseFd(inputFd_);
  CloseFd(outputFd_);
}

void ToolProcess::CloseFd(int& fd) {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

Status ToolProcess::Start(const std::filesystem::path& program, std::span<const std::string> args,
                          std::string_view input) {
  int inPipe[2] = {-1, -1};
  int outPipe[2] = {-1, -1};
  if (::pipe2(inPipe, O_CLOEXEC) != 0) return kStatusMissing;
  if (::pipe2(outPipe, O_CLOEXEC) != 0) {
    ::close(inPipe[0]);
    ::close(inPipe[1]);
    return kStatusMissing;
  }
  inputFd_ = inPipe[1];
  outputFd_ = outPipe[0];
  // The child's ends, closed in this process after the spawn: while they stay open here the output
  // pipe never reaches end of file.
  int childIn = inPipe[0];
  int childOut = outPipe[1];

  Status status = kStatusMissing;
  {
    SpawnSetup setup;
    // The child starts with no blocked signals and SIGPIPE at its default action, whatever this
    // thread blocks or ignores.
    sigset_t none, defaults;
    sigemptyset(&none);
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    if (setup.ok && posix_spawn_file_actions_adddup2(&setup.actions, childIn, 0) == 0 &&
        posix_spawn_file_actions_adddup2(&setup.actions, childOut, 1) == 0 &&
        posix_spawn_file_actions_adddup2(&setup.actions, childOut, 2) == 0 &&
        posix_spawnattr_setflags(&setup.attr, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK |
                                                  POSIX_SPAWN_SETSIGDEF) == 0 &&
        posix_spawnattr_setpgroup(&setup.attr, 0) == 0 &&
        posix_spawnattr_setsigmask(&setup.attr, &none) == 0 &&
        posix_spawnattr_setsigdefault(&setup.attr, &defaults) == 0) {
      std::vector<char*> argv;
      std::string programText = program.string();
      argv.push_back(programText.data());
      // argv needs writable char pointers, so the const arguments are copied and kept alive until
      // the spawn.
      std::vector<std::string> copies(args.begin(), args.end());
      for (std::string& a : copies) argv.push_back(a.data());
      argv.push_back(nullptr);
      // The environment as it is, with the tool's parent named in it.
      const std::string parentEntry =
          std::string(backupcrypto::kToolParentVariable) + "=" + std::to_string(::getpid());
      const std::string parentPrefix = std::string(backupcrypto::kToolParentVariable) + "=";
      std::vector<char*> env;
      for (char** e = environ; e != nullptr && *e != nullptr; ++e) {
        // Any inherited entry for the variable is dropped, so the child sees exactly one, naming
        // this process.
        if (std::string_view(*e).substr(0, parentPrefix.size()) != parentPrefix) env.push_back(*e);
      }
      env.push_back(const_cast<char*>(parentEntry.c_str()));
      env.push_back(nullptr);
      pid_t pid = -1;
      if (::posix_spawn(&pid, programText.c_str(), &setup.actions, &setup.attr, argv.data(),
                        env.data()) == 0) {
        pid_ = pid;
        status = kStatusOk;
      }
    }
  }
  ::close(childIn);
  ::close(childOut);
  if (status != kStatusOk) {
    CloseFd(inputFd_);
    CloseFd(outputFd_);
    return status;
  }
  // Closing the write end right after the input gives the tool end of file after the password
  // line.
  const bool handedOver = WriteInput(input);
  CloseFd(inputFd_);
  if (!handedOver) {
    Stop();
    return kStatusMissing;
  }
  return kStatusOk;
}

// Writes without blocking (a password fits in the pipe's buffer) and without
// dying of SIGPIPE when the tool has already gone: the signal is blocked on
// this thread for the write and a signal it raised is taken back.
bool ToolProcess::WriteInput(std::string_view input) {
  // Non-blocking: a pipe too full for the input makes write fail with EAGAIN instead of hanging.
  const int flags = ::fcntl(inputFd_, F_GETFL);
  if (flags < 0 || ::fcntl(inputFd_, F_SETFL, flags | O_NONBLOCK) != 0) return false;
  sigset_t pipeSet, old, pending;
  sigemptyset(&pipeSet);
  sigaddset(&pipeSet, SIGPIPE);
  sigpending(&pending);
  // Remembered so that only a SIGPIPE raised by this write is taken back.
  const bool wasPending = sigismember(&pending, SIGPIPE) == 1;
  pthread_sigmask(SIG_BLOCK, &pipeSet, &old);
  size_t done = 0;
  bool ok = true;
  while (done < input.size()) {
    const ssize_t n = ::write(inputFd_, input.data() + done, input.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      ok = false;
      break;
    }
    done += static_cast<size_t>(n);
  }
  // A tool that has already ended without reading its input is not a
  // failure to start: its output and exit code tell what happened.
  const bool toolGone = !ok && errno == EPIPE;
  if (toolGone && !wasPending) {
    const struct timespec zero = {0, 0};
    // A zero timeout consumes the pending SIGPIPE without waiting.
    while (sigtimedwait(&pipeSet, nullptr, &zero) < 0 && errno == EINTR) {
    }
  }
  pthread_sigmask(SIG_SETMASK, &old, nullptr);
  return ok || toolGone;
}

ToolProcess::Read ToolProcess::ReadOutput(std::string& chunk, int timeoutMs) {
  chunk.clear();
  if (outputFd_ < 0) return Read::kEnd;
  struct pollfd p = {outputFd_, POLLIN, 0};
  const int ready = ::poll(&p, 1, timeoutMs);
  // An interrupted poll counts as no output yet, so the caller simply calls again.
  if (ready < 0) return errno == EINTR ? Read::kNothing : Read::kEnd;
  if (ready == 0) return Read::kNothing;
  chunk.resize(kChunkBytes);
  ssize_t n;
  do {
    n = ::read(outputFd_, chunk.data(), kChunkBytes);
  } while (n < 0 && errno == EINTR);
  // Zero is end of file; the descriptor is closed so every later call returns kEnd at once.
  if (n <= 0) {
    chunk.clear();
    CloseFd(outputFd_);
    return Read::kEnd;
  }
  chunk.resize(static_cast<size_t>(n));
  return Read::kData;
}

bool ToolProcess::HasEnded() {
  if (ended_ || pid_ < 0) return true;
  int status = 0;
  const pid_t r = ::waitpid(pid_, &status, WNOHANG);
  if (r == pid_) {
    ended_ = true;
    // A tool ended by a signal leaves exitCode_ empty.
    if (WIFEXITED(status)) exitCode_ = WEXITSTATUS(status);
  } else if (r < 0 && errno == ECHILD) {
    ended_ = true;  // reaped elsewhere: nothing left to wait for
  }
  return ended_;
}

bool ToolProcess::WaitForEnd(int timeoutMs) {
  // `waited` counts 5 ms sleeps, not elapsed time: a timeout of 100 allows 20 sleeps before false
  // is returned.
  for (int waited = 0; !HasEnded(); waited += 5) {
    if (waited >= timeoutMs) return false;
    const struct timespec step = {0, 5'000'000};
    ::nanosleep(&step, nullptr);
  }
  return true;
}

void ToolProcess::Stop() {
  if (pid_ < 0 || HasEnded()) return;
  ::kill(-pid_, SIGKILL);  // the tool's own process group
  ::kill(pid_, SIGKILL);
  int status = 0;
  while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
  }
  ended_ = true;
  // A killed tool has no exit code, so ExitCode reports nothing.
  exitCode_.reset();
}

}  // namespace retrivo
