// Small files and folders the scan tests build for themselves.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "tests/common/temp_folder.h"

namespace retrivo::test {

// A private temporary folder, removed with everything in it.
using TempDir = TempFolder;

// `head` padded with zero bytes to `size` (at least the head itself).
std::vector<uint8_t> Padded(std::string_view head, size_t size = 512);

// Headers of files of each type, padded to 512 bytes or more.
std::vector<uint8_t> JpegFile(size_t size = 1024);  // JFIF
std::vector<uint8_t> PngFile(size_t size = 1024);
std::vector<uint8_t> Mp4File(size_t size = 2048);
std::vector<uint8_t> MovFile(size_t size = 2048);
std::vector<uint8_t> WavFile(size_t size = 1024);

void WriteFile(const std::filesystem::path& path, const std::vector<uint8_t>& bytes);
std::vector<uint8_t> ReadFile(const std::filesystem::path& path);
std::string ReadText(const std::filesystem::path& path);

// Runs retrivo-cli with `arguments` (quoted by the caller) in the UTC zone,
// its data folders under `home`, everything it prints into `output`. The
// exit code, or -1 when it did not exit.
int RunCli(const std::filesystem::path& home, const std::string& arguments,
           const std::filesystem::path& output);

}  // namespace retrivo::test
