#include "engine/catalogue/info_plist_text.h"

#include <array>
#include <functional>
#include <optional>
#include <system_error>

#include "engine/catalogue/backup_catalogue.h"
#include "platform/backup_file.h"

namespace retrivo {
namespace {

constexpr std::string_view kDisplayNameKey = "<key>Display Name</key>";
constexpr std::string_view kLastBackupDateKey = "<key>Last Backup Date</key>";
constexpr std::string_view kPhoneNumberKey = "<key>Phone Number</key>";
constexpr std::string_view kProductVersionKey = "<key>Product Version</key>";
constexpr std::string_view kSerialNumberKey = "<key>Serial Number</key>";

// Major system version from which `iosTwelveOrLater` is set.
constexpr long kIosTwelve = 12;

// Longer lines (base64 data of other keys) are cut; no key or value of ours
// is near this long.
constexpr size_t kMaxLineBytes = 64 * 1024;

// Gives the next line (without its end-of-line characters); false at the end.
using NextLine = std::function<bool(std::string&)>;

void TrimLineEnd(std::string& line) {
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
}

// What follows `open` in `line`, cut at the first `close`; empty when `open`
// is missing.
std::string ValueBetween(std::string_view line, std::string_view open, std::string_view close) {
  const size_t closeAt = line.find(close);
  if (closeAt != std::string_view::npos) line = line.substr(0, closeAt);
  const size_t openAt = line.find(open);
  if (openAt == std::string_view::npos) return {};
  return DecodeXmlEntities(line.substr(openAt + open.size()));
}

std::string StringValue(std::string_view line) {
  return ValueBetween(line, "<string>", "</string>");
}

// "2014-01-01T23:30:00Z" -> "2014-01-01 23:30:00" in local standard time, or
// the text with "T" and "Z" mended when it is no date.
// Sets the item's date text (local, or the raw text when it is not a date)
// and its instant.
void SetBackupDate(std::string_view line, BackupItem& item) {
  std::string text = ValueBetween(line, "<date>", "</date>");
  if (const size_t t = text.find('T'); t != std::string::npos) text[t] = ' ';
  if (const size_t z = text.find('Z'); z != std::string::npos) text.resize(z);
  std::string local = ConvertBackupDate(text);
  item.lastBackupTime = ParseBackupDate(text);
  item.lastBackupDate = local.empty() ? text : local;
}

// Leading decimal digits of the string value, as atoi reads them.
long LeadingNumber(std::string_view text) {
  size_t i = 0;
  while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
  long number = 0;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    if (number < 1'000'000) number = number * 10 + (text[i] - '0');
  }
  return number;
}

void ReadInfoPlistLines(const NextLine& nextLine, BackupItem& item) {
  std::string line;
  std::string value;
  bool haveLine = nextLine(line);
  while (haveLine) {
    TrimLineEnd(line);
    if (line.find(kDisplayNameKey) != std::string::npos) {
      if (!nextLine(value)) return;
      TrimLineEnd(value);
      item.displayName = StringValue(value);
    } else if (line.find(kLastBackupDateKey) != std::string::npos) {
      if (!nextLine(value)) return;
      TrimLineEnd(value);
      SetBackupDate(value, item);
    } else if (line.find(kPhoneNumberKey) != std::string::npos) {
      if (!nextLine(value)) return;
      TrimLineEnd(value);
      item.phoneNumber = StringValue(value);
    } else if (line.find(kProductVersionKey) != std::string::npos) {
      if (!nextLine(value)) return;
      TrimLineEnd(value);
      item.iosTwelveOrLater = LeadingNumber(StringValue(value)) >= kIosTwelve ? 1 : 0;
    } else if (line.find(kSerialNumberKey) != std::string::npos) {
      if (!nextLine(value)) return;
      TrimLineEnd(value);
      item.serialNumber = StringValue(value);
      return;  // nothing after the serial number is read
    }
    haveLine = nextLine(line);
  }
}

}  // namespace

std::string DecodeXmlEntities(std::string_view text) {
  struct Entity {
    std::string_view name;
    char character;
  };
  static constexpr std::array<Entity, 5> kEntities = {
      {{"&amp;", '&'}, {"&lt;", '<'}, {"&gt;", '>'}, {"&quot;", '"'}, {"&apos;", '\''}}};
  std::string decoded;
  decoded.reserve(text.size());
  for (size_t i = 0; i < text.size();) {
    bool replaced = false;
    if (text[i] == '&') {
      for (const Entity& entity : kEntities) {
        if (text.substr(i, entity.name.size()) == entity.name) {
          decoded.push_back(entity.character);
          i += entity.name.size();
          replaced = true;
          break;
        }
      }
    }
    if (!replaced) decoded.push_back(text[i++]);
  }
  return decoded;
}

void ReadInfoPlistText(std::string_view text, BackupItem& item) {
  size_t offset = 0;
  const NextLine nextLine = [&](std::string& line) {
    if (offset >= text.size()) return false;
    size_t end = text.find('\n', offset);
    if (end == std::string_view::npos) end = text.size();
    line.assign(text.substr(offset, end - offset));
    offset = end + 1;
    return true;
  };
  ReadInfoPlistLines(nextLine, item);
}

Status ReadInfoPlistFile(const std::filesystem::path& infoPlist, BackupItem& item) {
  // Never through a link, never blocking on a FIFO; a file that grows while
  // it is read is still read no further than its size when opened.
  const std::optional<std::string> bytes = platform::ReadBackupFile(infoPlist, kMaxInfoPlistBytes);
  if (!bytes) return kStatusMissing;
  size_t offset = 0;
  const NextLine nextLine = [&](std::string& line) {
    line.clear();
    bool any = false;
    while (offset < bytes->size()) {
      const char c = (*bytes)[offset++];
      any = true;
      if (c == '\n') break;
      if (line.size() < kMaxLineBytes) line.push_back(c);
    }
    return any;
  };
  ReadInfoPlistLines(nextLine, item);
  return kStatusOk;
}

}  // namespace retrivo
