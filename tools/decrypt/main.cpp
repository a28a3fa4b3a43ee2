// The decryption tool: opens a password-protected backup and writes its
// files, decrypted, into an output folder.
//
//   tool <backup folder> <output folder>
//
// The password is the first line of standard input (a trailing line feed,
// and a carriage return before it, are not part of it; an empty line is an
// empty password). It is never taken from the command line, where other
// users could read it.
#include <iostream>
#include <string>

#include "tools/decrypt/backup_decryptor.h"

namespace {
constexpr size_t kMaxPasswordBytes = 4096;
}

int main(int argc, char** argv) {
  using namespace retrivo::backupcrypto;
  if (argc != 3) {
    std::cout << "Usage: tool <backup folder> <output folder>  (password on standard input)"
              << std::endl;
    return kExitUsage;
  }
  std::string password;
  for (int c; (c = std::cin.get()) != std::char_traits<char>::eof() && c != '\n';) {
    if (password.size() >= kMaxPasswordBytes) {
      std::cout << "Error: the password is too long" << std::endl;
      return kExitUsage;
    }
    password.push_back(static_cast<char>(c));
  }
  if (!password.empty() && password.back() == '\r') password.pop_back();
  DecryptJob job{argv[1], argv[2], std::move(password)};
  return DecryptBackup(job, std::cout);
}
