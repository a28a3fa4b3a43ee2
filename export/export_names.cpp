/*
 * Builds the names a run writes below the output root and keeps them unique. SafeName reduces any
 * text taken from a record to one path component, and the Base and Text functions compose names
 * and peer labels from record fields. FirstFreeFrom probes the disk for the first unused numbered
 * variant of a path. UniquePath always starts probing at the bare name, while UniqueNames keeps
 * the last number it gave each wanted path and resumes after it.
 */
#include "export/export_names.h"

#include <algorithm>
#include <cstdio>
#include <system_error>
#include <utility>

namespace retrivo {
namespace {

constexpr size_t kMaxKeptExtensionBytes = 16;
constexpr int kMaxUniqueNumber = 99999;

bool IsUnsafeByte(unsigned char c) {
  // Only separators and control bytes are replaced; bytes of 0x80 and up pass, so UTF-8 names keep
  // their characters.
  return c == '/' || c == '\\' || c < 0x20 || c == 0x7F;
}

// The longest prefix of `text` of at most `limit` bytes that ends on a UTF-8
// character boundary.
std::string_view CutAtBoundary(std::string_view text, size_t limit) {
  if (text.size() <= limit) return text;
  // text[end] is the first byte left out; stepping back over continuation bytes keeps a multi-byte
  // character whole, e.g. limit 3 on "ab\xC3\xA9c" stops at 2 and gives "ab".
  size_t end = limit;
  while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
  return text.substr(0, end);
}

bool NameIsUnknown(std::string_view name) {
  return name.empty() || name == kUnknownName;
}

}  // namespace

std::string ExportTimestamp(std::time_t when) {
  std::tm local{};
  // A time that cannot be converted gives fourteen zeros, which still has the shape of a
  // timestamp.
  if (localtime_r(&when, &local) == nullptr) return "00000000000000";
  char text[32];
  std::snprintf(text, sizeof text, "%04d%02d%02d%02d%02d%02d", local.tm_year + 1900,
                local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec);
  return text;
}

std::string SafeName(std::string_view name) {
  std::string safe(name);
  for (char& c : safe) {
    if (IsUnsafeByte(static_cast<unsigned char>(c))) c = '_';
  }
  // Only a name made entirely of dots is replaced, so "..." becomes "___" while "a.b" stays.
  if (!safe.empty() && safe.find_first_not_of('.') == std::string::npos) {
    safe.assign(safe.size(), '_');
  }
  if (safe.size() > kMaxSafeNameBytes) {
    const size_t dot = safe.rfind('.');
    // The extension is kept only when the dot is not the first byte and the extension, dot
    // included, is at most 16 bytes; e.g. a 250-byte name ending in ".jpg" becomes a stem of at
    // most 196 bytes plus ".jpg".
    const bool keepExtension =
        dot != std::string::npos && dot > 0 && safe.size() - dot <= kMaxKeptExtensionBytes;
    const std::string extension = keepExtension ? safe.substr(dot) : std::string();
    const std::string_view stem =
        CutAtBoundary(std::string_view(safe).substr(0, keepExtension ? dot : safe.size()),
                      kMaxSafeNameBytes - extension.size());
    safe = std::string(stem) + extension;
  }
  if (safe.empty()) safe = kUnknownName;
  return safe;
}

namespace {

// Whether nothing, not even a dangling link, is at `path`.
bool IsFree(const std::filesystem::path& path) {
  std::error_code error;
  // An error other than not-found makes the name count as taken, so no file is placed where its
  // absence could not be checked.
  return !std::filesystem::exists(std::filesystem::symlink_status(path, error)) &&
         (!error || error == std::errc::no_such_file_or_directory);
}

// The first free name for `wanted` from number `first` on (0: `wanted`
// itself, n: "<stem>(n)<extension>") and its number; none up to
// kMaxUniqueNumber.
std::optional<std::pair<std::filesystem::path, int>> FirstFreeFrom(
    const std::filesystem::path& wanted, int first) {
  if (first == 0 && IsFree(wanted)) return std::pair(wanted, 0);
  const std::filesystem::path folder = wanted.parent_path();
  const std::string stem = wanted.stem().string();
  const std::string extension = wanted.extension().string();
  for (int n = std::max(first, 1); n <= kMaxUniqueNumber; ++n) {
    std::filesystem::path candidate = folder / (stem + "(" + std::to_string(n) + ")" + extension);
    if (IsFree(candidate)) return std::pair(std::move(candidate), n);
  }
  return std::nullopt;
}

}  // namespace

std::optional<std::filesystem::path> UniquePath(const std::filesystem::path& wanted) {
  if (auto found = FirstFreeFrom(wanted, 0)) return std::move(found->first);
  return std::nullopt;
}

std::optional<std::filesystem::path> UniqueNames::Take(const std::filesystem::path& wanted) {
  const auto known = numbered_.find(wanted.native());
  // A path seen before resumes after its last number, e.g. after "IMG_0001(3).JPG" the search
  // starts at 4 without testing the bare name or 1 to 3 again.
  auto found = FirstFreeFrom(wanted, known != numbered_.end() ? known->second + 1 : 0);
  if (!found) return std::nullopt;
  // Only numbered results are stored; a path that got its bare name is probed from 0 next time,
  // finds that name taken and counts up from 1.
  if (found->second > 0) numbered_[wanted.native()] = found->second;
  return std::move(found->first);
}

void UniqueNames::Forget(const std::filesystem::path& wanted) {
  numbered_.erase(wanted.native());
}

std::string ConversationName(const MessageItem& row) {
  return row.contactName.empty() ? std::string(kUnknownName) : row.contactName;
}

std::string ConversationBase(const MessageItem& row) {
  std::string base = ConversationName(row);
  if (!row.address.empty()) base += "(" + row.address + ")";
  return base;
}

std::string ChatBase(const WhatsAppMessage& row) {
  std::string base;
  // A comma in memberNames marks a group, which is named by chatName instead of by its members.
  if (row.memberNames.find(',') != std::string::npos) {
    base = row.chatName;
  } else if (!row.memberNames.empty()) {
    base = row.memberNames + "(" + row.memberNumbers + ")";
  } else {
    base = row.memberNumbers;
  }
  return base.empty() ? std::string(kUnknownName) : base;
}

std::string PeerText(std::string_view name, std::string_view number) {
  if (NameIsUnknown(name)) return std::string(number);
  return std::string(name) + "(" + std::string(number) + ")";
}

std::string_view SenderText(std::string_view name, std::string_view number) {
  return NameIsUnknown(name) ? number : name;
}

}  // namespace retrivo
