#include "dbrecovery/apps/photos_db.h"

#include <cmath>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string_view>

#include "dbrecovery/apps/apple_date.h"
#include "dbrecovery/apps/column_roles.h"
#include "dbrecovery/apps/table_reading.h"

namespace retrivo::dbrecovery {

namespace {

constexpr std::string_view kAssetTables[] = {"ZASSET", "ZGENERICASSET"};
constexpr std::string_view kAttributesTable = "ZADDITIONALASSETATTRIBUTES";

// Every role is found by name only: no layout is assumed.
enum AssetRole : int {
  kDirectory,
  kFileName,
  kKind,
  kDateCreated,
  kLatitude,
  kLongitude,
  kTrashedState,
  kTrashedDate,
  kAttributesKey,
};
constexpr ColumnRoleSpec kAssetRoles[] = {
    {kDirectory, kNoPosition, {"ZDIRECTORY"}},
    {kFileName, kNoPosition, {"ZFILENAME"}},
    {kKind, kNoPosition, {"ZKIND"}},
    {kDateCreated, kNoPosition, {"ZDATECREATED"}},
    {kLatitude, kNoPosition, {"ZLATITUDE"}},
    {kLongitude, kNoPosition, {"ZLONGITUDE"}},
    {kTrashedState, kNoPosition, {"ZTRASHEDSTATE"}},
    {kTrashedDate, kNoPosition, {"ZTRASHEDDATE"}},
    {kAttributesKey, kNoPosition, {"ZADDITIONALATTRIBUTES"}},
};

enum AttributesRole : int { kAsset, kOriginalFileName };
constexpr ColumnRoleSpec kAttributesRoles[] = {
    {kAsset, kNoPosition, {"ZASSET"}},
    {kOriginalFileName, kNoPosition, {"ZORIGINALFILENAME"}},
};

// A number column (integer or real) as a double; nullopt for other kinds.
std::optional<double> NumberOf(const ColumnValue& column) {
  if (column.IsInteger() || column.IsReal()) return column.Number();
  return std::nullopt;
}

// Core Data seconds since 2001 (stored as a real, or as an integer when whole)
// to a record date; nullopt outside what 64-bit seconds hold.
std::optional<RecordDate> CoreDataDate(const ColumnValue& column) {
  const std::optional<double> seconds = NumberOf(column);
  if (!seconds || !(std::fabs(*seconds) < 9.2e18)) return std::nullopt;
  return AppleSecondsDate(static_cast<int64_t>(std::trunc(*seconds)));
}

// A stored path piece: valid text, no "..", no empty name. Carved rows must
// pass it, so that a misread record cannot name a file.
bool IsPathPiece(std::string_view text, bool allowSlash) {
  if (text.empty() || !IsValidText(text) || text == "." ||
      text.find("..") != std::string_view::npos) {
    return false;
  }
  if (!allowSlash && text.find('/') != std::string_view::npos) return false;
  for (const char c : text) {
    if (static_cast<unsigned char>(c) < 0x20) return false;
  }
  return true;
}

// The asset of one row, or nullopt when it names no file. Carved rows must
// look like asset rows: a "DCIM/" directory, a file name with an extension,
// and a kind of 0 or 1 when one is stored.
std::optional<PhotoAsset> DecodeAsset(const DecodedRow& row, const ColumnRoles& roles) {
  PhotoAsset asset;
  asset.deleted = row.deleted;
  asset.rowId = static_cast<int64_t>(row.rowId);
  std::optional<double> latitude, longitude;
  bool plausible = true;
  ForEachColumn(row, [&](int p, const ColumnValue& column) {
    const int role = roles.RoleAt(p);
    switch (role) {
      case kDirectory:
      case kFileName:
        if (column.IsText()) {
          (role == kDirectory ? asset.directory : asset.fileName) = std::string(column.Text());
        } else if (!column.IsNull()) {
          plausible = false;
        }
        break;
      case kKind:
        if (column.IsInteger()) asset.kind = static_cast<int32_t>(column.integer);
        break;
      case kDateCreated:
        if (const auto date = CoreDataDate(column)) {
          asset.date = date->text;
          asset.unixTime = date->unixTime;
        }
        break;
      case kLatitude:
        latitude = NumberOf(column);
        break;
      case kLongitude:
        longitude = NumberOf(column);
        break;
      case kTrashedState:
        if (column.IsInteger()) asset.trashed = column.integer == 1 ? 1 : 0;
        break;
      case kTrashedDate:
        if (const auto date = CoreDataDate(column)) asset.trashedUnixTime = date->unixTime;
        break;
      case kAttributesKey:
        if (column.IsInteger()) asset.attributesKey = column.integer;
        break;
      default:
        break;
    }
  });
  if (!plausible || !IsPathPiece(asset.directory, true) || !IsPathPiece(asset.fileName, false)) {
    return std::nullopt;
  }
  if (row.deleted != 0 &&
      (asset.directory.rfind("DCIM/", 0) != 0 || asset.fileName.find('.') == std::string::npos ||
       (asset.kind != -1 && asset.kind != 0 && asset.kind != 1))) {
    return std::nullopt;
  }
  // -180 in both is "no position"; a position must lie on the globe.
  if (latitude && longitude && !(*latitude == kNoPhotoPosition && *longitude == kNoPhotoPosition) &&
      std::fabs(*latitude) <= 90 && std::fabs(*longitude) <= 180) {
    asset.latitude = latitude;
    asset.longitude = longitude;
  }
  return asset;
}

// The original file name of one ZADDITIONALASSETATTRIBUTES row.
struct Attributes {
  int64_t rowId = 0;  // Z_PK; 0 for carved rows
  int64_t asset = 0;  // ZASSET
  std::string originalFileName;
};

std::optional<Attributes> DecodeAttributes(const DecodedRow& row, const ColumnRoles& roles) {
  Attributes attributes;
  attributes.rowId = static_cast<int64_t>(row.rowId);
  ForEachColumn(row, [&](int p, const ColumnValue& column) {
    if (roles.Is(kAsset, p) && column.IsInteger()) attributes.asset = column.integer;
    if (roles.Is(kOriginalFileName, p) && column.IsText()) {
      attributes.originalFileName = std::string(column.Text());
    }
  });
  if (!IsPathPiece(attributes.originalFileName, false)) return std::nullopt;
  return attributes;
}

// Runs the table procedure over `table`, carving with the table's own column
// count (no fixed count is known for these tables), and hands each decoded row
// to `keep`.
void ReadRows(CSqliteFileParser& parser, std::string_view table,
              const std::function<bool(const DecodedRow& row)>& keep) {
  const auto columns = static_cast<int32_t>(parser.TableColumnNames(table).size());
  parser.SetColumnCountOverride(columns);
  ReadDecodedRows(parser, table, keep);
  parser.SetColumnCountOverride(std::nullopt);
}

// Original names by asset: live attribute rows by their own row id (which
// the asset's ZADDITIONALATTRIBUTES names) and by their ZASSET.
struct OriginalNames {
  std::map<int64_t, std::string> byAttributesKey;
  std::map<int64_t, std::string> byAssetRowId;

