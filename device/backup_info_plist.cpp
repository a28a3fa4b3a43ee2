/*
 * Builds the backup folder's Info.plist from the device's lockdown values, a settings dictionary
 * and files read through the file service, then writes it to disk as XML. BuildInfoPlist returns
 * an owning Plist that holds only new or copied nodes, so the caller's inputs are never taken
 * over. WriteInfoPlist replaces any existing file by unlinking it and creating a fresh one.
 */
#include "device/backup_info_plist.h"

#include <fcntl.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <ctime>

namespace retrivo::device {
namespace {

// File names looked up in one fixed device folder; each one that is read is stored as data under
// its own name.
constexpr const char* kITunesFileNames[] = {
    "ApertureAlbumPrefs", "IC-Info.sidb",      "IC-Info.sidv",     "PhotosFolderAlbums",
    "PhotosFolderName",   "PhotosFolderPrefs", "iPhotoAlbumPrefs", "iTunesApplicationIDs",
    "iTunesPrefs",        "iTunesPrefs.plist",
};

// Seconds between 1970-01-01 and 2001-01-01, the epoch of plist dates.
constexpr int64_t kPlistDateOffset = 978307200;

// Copies `valueKey` into `info` as `infoKey`. A missing value becomes an empty string, so every
// key copied this way is always present.
void CopyValue(plist_t info, const char* infoKey, plist_t values, const char* valueKey) {
  plist_t value = DictItem(values, valueKey);
  plist_dict_set_item(info, infoKey, value ? plist_copy(value) : plist_new_string(""));
}

}  // namespace

Plist BuildInfoPlist(plist_t values, plist_t iTunesSettings, const FileService& files,
                     const std::string& identifier) {
  // Without a dictionary of values nothing is built, and the caller gets a null Plist.
  if (values == nullptr || plist_get_node_type(values) != PLIST_DICT) return nullptr;
  Plist info(plist_new_dict());
  plist_t d = info.get();
  CopyValue(d, "Build Version", values, "BuildVersion");
  CopyValue(d, "Device Name", values, "DeviceName");
  CopyValue(d, "Display Name", values, "DeviceName");
  plist_dict_set_item(d, "GUID", plist_new_string("---"));
  if (plist_t v = DictItem(values, "IntegratedCircuitCardIdentity")) {
    plist_dict_set_item(d, "ICCID", plist_copy(v));
  }
  if (plist_t v = DictItem(values, "InternationalMobileEquipmentIdentity")) {
    plist_dict_set_item(d, "IMEI", plist_copy(v));
  }
  plist_dict_set_item(
      d, "Last Backup Date",
      plist_new_date(static_cast<int32_t>(std::time(nullptr) - kPlistDateOffset), 0));
  if (auto phone = StringValue(DictItem(values, "PhoneNumber"))) {
    plist_dict_set_item(d, "Phone Number", plist_new_string(phone->c_str()));
  }
  CopyValue(d, "Product Type", values, "ProductType");
  CopyValue(d, "Product Version", values, "ProductVersion");
  CopyValue(d, "Serial Number", values, "SerialNumber");
  plist_dict_set_item(d, "Target Identifier", plist_new_string(identifier.c_str()));
  plist_dict_set_item(d, "Target Type", plist_new_string("Device"));
  std::string upper = identifier;
  // The cast to unsigned char keeps bytes above 127 valid input for toupper.
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  plist_dict_set_item(d, "Unique Identifier", plist_new_string(upper.c_str()));

  if (auto books = files.ReadWholeFile("/Books/iBooksData2.plist")) {
    plist_dict_set_item(
        d, "iBooks Data 2",
        plist_new_data(reinterpret_cast<const char*>(books->data()), books->size()));
  }
  // The dictionary is added even when no file was read, so this key is always present.
  plist_t iTunesFiles = plist_new_dict();
  for (const char* name : kITunesFileNames) {
    if (auto data = files.ReadWholeFile(std::string("/iTunes_Control/iTunes/") + name)) {
      plist_dict_set_item(
          iTunesFiles, name,
          plist_new_data(reinterpret_cast<const char*>(data->data()), data->size()));
    }
  }
  plist_dict_set_item(d, "iTunes Files", iTunesFiles);
  const bool haveSettings =
      iTunesSettings != nullptr && plist_get_node_type(iTunesSettings) == PLIST_DICT;
  plist_dict_set_item(d, "iTunes Settings",
                      haveSettings ? plist_copy(iTunesSettings) : plist_new_dict());
  plist_dict_set_item(d, "iTunes Version", plist_new_string("10.0.1"));
  return info;
}

int WriteInfoPlist(const std::filesystem::path& folder, plist_t info) {
  const std::filesystem::path path = folder / "Info.plist";
  // Unlinking first, then opening with O_EXCL and O_NOFOLLOW, means an existing file or link at
  // this name is never written through. A name that reappears in between makes the open fail.
  if (::unlink(path.c_str()) != 0 && errno != ENOENT) return errno;
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return errno;
  int error = 0;
  if (info != nullptr) {
    const std::string xml = ToXml(info);
    const char* p = xml.data();
    size_t left = xml.size();
    // Retries interrupted and short writes until the whole XML is out. The first hard failure
    // stops writing and is kept.
    while (left > 0) {
      const ssize_t n = ::write(fd, p, left);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        error = errno ? errno : EIO;
        break;
      }
      p += n;
      left -= static_cast<size_t>(n);
    }
  }
  // A close failure is reported only when the writing itself succeeded.
  if (::close(fd) != 0 && error == 0) error = errno;
  return error;
}

}  // namespace retrivo::device
