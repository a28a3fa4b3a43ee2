// The decryption tool: opens a password-protected backup and writes its
// files, decrypted, into an output folder.
//
//   tool <backup folder> <output folder>
//
// The password is the first line of standard input (a trailing line feed,
// and a carriage return before it, are not part of it; an empty line is an
// empty password). It is never taken from the command line, where other
// users could read it.
//
// The tool never outlives the program that started it: it asks the kernel
// for SIGKILL when its parent ends, and when the parent named in
// RETRIVO_TOOL_PARENT is already gone (it ended before that request was
// made) the tool ends at once, before reading anything.
#include <sys/prctl.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <iostream>
#include <string>

#include "tools/decrypt/backup_decryptor.h"

namespace {

// Ends with the parent. Returns false when the parent that started us (when
// it told us who it is) is no longer our parent.
bool FollowParent() {
  if (::prctl(PR_SET_PDEATHSIG, SIGKILL) != 0) return false;
  const char* expected = std::getenv(retrivo::backupcrypto::kToolParentVariable);
  if (expected == nullptr || *expected == '\0') return true;
  char* end = nullptr;
  const long parent = std::strtol(expected, &end, 10);
  return *end == '\0' && parent > 0 && ::getppid() == static_cast<pid_t>(parent);
}

}  // namespace

int main(int argc, char** argv) {
  using namespace retrivo::backupcrypto;
  if (!FollowParent()) return kExitFailed;
  if (argc != 3) {
    std::cout << "Usage: tool <backup folder> <output folder>  (password on standard input)"
              << std::endl;
    return kExitUsage;
  }
  std::string password;
  bool tooLong = false;
  for (int c; (c = std::cin.get()) != std::char_traits<char>::eof() && c != '\n';) {
    // One byte more than the limit: room for the carriage return of "\r\n".
    if (password.size() > kMaxPasswordBytes) {
      tooLong = true;
      break;
    }
    password.push_back(static_cast<char>(c));
  }
  if (!password.empty() && password.back() == '\r') password.pop_back();
  if (tooLong || password.size() > kMaxPasswordBytes) {
    std::cout << "Error: the password is too long (more than " << kMaxPasswordBytes << " bytes)"
              << std::endl;
    return kExitPasswordTooLong;
  }
  DecryptJob job{argv[1], argv[2], std::move(password)};
  return DecryptBackup(job, std::cout);
}