  [[nodiscard]] std::string For(const PhotoAsset& asset) const {
    if (const auto it = byAttributesKey.find(asset.attributesKey);
        asset.attributesKey != 0 && it != byAttributesKey.end()) {
      return it->second;
    }
    if (const auto it = byAssetRowId.find(asset.rowId);
        asset.rowId != 0 && it != byAssetRowId.end()) {
      return it->second;
    }
    return {};
  }
};

OriginalNames ReadOriginalNames(CSqliteFileParser& parser) {
  OriginalNames names;
  if (!parser.TableSql(kAttributesTable)) return names;
  const ColumnRoles roles = SchemaRoles(parser, kAttributesTable, ColumnRoles(kAttributesRoles));
  // Carved rows lost their row id, and the asset they name lost its own:
  // only live rows can be joined.
  ReadRows(parser, kAttributesTable, [&](const DecodedRow& row) {
    if (row.deleted != 0) return false;
    const auto attributes = DecodeAttributes(row, roles);
    if (!attributes) return false;
    if (attributes->rowId != 0)
      names.byAttributesKey[attributes->rowId] = attributes->originalFileName;
    if (attributes->asset != 0)
      names.byAssetRowId[attributes->asset] = attributes->originalFileName;
    return true;
  });
  return names;
}

}  // namespace

std::string PhotoAsset::RelativePath() const {
  return "Media/" + directory + "/" + fileName;
}

Status ReadPhotoAssets(const std::filesystem::path& photosDb, std::vector<PhotoAsset>& assets) {
  assets.clear();
  CSqliteFileParser parser;
  if (const Status status = parser.Open(photosDb); status != kStatusOk) return status;
  std::string_view table;
  for (const std::string_view name : kAssetTables) {
    if (parser.TableSql(name)) {
      table = name;
      break;
    }
  }
  if (table.empty()) return kStatusMissing;

  const ColumnRoles roles = SchemaRoles(parser, table, ColumnRoles(kAssetRoles));
  std::vector<PhotoAsset> live, carved;
  ReadRows(parser, table, [&](const DecodedRow& row) {
    auto asset = DecodeAsset(row, roles);
    if (!asset) return false;
    (asset->deleted != 0 ? carved : live).push_back(std::move(*asset));
    return true;
  });
  const OriginalNames names = ReadOriginalNames(parser);

  // A carved row naming the file of a live row is an older copy of that row
  // (the library rewrites rows often); a file named by several carved rows is
  // kept once, from the row that holds the most.
  std::set<std::string> liveFiles;
  for (PhotoAsset& asset : live) {
    asset.originalFileName = names.For(asset);
    liveFiles.insert(asset.RelativePath());
  }
  std::map<std::string, PhotoAsset> carvedByFile;
  const auto weight = [](const PhotoAsset& a) {
    return (a.unixTime ? 2 : 0) + (a.latitude ? 1 : 0) + (a.kind != -1 ? 1 : 0);
  };
  for (PhotoAsset& asset : carved) {
    const std::string file = asset.RelativePath();
    if (liveFiles.count(file) != 0) continue;
    asset.originalFileName = names.For(asset);
    const auto [it, added] = carvedByFile.try_emplace(file, asset);
    if (!added && weight(asset) > weight(it->second)) it->second = std::move(asset);
  }
  assets = std::move(live);
  for (auto& [file, asset] : carvedByFile) assets.push_back(std::move(asset));
  return kStatusOk;
}

}  // namespace retrivo::dbrecovery
