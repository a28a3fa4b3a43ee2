// Runs a program as a child process and measures it: wall clock, processor
// time and peak memory (its maximum resident set), as the benchmarks report
// them; optionally hands what it prints to the parent as it comes.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace retrivo::bench {

struct TimedRun {
  double seconds = 0;     // wall clock
  double cpuSeconds = 0;  // user + system
  long peakKb = 0;
  int status = -1;  // exit status, -1 when it did not exit
};

namespace detail {

// In the child: runs `argv` in place of this process.
[[noreturn]] inline void Exec(const std::vector<std::string>& argv) {
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  ::execvp(args[0], args.data());
  ::_exit(127);
}

// Waits for the child `pid`, started at `start`, and measures it.
inline TimedRun WaitMeasured(pid_t pid, std::chrono::steady_clock::time_point start) {
  TimedRun run;
  int status = 0;
  rusage usage{};
  if (pid < 0 || ::wait4(pid, &status, 0, &usage) < 0) return run;
  run.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  run.cpuSeconds = double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                   double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
  run.peakKb = usage.ru_maxrss;
  run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return run;
}

}  // namespace detail

// Runs `argv` with its standard output into `output` (or /dev/null) and its
// standard error into /dev/null.
inline TimedRun TimeChild(const std::vector<std::string>& argv,
                          const std::filesystem::path& output) {
  const auto start = std::chrono::steady_clock::now();
  const pid_t pid = ::fork();
  if (pid == 0) {
    const int fd = ::open(output.empty() ? "/dev/null" : output.c_str(),
                          O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0 || ::dup2(fd, 1) < 0) ::_exit(126);
    const int devnull = ::open("/dev/null", O_WRONLY);
    if (devnull >= 0) ::dup2(devnull, 2);
    detail::Exec(argv);
  }
  return detail::WaitMeasured(pid, start);
}

// What the parent does with the child's output while it runs: each piece of
// its standard output (instead of a file) and each line of its standard
// error, with the moment the line arrived. An empty function sends that
// stream to /dev/null.
struct ChildListener {
  std::function<void(std::string_view bytes)> onOutput;
  std::function<void(std::string_view line, std::chrono::steady_clock::time_point at)> onErrorLine;
};

// Runs `argv` with its standard output and error read by the parent through
// pipes, handed to `listener` as they come.
inline TimedRun TimeChildListened(const std::vector<std::string>& argv,
                                  const ChildListener& listener) {
  int outPipe[2] = {-1, -1};
  int errPipe[2] = {-1, -1};
  if (::pipe2(outPipe, O_CLOEXEC) != 0) return {};
  if (::pipe2(errPipe, O_CLOEXEC) != 0) {
    ::close(outPipe[0]);
    ::close(outPipe[1]);
    return {};
  }
  const auto start = std::chrono::steady_clock::now();
  const pid_t pid = ::fork();
  if (pid == 0) {
    const int devnull = ::open("/dev/null", O_WRONLY);
    if (::dup2(listener.onOutput ? outPipe[1] : devnull, 1) < 0 ||
        ::dup2(listener.onErrorLine ? errPipe[1] : devnull, 2) < 0) {
      ::_exit(126);
    }
    detail::Exec(argv);
  }
  ::close(outPipe[1]);
  ::close(errPipe[1]);
  std::string partialLine;  // stderr text after its last line feed
  pollfd fds[2] = {{outPipe[0], POLLIN, 0}, {errPipe[0], POLLIN, 0}};
  char buffer[1 << 16];
  while (pid > 0 && (fds[0].fd >= 0 || fds[1].fd >= 0)) {
    if (::poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      const ssize_t n = ::read(fds[i].fd, buffer, sizeof buffer);
      if (n <= 0) {
        if (n < 0 && errno == EINTR) continue;
        ::close(fds[i].fd);
        fds[i].fd = -1;  // poll skips negative descriptors
        continue;
      }
      if (i == 0) {
        listener.onOutput(std::string_view(buffer, size_t(n)));
        continue;
      }
      const auto at = std::chrono::steady_clock::now();
      partialLine.append(buffer, size_t(n));
      for (size_t end; (end = partialLine.find('\n')) != std::string::npos;) {
        listener.onErrorLine(std::string_view(partialLine).substr(0, end), at);
        partialLine.erase(0, end + 1);
      }
    }
  }
  for (const pollfd& fd : fds) {
    if (fd.fd >= 0) ::close(fd.fd);
  }
  if (!partialLine.empty()) listener.onErrorLine(partialLine, std::chrono::steady_clock::now());
  return detail::WaitMeasured(pid, start);
}

}  // namespace retrivo::bench
