// Names of everything a recover run writes below the output root.
//
//   <root>/Camera Roll/<name>
//   <root>/Photo Stream/<name>
//   <root>/App Photos/<appName>/<name>
//   <root>/App Video/<appName>/<name>                  (singular "App Video")
//   <root>/Message/<conversation name>-<timestamp>/<base>.txt, <base>.html
//   <root>/Message/sms.csv
//   <root>/Message Attachments/<name>
//   <root>/Contacts/<timestamp>/Contacts.html, Contacts.csv
//   <root>/CallHistory/CallHistory_<timestamp>.html
//   <root>/Notes/Notes_<timestamp>.html
//   <root>/WhatsApp Message/<chat base>-<timestamp>/<chat base>.txt, .csv, .html
//   <root>/WhatsApp Attachments/<name>
//
// The timestamp is made once per run. Every name taken from a record (a
// conversation name, a chat base, an app name, a media name) passes through
// SafeName, so that no record can place a file outside the output root.
// Per-conversation, per-chat and media files are made unique: an existing
// "IMG_0001.JPG" makes the next one "IMG_0001(1).JPG", then "IMG_0001(2).JPG".
#pragma once

#include <ctime>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "model/records.h"

namespace retrivo {

inline constexpr std::string_view kCameraRollFolder = "Camera Roll";
inline constexpr std::string_view kPhotoStreamFolder = "Photo Stream";
inline constexpr std::string_view kAppPhotosFolder = "App Photos";
inline constexpr std::string_view kAppVideosFolder = "App Video";
inline constexpr std::string_view kMessagesFolder = "Message";
inline constexpr std::string_view kMessagesCsvName = "sms.csv";
inline constexpr std::string_view kMessageAttachmentsFolder = "Message Attachments";
inline constexpr std::string_view kContactsFolder = "Contacts";
inline constexpr std::string_view kCallHistoryFolder = "CallHistory";
inline constexpr std::string_view kNotesFolder = "Notes";
inline constexpr std::string_view kWhatsAppFolder = "WhatsApp Message";
inline constexpr std::string_view kWhatsAppAttachmentsFolder = "WhatsApp Attachments";

// Name of anything that has none.
inline constexpr std::string_view kUnknownName = "Unknown";

// Longest name SafeName leaves, in bytes: room for "-<timestamp>", "(n)" and
// an extension within the usual 255-byte limit of one path component.
inline constexpr size_t kMaxSafeNameBytes = 200;

// "%04d%02d%02d%02d%02d%02d" of `when` in local time, e.g. "20140315093012".
std::string ExportTimestamp(std::time_t when);

// A name safe as one path component: '/', '\' and control characters become
// '_'; a name of dots only ("." or "..") has its dots replaced; a name longer
// than kMaxSafeNameBytes is shortened at a character boundary, keeping a
// short extension; an empty result becomes "Unknown".
std::string SafeName(std::string_view name);

// `wanted` when nothing exists there (a dangling link counts as existing);
// otherwise the first free "<stem>(n)<extension>" beside it, n = 1, 2, ...;
// none when no number up to 99999 is free.
std::optional<std::filesystem::path> UniquePath(const std::filesystem::path& wanted);

// UniquePath for the many files of one run, which may share a name by the
// thousand ("IMG_0001.JPG" of every camera folder, "image0.jpeg" of every
// message): it remembers the number it last gave each wanted path and goes
// on from there, instead of testing every name before it again. The same
// names as UniquePath while the files it named stay: Forget a wanted path
// whose file was removed, so that its number is given again.
class UniqueNames {
 public:
  [[nodiscard]] std::optional<std::filesystem::path> Take(const std::filesystem::path& wanted);
  void Forget(const std::filesystem::path& wanted);

 private:
  // Wanted path -> the number last given for it (only names that needed one).
  std::unordered_map<std::string, int> numbered_;
};

// A conversation row's `contactName`, or "Unknown" when it is empty.
std::string ConversationName(const MessageItem& row);

// ConversationName + "(" + address + ")", or the name alone without address.
std::string ConversationBase(const MessageItem& row);

// memberNames + "(" + memberNumbers + ")", memberNumbers alone when there are
// no names, `chatName` for a group (memberNames holding a comma), "Unknown"
// when that is empty.
std::string ChatBase(const WhatsAppMessage& row);

// The peer of a message in transcripts and print: name + "(" + number + ")",
// or the number alone when the name is empty or "Unknown".
std::string PeerText(std::string_view name, std::string_view number);

// The sender shown on a page: the name, or the number when the name is empty
// or "Unknown".
std::string_view SenderText(std::string_view name, std::string_view number);

}  // namespace retrivo
