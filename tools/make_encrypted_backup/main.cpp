// make_encrypted_backup: writes a password-protected twin of a plain backup.
//
//   make_encrypted_backup [--sha256-rounds N] [--sha1-rounds N] [--class C]
//                         [--plain-manifest | --padded-manifest]
//                         <plain backup> <output folder>
//
// Manifest.db is encrypted unpadded, as the phone writes it, unless
// --padded-manifest asks for PKCS#7 padding.
//
// The password is the first line of standard input.
#include <CLI/CLI.hpp>

#include <iostream>
#include <string>

#include "tools/make_encrypted_backup/backup_encryptor.h"

int main(int argc, char** argv) {
  retrivo::backupcrypto::EncryptOptions options;
  std::string plain, output;
  CLI::App app{"Writes a password-protected twin of a plain backup (password on standard input)"};
  app.add_option("plain", plain, "plain backup folder")->required();
  app.add_option("output", output, "folder to write (new or empty)")->required();
  app.add_option("--sha256-rounds", options.sha256Rounds, "rounds of the first password stage");
  app.add_option("--sha1-rounds", options.sha1Rounds, "rounds of the second password stage");
  auto* plainFlag =
      app.add_flag("--plain-manifest", options.plainManifestDb, "leave Manifest.db unencrypted");
  app.add_flag("--padded-manifest", options.padManifestDb,
               "pad the encrypted Manifest.db (the phone does not)")
      ->excludes(plainFlag);
  app.add_option("--class", options.fileClass, "protection class of the files")
      ->check(CLI::Range(1, 4));
  CLI11_PARSE(app, argc, argv);
  options.plainFolder = plain;
  options.outputFolder = output;
  std::getline(std::cin, options.password);
  if (!options.password.empty() && options.password.back() == '\r') options.password.pop_back();
  std::string error;
  if (!retrivo::backupcrypto::EncryptBackup(options, error)) {
    std::cerr << "make_encrypted_backup: " << error << std::endl;
    return 1;
  }
  return 0;
}
