// What the scan-type commands print: the JSON form of a scan result (keys
// are the record field names), the summary table, the progress bar, and the
// backup item of a folder named on the command line.
#pragma once

#include <cstdint>
#include <filesystem>
#include <iosfwd>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "model/records.h"
#include "model/status.h"

namespace retrivo {

void to_json(nlohmann::json& j, const MediaItem& m);
void to_json(nlohmann::json& j, const AttachmentItem& a);
void to_json(nlohmann::json& j, const AppFileItem& a);
void to_json(nlohmann::json& j, const MessageEdit& e);
void to_json(nlohmann::json& j, const MessageItem& m);
void to_json(nlohmann::json& j, const ContactItem& c);
void to_json(nlohmann::json& j, const CallItem& c);
void to_json(nlohmann::json& j, const NoteItem& n);
void to_json(nlohmann::json& j, const WhatsAppMessage& m);
void to_json(nlohmann::json& j, const ScanProblem& p);

}  // namespace retrivo

namespace retrivo::cli {

// Writes the whole result as one JSON document: an object of cameraRoll,
// photoStream, messages (handle id -> messages), messageAttachments, contacts,
// calls, notes, appFiles, whatsApp (chat key -> messages),
// whatsAppAttachments, problems and status, keys in byte order, indented by
// two spaces, invalid UTF-8 replaced. Records are written one by one as they
// are read from the result (memory stays flat whatever its size). False when
// the output could not be written (full disk, closed pipe).
bool WriteScanResultJson(const ScanResultSet& result, std::ostream& out);

// The same on stdout.
[[nodiscard]] bool PrintScanResultJson(const ScanResultSet& result);

// "category  items  deleted", one line per category, on stdout.
void PrintScanSummary(const ScanResultSet& result);

// "\r<label> [#########.........]  45%  <detail>" on stderr.
void DrawProgressBar(std::string_view label, int32_t percent, std::string_view detail);

// Why a scan failed, for the one line on stderr: the engine's own words for
// it (`detail`, e.g. the decryption tool's "cannot decrypt the manifest: ...")
// when there are any, else the text of the status; the status number after.
std::string ScanFailureText(Status status, const std::string& detail);

// The backup to work on: its Info.plist summary when there is one; a folder
// without Info.plist is still tried (its manifest decides whether it can be read).
BackupItem BackupItemOf(const std::filesystem::path& folder);

}  // namespace retrivo::cli
