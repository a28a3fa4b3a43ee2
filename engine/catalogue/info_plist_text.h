// Reading the summary of a backup's "Info.plist" by text search.
//
// The property list is not parsed as XML. It is read line by line; each value
// is taken from the line after its key line:
//
//   <key>Display Name</key>            displayName     <string>..</string>
//   <key>Last Backup Date</key>        lastBackupDate  <date>..</date>, UTC,
//                                      "T" -> " ", cut at "Z", then local time
//   <key>Phone Number</key>            phoneNumber     <string>..</string>
//   <key>Product Version</key>         iosTwelveOrLater: leading digits >= 12
//   <key>Serial Number</key>           serialNumber; reading stops here
//
// A value line without its opening tag leaves the value empty. Keys after
// "Serial Number" are never seen (so a "Product Version" placed after it
// leaves iosTwelveOrLater at 0). The five XML character entities are decoded
// in the texts taken ("Bob &amp; Ann" -> "Bob & Ann").
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "model/records.h"
#include "model/status.h"

namespace retrivo {

// Reads the text fields and `iosTwelveOrLater` of `item` from the Info.plist
// text `text`. Fields whose keys are not found are left as they are.
void ReadInfoPlistText(std::string_view text, BackupItem& item);

// Largest Info.plist read. Real ones hold the device summary, the app list
// and a few icons: well below 1 MiB, a few MiB with many apps. A larger file
// is no summary of a backup and is not read at all.
inline constexpr std::uintmax_t kMaxInfoPlistBytes = std::uintmax_t{16} << 20;

// Reads the file `infoPlist` the same way. 0, or 87 when it cannot be opened
// (not a regular file, unreadable, or larger than kMaxInfoPlistBytes).
[[nodiscard]] Status ReadInfoPlistFile(const std::filesystem::path& infoPlist, BackupItem& item);

// Replaces &amp; &lt; &gt; &quot; &apos; by their characters; any other "&"
// is kept as it stands.
[[nodiscard]] std::string DecodeXmlEntities(std::string_view text);

}  // namespace retrivo
