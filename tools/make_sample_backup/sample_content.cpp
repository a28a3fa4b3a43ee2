#include "tools/make_sample_backup/sample_content.h"

#include <zlib.h>

#include <array>
#include <stdexcept>
#include <utility>

namespace retrivo::sample {
namespace {

void AppendBigEndian32(std::vector<uint8_t>& out, uint32_t value) {
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<uint8_t>(value >> shift));
}

// One PNG chunk: length, type, data, CRC of type and data.
void AppendPngChunk(std::vector<uint8_t>& out, std::string_view type,
                    const std::vector<uint8_t>& data) {
  AppendBigEndian32(out, static_cast<uint32_t>(data.size()));
  std::vector<uint8_t> typed(type.begin(), type.end());
  typed.insert(typed.end(), data.begin(), data.end());
  out.insert(out.end(), typed.begin(), typed.end());
  AppendBigEndian32(out, static_cast<uint32_t>(crc32(0L, typed.data(), static_cast<uInt>(typed.size()))));
}

// A small RGB picture as PNG (a screenshot in the Camera Roll).
std::vector<uint8_t> MakeScreenshotPng(const std::filesystem::path& /*scratch*/) {
  constexpr uint32_t kWidth = 8;
  constexpr uint32_t kHeight = 8;
  std::vector<uint8_t> pixels;  // per row: filter byte 0, then RGB
  for (uint32_t y = 0; y < kHeight; ++y) {
    pixels.push_back(0);
    for (uint32_t x = 0; x < kWidth; ++x) {
      pixels.push_back(static_cast<uint8_t>(x * 32));
      pixels.push_back(static_cast<uint8_t>(y * 32));
      pixels.push_back(0x80);
    }
  }
  uLongf packedSize = compressBound(static_cast<uLong>(pixels.size()));
  std::vector<uint8_t> packed(packedSize);
  if (compress(packed.data(), &packedSize, pixels.data(), static_cast<uLong>(pixels.size())) != Z_OK) {
    throw std::runtime_error("cannot compress the sample picture");
  }
  packed.resize(packedSize);

  std::vector<uint8_t> png = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
  std::vector<uint8_t> header;
  AppendBigEndian32(header, kWidth);
  AppendBigEndian32(header, kHeight);
  header.insert(header.end(), {8, 2, 0, 0, 0});  // 8-bit RGB, deflate, no interlace
  AppendPngChunk(png, "IHDR", header);
  AppendPngChunk(png, "IDAT", packed);
  AppendPngChunk(png, "IEND", {});
  return png;
}

constexpr std::string_view kSpringboardPlist = R"(<?xml version="1.0" encoding="UTF-8"?>
<!DOCTYPE plist PUBLIC "-//Apple//DTD PLIST 1.0//EN" "http://www.apple.com/DTDs/PropertyList-1.0.dtd">
<plist version="1.0">
<dict>
	<key>SBAutoLockTime</key>
	<integer>60</integer>
	<key>SBShowBatteryPercentage</key>
	<true/>
</dict>
</plist>
)";

constexpr std::string_view kJournalEntry =
    "Saturday: walked to the lighthouse with Ann & Bob, fish and chips after.\n";

}  // namespace

SampleFile FileFromBytes(std::string domain, std::string relativePath, std::vector<uint8_t> bytes) {
  return {std::move(domain), std::move(relativePath),
          [bytes = std::move(bytes)](const std::filesystem::path&) { return bytes; }};
}

SampleFile FileFromText(std::string domain, std::string relativePath, std::string_view text) {
  return FileFromBytes(std::move(domain), std::move(relativePath),
                       std::vector<uint8_t>(text.begin(), text.end()));
}

SampleFile FileMadeAtRunTime(std::string domain, std::string relativePath, MakeBytes makeBytes) {
  return {std::move(domain), std::move(relativePath), std::move(makeBytes)};
}

std::vector<SampleFile> SampleFiles(BackupGeneration generation) {
  std::vector<SampleFile> files;
  files.push_back(FileFromText("HomeDomain", "Library/Preferences/com.apple.springboard.plist",
                               kSpringboardPlist));
  files.push_back(FileMadeAtRunTime("CameraRollDomain", "Media/DCIM/100APPLE/IMG_0001.PNG",
                                    MakeScreenshotPng));
  files.push_back(FileFromText(generation == BackupGeneration::kManifestDb
                                   ? "AppDomain-com.example.journal"
                                   : "AppDomain-com.example.diary",
                               "Documents/entry.txt", kJournalEntry));
  return files;
}

}  // namespace retrivo::sample
