// The list layouts of "DataList": which columns each kind of category shows
// and what each cell holds.
//
//   layout         rows                         columns (header key, width; 0 = the rest)
//   -------------  ---------------------------  ------------------------------------------------
//   media          MediaItem                    FileName 200, FileSize 0
//   attachment     AttachmentItem, MediaItem    FileName 300, FileSize 0
//   app folders    one per app (its files)      AppName 300, Type 0 ("Folder")
//   app files      AppFileItem                  FileName 200, AppName 200, Size 0
//   conversations  conversation rows            UserName 100, PhoneNumber 100, Date 120, Message 0
//   contacts       ContactItem                  Name 100, Company 100, Phone 100, Email 100,
//                                               HomePage 0
//   calls          CallItem                     UserName 150, PhoneNumber 150, Date 130,
//                                               CallStatus 100, Duration 100, Status 0
//   notes          NoteItem                     Title 100, Date 110, Note 0
//   chats          chat rows                    Chats 150, Name 150, Phone 0
//
// Header texts and the fixed words of cells ("Folder", "Incoming", ...) come
// from the language section "DataList". A row is identified by its key: the
// address of its record in the scan's rows (an app folder: its file vector),
// the same key the selection uses.
#pragma once

#include <QString>
#include <cstdint>
#include <span>
#include <string>

namespace retrivo::app {

enum class ListLayout {
  kMedia,
  kAttachment,       // message attachments
  kMediaAttachment,  // WhatsApp attachments (MediaItem rows, attachment columns)
  kAppFolders,
  kAppFiles,
  kConversations,
  kContacts,
  kCalls,
  kNotes,
  kChats,
};

struct ListColumn {
  const char* key;  // header text key in the language section "DataList"
  int width;        // 0: takes the remaining width
  bool numeric;     // sorted by number (sizes, durations)
};

// The columns of a layout, in order.
[[nodiscard]] std::span<const ListColumn> ColumnsOf(ListLayout layout);

// A row as the list shows it. `appName` names the app of an app-folder row.
struct ListRowRef {
  const void* key = nullptr;
  const std::string* appName = nullptr;
};

[[nodiscard]] QString CellText(ListLayout layout, const ListRowRef& row, int column);
// Sort value of a numeric column (sizes in bytes, call seconds).
[[nodiscard]] int64_t CellNumber(ListLayout layout, const ListRowRef& row, int column);
[[nodiscard]] bool RowDeleted(ListLayout layout, const ListRowRef& row);
// What the search field matches: every cell, plus a message's whole text.
[[nodiscard]] QString SearchText(ListLayout layout, const ListRowRef& row);
// The row's icon kind: "deleted", "folder", "picture", "video", "" (none).
[[nodiscard]] QString RowIconName(ListLayout layout, const ListRowRef& row);

}  // namespace retrivo::app
