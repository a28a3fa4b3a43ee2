// Records that the recovery engine hands to the front ends and the export job.
//
// Plain value types. Text is UTF-8 everywhere; paths inside records are the
// full path of a stored file as text. `deleted` is 0 for a live database row
// and 1 for a row recovered from deleted space of its database.
//
// Dates of recovered items are display text in local time,
// "%04d-%02d-%02d %02d:%02d:%02d", written by the reader that decoded them
// (empty when the stored value cannot be broken down into local time).
// Beside the text, `unixTime` keeps the instant itself (seconds since
// 1970-01-01 UTC) whenever the stored value was understood, so that exports can
// state it in UTC or with its zone.
//
// File sizes are 64 bits wide: a 5 GiB video shows 5 GiB.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "model/record_list.h"

namespace retrivo {

// One backup folder found in the backup root.
struct BackupItem {
  uint8_t encrypted = 0;                  // address-book database does not begin with "SQLite"
  uint8_t iosTwelveOrLater = 0;           // major "Product Version" number >= 12
  std::string lastBackupDate;             // "%Y-%m-%d %H:%M:%S" local, or the raw text
  std::optional<int64_t> lastBackupTime;  // instant of lastBackupDate, when understood
  std::string phoneNumber;                // "Phone Number"
  std::string serialNumber;               // "Serial Number"
  std::string folder;                     // full path of the backup folder, no trailing separator
  std::string displayName;                // "Display Name"
};

// One file of a backup as its manifest lists it.
struct ManifestEntry {
  std::string domainPath;  // domain + "-" + relative path, or the domain alone
  std::string fileId;      // 40 lowercase hex digits: name of the stored file
};

// An earlier text of an edited message.
struct MessageEdit {
  std::string date;                 // when this version was written
  std::optional<int64_t> unixTime;  // instant of `date`, when it was understood
  std::string text;
};

// Keys of the conversation map from this value on name group chats (the
// chat's row id added to it), below it the correspondent's handle.
inline constexpr uint32_t kGroupConversationKeyBase = 0x40000000;

// One text message.
struct MessageItem {
  int32_t deleted = 0;
  int32_t outgoing = 0;   // 1 = sent by the phone's owner
  int32_t messageId = 0;  // low 32 bits of the row id; 0 for carved rows
  int32_t handleId = 0;   // correspondent's handle, or a group chat's key (from
                          // kGroupConversationKeyBase): key of the conversation map
  std::string date;
  std::optional<int64_t> unixTime;  // instant of `date`, when it was understood
  std::string address;              // correspondent's (in a group: the sender's) number or address
  std::string contactName;          // contact whose phones contain `address`, or empty
  std::string text;                 // U+FFFC marks where an attachment stands
  std::string attachmentText;       // file name text of the first attachment
  // Every attachment, in order, as stored (the first is `attachmentText`).
  std::vector<std::string> attachmentNames;
  // Group chats: the name the group was given, else its members' addresses
  // joined by ", "; and every member's address (the owner is not one). Empty
  // in a one-to-one conversation.
  std::string chatName;
  std::vector<std::string> chatMembers;
  // 1: the sender took the message back (iOS 16 and later). Listed deleted;
  // its text is gone.
  int32_t unsent = 0;
  // Earlier texts of an edited message (iOS 16 and later), oldest first.
  std::vector<MessageEdit> edits;
};

template <>
struct RecordCodec<MessageItem> {
  static void Encode(const MessageItem& message, std::string& out);
  static MessageItem Decode(std::string_view bytes);
};

// handleId -> messages in ascending (stable) order of date text. A phone can
// hold millions of messages: they wait in the scan's record spool.
using ConversationMap = std::map<uint32_t, RecordList<MessageItem>>;

// One address-book person.
struct ContactItem {
  int32_t deleted = 0;
  std::string email;
  std::string address;
  std::string social;
  std::string url;
  std::string phones;  // numbers separated by '\n'
  std::string company;
  std::string name;   // first + last without separator, or "No Name"
  int64_t rowId = 0;  // the person's row id as the reader saw it; 0 when it is lost (carved)
};

// What carried a call, as far as its store says.
enum class CallKind : int32_t {
  kUnknown = 0,
  kPhone = 1,          // the mobile network
  kFaceTimeAudio = 2,  // FaceTime audio
  kFaceTimeVideo = 3,  // FaceTime video
  kFaceTime = 4,       // FaceTime; the store does not tell audio from video
  kApp = 5,            // another app's call (its id in `service`)
};

// One call-history row.
struct CallItem {
  int32_t deleted = 0;
  int32_t incoming = 0;         // non-zero = incoming
  int32_t durationSeconds = 0;  // 0 = not connected ("Missed" / "Canceled")
  std::string date;
  std::optional<int64_t> unixTime;  // instant of `date`, when it was understood
  std::string phoneNumber;
  std::string contactName;  // the matching contact's name, else the name stored with the call
  CallKind kind = CallKind::kUnknown;
  std::string service;  // the store's service: "com.apple.Telephony", an app's id; "" when none
  int64_t rowId = 0;    // the call's row id as the reader saw it; 0 when it is lost (carved)
};

// One note.
struct NoteItem {
  int32_t deleted = 0;
  int32_t noteId = 0;  // key joining a note and its body
  std::string date;
  std::optional<int64_t> unixTime;  // instant of `date`, when it was understood
  std::string title;
  std::string body;
  // Newer notes store only (empty for the older notes database):
  std::string folder;                       // name of the note's folder
  std::string modified;                     // date of the last change, as `date`
  std::optional<int64_t> modifiedUnixTime;  // instant of `modified`
  int64_t rowId = 0;  // the note's own row id as the reader saw it; 0 when it is lost (carved)
};

// A file found in the backup: Camera Roll, Photo Stream, WhatsApp attachments.
struct MediaItem {
  uint64_t size = 0;
  std::string name;  // display name
  std::string storedPath;
  // Camera Roll files, from the phone's photo library (Photos.sqlite) when it
  // names the file; empty (0) otherwise. Initialised here, so that the
  // three-field form {size, name, storedPath} stays complete.
  int32_t deleted = 0;                // 1: in "Recently Deleted", or named only by a deleted row
  std::string originalName{};         // the name it had when taken or imported
  std::string date{};                 // when it was taken, local display text
  std::optional<int64_t> unixTime{};  // instant of `date`, when it was understood
  std::optional<double> latitude{};   // where it was taken, degrees; both or neither
  std::optional<double> longitude{};
};

// A message attachment.
struct AttachmentItem {
  int32_t deleted = 0;  // always 0
  uint64_t size = 0;
  std::string name;
  std::string storedPath;
};

// A photo, video or sound file kept by an installed app.
struct AppFileItem {
  uint64_t size = 0;
  std::string appName;  // "example.Reader" for com.example.Reader, or "other"
  std::string name;
  std::string storedPath;
};

// One WhatsApp chat message; every message carries its chat's fields.
struct WhatsAppMessage {
  int32_t deleted = 0;
  int32_t fromMe = 0;
  int32_t rowId = 0;
  int32_t chatKey = 0;
  int32_t memberKey = 0;
  int32_t mediaKey = 0;
  std::string date;
  std::optional<int64_t> unixTime;  // instant of `date`, when it was understood
  std::string senderName;
  std::string text;  // message text, or the text of its media item
  std::string senderNumber;
  std::string memberNames;
  std::string memberNumbers;
  std::string chatName;
  std::string reserved;  // always empty
};

template <>
struct RecordCodec<WhatsAppMessage> {
  static void Encode(const WhatsAppMessage& message, std::string& out);
  static WhatsAppMessage Decode(std::string_view bytes);
};

// chatKey -> messages in ascending (stable) order of date text, kept in the
// scan's record spool like the messages.
using WhatsAppChatMap = std::map<uint32_t, RecordList<WhatsAppMessage>>;

// Something a scan could not read: a database that is listed but missing,
// unreadable, not SQLite, cut short or of a layout we do not know. The scan
// goes on with the rest and reports these beside what it found.
struct ScanProblem {
  std::string category;  // category name, e.g. "Messages"
  std::string file;      // the file as the manifest names it (domain-relative path)
  std::string reason;    // what was wrong, for people
};

// One container per category of a scan.
struct ScanResultSet {
  std::vector<MediaItem> cameraRoll;
  std::vector<MediaItem> photoStream;
  ConversationMap messages;
  std::vector<AttachmentItem> messageAttachments;
  std::vector<ContactItem> contacts;
  std::vector<CallItem> calls;
  std::vector<NoteItem> notes;
  std::vector<AppFileItem> appFiles;  // split into App Photos / App Videos by extension
  WhatsAppChatMap whatsApp;
  std::vector<MediaItem> whatsAppAttachments;
  std::vector<ScanProblem> problems;
  int32_t status = 0;
};

}  // namespace retrivo
