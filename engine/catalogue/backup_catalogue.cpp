/*
 * Builds the list of backups under a backup root: it lists candidate entries, reads each folder's
 * Info.plist summary, decides whether the backup is encrypted, and sorts the result newest first.
 * ReadBackupList drives ReadBackupFolder for each path, and that function calls ReadInfoPlistFile,
 * then IsEncrypted, then FolderText. The encryption test asks Manifest.plist first, through
 * libplist, and falls back to probing the address book's first bytes only when that gives no
 * answer. Backup dates are parsed into a UTC instant with plain day arithmetic on the Gregorian
 * calendar, then written back out in local standard time.
 */
#include "engine/catalogue/backup_catalogue.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <system_error>

#include <plist/plist.h>

#include "engine/catalogue/info_plist_text.h"
#include "engine/manifest/known_files.h"
#include "engine/manifest/manifest.h"
#include "platform/backup_file.h"
#include "platform/local_time.h"
#include "platform/paths.h"

namespace retrivo {
namespace {

// Where the desktop sync software keeps its backups, below the
// application-data folder.
constexpr std::string_view kBackupRootBelowAppData = "Apple Computer/MobileSync/Backup";

// The encryption test reads this much of the address book and compares the
// first bytes with the SQLite file header's start.
constexpr size_t kEncryptionProbeBytes = 512;
// Only these six characters are compared, each through AsciiLower, so "sqlite" or "SQLITE" at the
// start also counts as plain.
constexpr std::string_view kSqliteMagic = "SQLite";
constexpr std::string_view kMddataSuffix = ".mddata";

constexpr int64_t kSecondsPerDay = 86400;

// ASCII only and independent of locale: every byte outside 'A'..'Z', non-ASCII bytes included, is
// returned unchanged.
char AsciiLower(char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

// Days since 1970-01-01 of a proleptic Gregorian date (H. Hinnant's algorithm).
int64_t DaysFromCivil(int64_t year, int64_t month, int64_t day) {
  // Counting January and February as the end of the previous year puts the leap day last, so
  // dayOfYear needs no leap correction. Traced: 2000-03-01 gives era 5, yearOfEra 0, dayOfYear 0,
  // result 730485 - 719468 = 11017, which is 10957 (2000-01-01) + 31 + 29.
  year -= month <= 2 ? 1 : 0;
  // Rounds the era toward minus infinity for negative years, so yearOfEra always stays in 0..399.
  const int64_t era = (year >= 0 ? year : year - 399) / 400;
  const int64_t yearOfEra = year - era * 400;
  const int64_t dayOfYear = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
  const int64_t dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
  // The offset makes 1970-01-01 come out as 0: year 1969, dayOfYear 306, yearOfEra 369, dayOfEra
  // 135080, and 4 * 146097 + 135080 - 719468 = 0.
  return era * 146097 + dayOfEra - 719468;
}

// The inverse of DaysFromCivil.
void CivilFromDays(int64_t days, int64_t& year, int64_t& month, int64_t& day) {
  // Shifts the count so that day 0 is a March 1; the era is then floored for negative days, as in
  // DaysFromCivil.
  days += 719468;
  const int64_t era = (days >= 0 ? days : days - 146096) / 146097;
  const int64_t dayOfEra = days - era * 146097;
  const int64_t yearOfEra =
      (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
  const int64_t dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
  // monthIndex runs 0..11 counted from March, so indexes 10 and 11 are January and February of the
  // following civil year.
  const int64_t monthIndex = (5 * dayOfYear + 2) / 153;
  day = dayOfYear - (153 * monthIndex + 2) / 5 + 1;
  month = monthIndex < 10 ? monthIndex + 3 : monthIndex - 9;
  year = yearOfEra + era * 400 + (month <= 2 ? 1 : 0);
}

// Reads a decimal number of 1 to 9 digits at `text[at]`.
bool ReadNumber(std::string_view text, size_t& at, int64_t& number) {
  const size_t start = at;
  number = 0;
  // At most nine digits are taken, so the number always fits. A tenth digit stays unread, and the
  // caller then finds a digit where it expects a separator and fails.
  while (at < text.size() && at - start < 9 && text[at] >= '0' && text[at] <= '9') {
    number = number * 10 + (text[at++] - '0');
  }
  // False when no digit stands at `at`; `at` is then left where it was.
  return at > start;
}

// The address-book file the encryption test reads, open, or not opened when
// neither the stored name nor the ".mddata" form is a regular file (reached
// without following a link).
platform::BackupFile OpenAddressBook(const std::filesystem::path& folder) {
  const std::string name(known_files::kAddressBookFileId);
  // In a backup with Manifest.db, files sit in a subfolder named by the first two characters of
  // their id; in older backups they sit flat in the folder.
  const std::filesystem::path stored =
      HasManifestDb(folder) ? folder / name.substr(0, 2) / name : folder / name;
  if (platform::BackupFile file = platform::OpenBackupFile(stored, folder); file.opened()) {
    return file;
  }
  std::filesystem::path mddata = stored;
  mddata += std::string(kMddataSuffix);
  return platform::OpenBackupFile(mddata, folder);
}

// The backup's own word on encryption: the "IsEncrypted" flag of its
// Manifest.plist (XML or binary). Nothing when there is no such file, it is
// not a property-list dictionary, or it has no such flag.
std::optional<bool> ManifestPlistEncryptedFlag(const std::filesystem::path& folder) {
  constexpr std::uintmax_t kLargestManifestPlist = 16u << 20;
  const std::optional<std::string> bytes =
      platform::ReadBackupFile(folder / "Manifest.plist", kLargestManifestPlist);
  if (!bytes || bytes->empty()) return std::nullopt;
  plist_t root = nullptr;
  // The return value is not checked; a failed parse is caught by `root` staying null.
  plist_from_memory(bytes->data(), static_cast<uint32_t>(bytes->size()), &root);
  if (!root) return std::nullopt;
  std::optional<bool> encrypted;
  // A root of any other type, or a flag that is missing or not a boolean, leaves `encrypted`
  // empty, so the caller falls back to the older test.
  if (plist_get_node_type(root) == PLIST_DICT) {
    plist_t flag = plist_dict_get_item(root, "IsEncrypted");
    if (flag && plist_get_node_type(flag) == PLIST_BOOLEAN) {
      uint8_t value = 0;
      plist_get_bool_val(flag, &value);
      encrypted = value != 0;
    }
  }
  // The flag node belongs to `root` and is freed with it.
  plist_free(root);
  return encrypted;
}

// The older test, for backups whose Manifest.plist does not say: an address
// book that exists but does not begin with "SQLite" (any case).
bool AddressBookLooksEncrypted(const std::filesystem::path& folder) {
  const platform::BackupFile addressBook = OpenAddressBook(folder);
  // A missing address book counts as not encrypted.
  if (!addressBook.opened()) return false;
  std::array<char, kEncryptionProbeBytes> head{};
  const ssize_t read = platform::ReadUpTo(addressBook.fd.get(), head.data(), head.size());
  // A failed read counts as zero bytes and so reports encrypted, just as an empty or short file
  // does.
  const size_t got = read > 0 ? static_cast<size_t>(read) : 0;
  if (got < kSqliteMagic.size()) return true;
  for (size_t i = 0; i < kSqliteMagic.size(); ++i) {
    if (AsciiLower(head[i]) != AsciiLower(kSqliteMagic[i])) return true;
  }
  return false;
}

// The folder's path as text, without a trailing separator.
std::string FolderText(const std::filesystem::path& folder) {
  std::string text = folder.string();
  // Keeps a lone "/" by stopping at one character; only the preferred separator is stripped.
  while (text.size() > 1 && text.back() == std::filesystem::path::preferred_separator) {
    text.pop_back();
  }
  return text;
}

}  // namespace

std::filesystem::path DefaultBackupRoot() {
  // An empty value falls back to the default, the same as an unset one.
  if (const char* root = std::getenv(kBackupRootVariable); root && *root) return root;
  return platform::AppDataFolder() / kBackupRootBelowAppData;
}

Status ListBackupRoot(const std::filesystem::path& root,
                      std::vector<std::filesystem::path>& backupFolders) {
  std::error_code error;
  // A failed existence check also returns false here, so it lists nothing and still reports
  // success.
  if (!std::filesystem::exists(root, error)) return kStatusOk;
  std::filesystem::directory_iterator it(root, error);
  if (error) return SystemError(error.value());
  // Errors from increment are checked at the top of the next pass and again after the loop, so a
  // failure in the middle of the listing is returned rather than ignored.
  for (const std::filesystem::directory_iterator end; it != end; it.increment(error)) {
    if (error) return SystemError(error.value());
    const std::string name = it->path().filename().string();
    // Only hidden names are skipped; plain files pass and are dropped later when no Info.plist
    // opens below them.
    if (name.empty() || name.front() == '.') continue;
    backupFolders.push_back(it->path());
  }
  return error ? SystemError(error.value()) : kStatusOk;
}

Status ReadBackupList(std::span<const std::filesystem::path> backupFolders,
                      std::vector<BackupItem>& items) {
  items.clear();
  for (const std::filesystem::path& folder : backupFolders) {
    BackupItem item;
    // A folder that fails is dropped without a trace; its status is not kept.
    if (ReadBackupFolder(folder, item) == kStatusOk) items.push_back(std::move(item));
  }
  SortBackupList(items);
  return kStatusOk;
}

Status ReadBackupFolder(const std::filesystem::path& folder, BackupItem& item) {
  // The caller's item is emptied first, and fields are gathered in `read`, so a failed read never
  // leaves partial fields in `item`.
  item = BackupItem{};
  BackupItem read;
  if (const Status status = ReadInfoPlistFile(folder / kInfoPlistName, read); status != kStatusOk) {
    return status;
  }
  // The encryption test runs only for folders whose summary was read.
  read.encrypted = IsEncrypted(folder);
  read.folder = FolderText(folder);
  item = std::move(read);
  return kStatusOk;
}

uint8_t IsEncrypted(const std::filesystem::path& folder) {
  // The Manifest.plist flag decides in both directions; the address-book probe runs only when the
  // flag gives nothing.
  if (const std::optional<bool> flag = ManifestPlistEncryptedFlag(folder)) return *flag ? 1 : 0;
  return AddressBookLooksEncrypted(folder) ? 1 : 0;
}

void SortBackupList(std::vector<BackupItem>& items) {
  const auto newerFirst = [](const BackupItem& a, const BackupItem& b) {
    // Passing b before a makes the order descending. The text is "YYYY-MM-DD HH:MM:SS", so text
    // order is date order: "2015-..." sorts before "2014-...".
    return std::lexicographical_compare(b.lastBackupDate.begin(), b.lastBackupDate.end(),
                                        a.lastBackupDate.begin(), a.lastBackupDate.end(),
                                        [](char x, char y) {
                                          // The unsigned cast makes bytes above 0x7F sort after
                                          // ASCII rather than before it.
                                          return static_cast<unsigned char>(AsciiLower(x)) <
                                                 static_cast<unsigned char>(AsciiLower(y));
                                        });
  };
  std::stable_sort(items.begin(), items.end(), newerFirst);
}

std::optional<int64_t> ParseBackupDate(std::string_view utcText) {
  // year-month-day hour:minute:second
  constexpr std::array<char, 5> kSeparators = {'-', '-', ' ', ':', ':'};
  std::array<int64_t, 6> parts{};
  size_t at = 0;
  for (size_t i = 0; i < parts.size(); ++i) {
    // Every number must be followed by its separator, but nothing is checked after the seconds, so
    // "2014-01-01 23:30:00.5" is accepted.
    if (!ReadNumber(utcText, at, parts[i])) return std::nullopt;
    if (i < kSeparators.size()) {
      if (at >= utcText.size() || utcText[at] != kSeparators[i]) return std::nullopt;
      ++at;
    }
  }
  const auto [year, month, day, hour, minute, second] = parts;
  // The day is checked only against 31, so 2014-02-30 is taken and DaysFromCivil rolls it over to
  // 2014-03-02. A second of 60 is allowed, and no number can be negative since ReadNumber reads
  // only digits.
  if (year < 1 || year > 9999 || month < 1 || month > 12 || day < 1 || day > 31 || hour > 23 ||
      minute > 59 || second > 60) {
    return std::nullopt;
  }
  // Worked number: "1970-01-02 00:00:01" gives 1 * 86400 + 1 = 86401.
  return DaysFromCivil(year, month, day) * kSecondsPerDay + hour * 3600 + minute * 60 + second;
}

std::string ConvertBackupDate(std::string_view utcText) {
  const std::optional<int64_t> utc = ParseBackupDate(utcText);
  if (!utc) return {};
  // Only the standard bias is applied, so the result is the same whether or not daylight saving is
  // in force.
  const int64_t local = *utc - platform::StandardTimeZoneBiasSeconds();
  int64_t days = local / kSecondsPerDay;
  int64_t secondOfDay = local % kSecondsPerDay;
  // Turns truncating division into floor division for instants before 1970: local -1 gives days -1
  // and secondOfDay 86399, that is 1969-12-31 23:59:59.
  if (secondOfDay < 0) {
    secondOfDay += kSecondsPerDay;
    --days;
  }
  int64_t localYear = 0, localMonth = 0, localDay = 0;
  CivilFromDays(days, localYear, localMonth, localDay);
  // Sixty-four bytes hold the longest result, even a five-digit year that the bias can push past
  // 9999.
  std::array<char, 64> text{};
  std::snprintf(text.data(), text.size(), "%04lld-%02lld-%02lld %02lld:%02lld:%02lld",
                static_cast<long long>(localYear), static_cast<long long>(localMonth),
                static_cast<long long>(localDay), static_cast<long long>(secondOfDay / 3600),
                static_cast<long long>(secondOfDay / 60 % 60),
                static_cast<long long>(secondOfDay % 60));
  return text.data();
}

}  // namespace retrivo
