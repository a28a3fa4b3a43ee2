/*
 * Helpers for the scan tests: byte buffers that begin with a media file's header and are
 * zero-padded to a size, whole-file reads and writes, and a runner for the command-line tool. The
 * buffers can be written into fixture backups with WriteFile so that the type of each file shows
 * in its first bytes.
 */
#include "scan_fixtures.h"

#include <stdlib.h>
#include <sys/wait.h>

#include <fstream>
#include <iterator>

namespace retrivo::test {

// The head is copied whole; a size smaller than the head leaves it as it is, never cut.
std::vector<uint8_t> Padded(std::string_view head, size_t size) {
  std::vector<uint8_t> bytes(head.begin(), head.end());
  if (bytes.size() < size) bytes.resize(size, 0);
  return bytes;
}

using namespace std::string_view_literals;

std::vector<uint8_t> JpegFile(size_t size) {
  // The sv literal keeps the embedded zero bytes, where a plain C string would end at the first
  // one.
  return Padded("\xFF\xD8\xFF\xE0\x00\x10JFIF\x00"sv, size);
}
std::vector<uint8_t> PngFile(size_t size) {
  return Padded("\x89PNG\r\n\x1A\n\x00\x00\x00\x0DIHDR"sv, size);
}
std::vector<uint8_t> Mp4File(size_t size) {
  // The literal is split because a hex escape runs on through every following hex digit: \x18
  // followed by f would be read as one escape.
  return Padded(
      "\x00\x00\x00\x18"
      "ftypmp42"sv,
      size);
}
std::vector<uint8_t> MovFile(size_t size) {
  return Padded(
      "\x00\x00\x00\x14"
      "ftypqt  "sv,
      size);
}
std::vector<uint8_t> WavFile(size_t size) {
  return Padded("RIFF\x24\x00\x00\x00WAVEfmt "sv, size);
}

void WriteFile(const std::filesystem::path& path, const std::vector<uint8_t>& bytes) {
  // Missing parent folders are made first; an existing file is overwritten.
  std::filesystem::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
}

std::vector<uint8_t> ReadFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  // Reads every byte; a file that cannot be opened gives an empty vector.
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::string ReadText(const std::filesystem::path& path) {
  const std::vector<uint8_t> bytes = ReadFile(path);
  return {bytes.begin(), bytes.end()};
}

int RunCli(const std::filesystem::path& home, const std::string& arguments,
           const std::filesystem::path& output) {
  // HOME, XDG_DATA_HOME and TZ are set for this command only, through env; the paths are
  // single-quoted, arguments go in as they are, and stdout and stderr both go to output.
  const std::string command = "env HOME='" + home.string() + "' XDG_DATA_HOME='" +
                              (home / "data").string() + "' TZ=UTC0 '" + RETRIVO_CLI + "' " +
                              arguments + " >'" + output.string() + "' 2>&1";
  const int status = std::system(command.c_str());
  // std::system gives a wait status: the exit code when the tool exited, -1 when it ended another
  // way.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace retrivo::test
