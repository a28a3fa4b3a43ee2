// The "Info.plist" this side writes into the backup folder before it asks
// for a backup. Keys, in this order (values from the device's lockdown
// values unless said otherwise):
//
//   "Build Version"      BuildVersion
//   "Device Name"        DeviceName
//   "Display Name"       DeviceName
//   "GUID"               "---"
//   "ICCID"              IntegratedCircuitCardIdentity, when present
//   "IMEI"               InternationalMobileEquipmentIdentity, when present
//   "Last Backup Date"   now (a date)
//   "Phone Number"       PhoneNumber, when present and a string
//   "Product Type"       ProductType
//   "Product Version"    ProductVersion
//   "Serial Number"      SerialNumber
//   "Target Identifier"  the device identifier
//   "Target Type"        "Device"
//   "Unique Identifier"  the device identifier in upper case
//   "iBooks Data 2"      data of "/Books/iBooksData2.plist", when not empty
//   "iTunes Files"       {name: data} of the non-empty files among
//                        "/iTunes_Control/iTunes/" + kITunesFileNames
//   "iTunes Settings"    the lockdown domain "com.apple.iTunes" ({} without)
//   "iTunes Version"     "10.0.1"
#pragma once

#include <filesystem>
#include <string>

#include "device/file_service.h"
#include "device/plist_node.h"
#include "model/status.h"

namespace retrivo::device {

// `values`: all lockdown values; `iTunesSettings`: the "com.apple.iTunes"
// domain or null. Null when `values` is not a dictionary.
Plist BuildInfoPlist(plist_t values, plist_t iTunesSettings, const FileService& files,
                     const std::string& identifier);

// Replaces `folder`/Info.plist with `info` as XML (an empty file when `info`
// is null). 0 or an errno.
[[nodiscard]] int WriteInfoPlist(const std::filesystem::path& folder, plist_t info);

}  // namespace retrivo::device
