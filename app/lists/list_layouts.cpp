/*
 * Describes how each list layout shows its rows: a column table of DataList language keys, default
 * widths and numeric-sort flags, plus per-cell text, a numeric sort value, a deleted flag, search
 * text and an icon name. Every function casts the row's key to the record type the layout implies,
 * so the key must point at that type. The list control pairs each container with its layout.
 * Record strings are decoded as UTF-8, and fixed words come from the language file's DataList
 * section.
 */
#include "app/lists/list_layouts.h"

#include <array>

#include "app/language/language_table.h"
#include "app/language/message_format.h"
#include "engine/selection/derived_rows.h"
#include "engine/selection/text_formatters.h"
#include "model/records.h"

namespace retrivo::app {
namespace {

// Each column is a language key in DataList, a default width (0 leaves the view's width, as for
// the stretched last column) and whether sorting uses CellNumber instead of CellText.
constexpr std::array kMediaColumns{ListColumn{"FileName", 200, false},
                                   ListColumn{"FileSize", 0, true}};
constexpr std::array kAttachmentColumns{ListColumn{"FileName", 300, false},
                                        ListColumn{"FileSize", 0, true}};
constexpr std::array kAppFolderColumns{ListColumn{"AppName", 300, false},
                                       ListColumn{"Type", 0, false}};
constexpr std::array kAppFileColumns{ListColumn{"FileName", 200, false},
                                     ListColumn{"AppName", 200, false},
                                     ListColumn{"Size", 0, true}};
constexpr std::array kConversationColumns{
    ListColumn{"UserName", 100, false}, ListColumn{"PhoneNumber", 100, false},
    ListColumn{"Date", 120, false}, ListColumn{"Message", 0, false}};
constexpr std::array kContactColumns{
    ListColumn{"Name", 100, false}, ListColumn{"Company", 100, false},
    ListColumn{"Phone", 100, false}, ListColumn{"Email", 100, false},
    ListColumn{"HomePage", 0, false}};
constexpr std::array kCallColumns{
    ListColumn{"UserName", 150, false},  ListColumn{"PhoneNumber", 150, false},
    ListColumn{"Date", 130, false},      ListColumn{"CallStatus", 100, false},
    ListColumn{"Duration", 100, true},   ListColumn{"Status", 0, false}};
constexpr std::array kNoteColumns{ListColumn{"Title", 100, false}, ListColumn{"Date", 110, false},
                                  ListColumn{"Note", 0, false}};
constexpr std::array kChatColumns{ListColumn{"Chats", 150, false}, ListColumn{"Name", 150, false},
                                  ListColumn{"Phone", 0, false}};

// Decodes as UTF-8 with the explicit size, so embedded null characters are kept.
QString Q(const std::string& text) {
  return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

QString Word(const char* key) {
  const LanguageTable& language = LanguageTable::Instance();
  return LanguageTable::Text(language.Section("DataList"), QString::fromLatin1(key));
}

// \r\n is replaced first so that a Windows line break becomes one space, not two.
QString OneLine(QString text) {
  text.replace(QLatin1String("\r\n"), QLatin1String(" "));
  text.replace(QLatin1Char('\n'), QLatin1Char(' '));
  text.replace(QLatin1Char('\r'), QLatin1Char(' '));
  return text;
}

// When there is no newline, find gives npos and substr takes the whole text; e.g. "123\n456" shows
// "123".
QString FirstLine(const std::string& text) {
  return Q(text.substr(0, text.find('\n')));
}

// Returns the first text unless it is empty; e.g. a chat row without member names shows the
// sender's name.
QString Or(const std::string& first, const std::string& second) {
  return Q(first.empty() ? second : first);
}

template <typename Row>
const Row& As(const ListRowRef& row) {
  return *static_cast<const Row*>(row.key);
}

QString CallDirection(const CallItem& call) {
  return Word(call.incoming != 0 ? "Incoming" : "Outgoing");
}

// "1 Min 15 Sec" in the words of the language in use.
QString CallDuration(const CallItem& call) {
  // Zero or negative durations are not formatted: incoming calls read Missed and outgoing ones
  // Canceled.
  if (call.durationSeconds <= 0) return Word(call.incoming != 0 ? "Missed" : "Canceled");
  static constexpr const char* kFormKeys[] = {"DurationSeconds", "DurationMinutes",
                                              "DurationHours"};
  const DurationParts parts = SplitDuration(call.durationSeconds);
  // parts.form picks the language text for seconds, minutes or hours, and its conversions take
  // parts.first and parts.second; a text with fewer conversions drops the extra value.
  return FormatMessage(Word(kFormKeys[parts.form]),
                       {QString::number(parts.first), QString::number(parts.second)});
}

}  // namespace

std::span<const ListColumn> ColumnsOf(ListLayout layout) {
  switch (layout) {
    case ListLayout::kMedia:
      return kMediaColumns;
    case ListLayout::kAttachment:
    case ListLayout::kMediaAttachment:
      return kAttachmentColumns;
    case ListLayout::kAppFolders:
      return kAppFolderColumns;
    case ListLayout::kAppFiles:
      return kAppFileColumns;
    case ListLayout::kConversations:
      return kConversationColumns;
    case ListLayout::kContacts:
      return kContactColumns;
    case ListLayout::kCalls:
      return kCallColumns;
    case ListLayout::kNotes:
      return kNoteColumns;
    case ListLayout::kChats:
      return kChatColumns;
  }
  // Reached only with a value outside the enum; the empty span gives zero columns.
  return {};
}

QString CellText(ListLayout layout, const ListRowRef& row, int column) {
  switch (layout) {
    case ListLayout::kMedia:
    case ListLayout::kMediaAttachment: {
      const auto& item = As<MediaItem>(row);
      // Column 0 is the name, and any other column is the size as formatted by SizeText.
      return column == 0 ? Q(item.name) : Q(SizeText(item.size));
    }
    case ListLayout::kAttachment: {
      const auto& item = As<AttachmentItem>(row);
      return column == 0 ? Q(item.name) : Q(SizeText(item.size));
    }
    case ListLayout::kAppFolders:
      // App folder rows have no record of their own: the name comes from the pointer FoldersOf
      // set, and the second column is the fixed Folder word.
      return column == 0 ? (row.appName != nullptr ? Q(*row.appName) : QString()) : Word("Folder");
    case ListLayout::kAppFiles: {
      const auto& item = As<AppFileItem>(row);
      if (column == 0) return Q(item.name);
      return column == 1 ? Q(item.appName) : Q(SizeText(item.size));
    }
    case ListLayout::kConversations: {
      const auto& item = As<MessageItem>(row);
      switch (column) {
        case 0:
          return Q(item.chatName.empty() ? item.contactName : item.chatName);
        case 1:
          return Q(item.address);
        case 2:
          return Q(item.date);
        default:
          // The message is flattened to one line so that a multi-line message fits in one row.
          return OneLine(Q(MessageShownText(item)));
      }
    }
    case ListLayout::kContacts: {
      const auto& item = As<ContactItem>(row);
      switch (column) {
        case 0:
          return Q(item.name);
        case 1:
          return Q(item.company);
        case 2:
          // phones holds one number per line; only the first shows here, while SearchText adds all
          // of them.
          return FirstLine(item.phones);
        case 3:
          return Q(item.email);
        default:
          return Q(item.url);
      }
    }
    case ListLayout::kCalls: {
      const auto& item = As<CallItem>(row);
      switch (column) {
        case 0:
          return Q(item.contactName);
        case 1:
          return Q(item.phoneNumber);
        case 2:
          return Q(item.date);
        case 3:
          return CallDirection(item);
        case 4:
          return CallDuration(item);
        default:
          // The last column reads the deleted flag, so a deleted call shows Deleted in words as
          // well as in colour.
          return Word(item.deleted != 0 ? "Deleted" : "Normal");
      }
    }
    case ListLayout::kNotes: {
      const auto& item = As<NoteItem>(row);
      switch (column) {
        case 0:
          return Q(item.title);
        case 1:
          return Q(item.date);
        default:
          return OneLine(Q(item.body));
      }
    }
    case ListLayout::kChats: {
      const auto& item = As<WhatsAppMessage>(row);
      switch (column) {
        case 0:
          return Q(item.chatName);
        case 1:
          return Or(item.memberNames, item.senderName);
        default:
          return Or(item.memberNumbers, item.senderNumber);
      }
    }
  }
  return {};
}

// Only calls look at the column; the other layouts return their size for any column, and
// OrderShownRows asks only for numeric columns.
int64_t CellNumber(ListLayout layout, const ListRowRef& row, int column) {
  switch (layout) {
    case ListLayout::kMedia:
    case ListLayout::kMediaAttachment:
      return static_cast<int64_t>(As<MediaItem>(row).size);
    case ListLayout::kAttachment:
      return static_cast<int64_t>(As<AttachmentItem>(row).size);
    case ListLayout::kAppFiles:
      return static_cast<int64_t>(As<AppFileItem>(row).size);
    case ListLayout::kCalls:
      // The duration in seconds, so in ascending order a duration of 0 sorts before any longer
      // one.
      return column == 4 ? As<CallItem>(row).durationSeconds : 0;
    default:
      return 0;
  }
}

// Drives the deleted colour, the deleted icon and the deleted-only filter; app folder and app file
// rows never count as deleted.
bool RowDeleted(ListLayout layout, const ListRowRef& row) {
  switch (layout) {
    case ListLayout::kMedia:
    case ListLayout::kMediaAttachment:
      return As<MediaItem>(row).deleted != 0;
    case ListLayout::kAttachment:
      return As<AttachmentItem>(row).deleted != 0;
    case ListLayout::kAppFolders:
    case ListLayout::kAppFiles:
      return false;
    case ListLayout::kConversations:
      return As<MessageItem>(row).deleted != 0;
    case ListLayout::kContacts:
      return As<ContactItem>(row).deleted != 0;
    case ListLayout::kCalls:
      return As<CallItem>(row).deleted != 0;
    case ListLayout::kNotes:
      return As<NoteItem>(row).deleted != 0;
    case ListLayout::kChats:
      return As<WhatsAppMessage>(row).deleted != 0;
  }
  return false;
}

// Joins every column's text with newlines between cells, then appends fields that the columns
// shorten or leave out.
QString SearchText(ListLayout layout, const ListRowRef& row) {
  QString text;
  const int columns = static_cast<int>(ColumnsOf(layout).size());
  for (int column = 0; column < columns; ++column) {
    text += CellText(layout, row, column);
    text += QLatin1Char('\n');
  }
  // Beyond the columns: every phone number of a contact, a note's title and
  // body in full, a chat row's message.
  if (layout == ListLayout::kContacts) text += Q(As<ContactItem>(row).phones);
  if (layout == ListLayout::kChats) text += Q(As<WhatsAppMessage>(row).text);
  if (layout == ListLayout::kNotes) text += Q(As<NoteItem>(row).body);
  return text;
}

QString RowIconName(ListLayout layout, const ListRowRef& row) {
  // A deleted row gets the deleted icon whatever its type, because this check comes before the
  // layout switch.
  if (RowDeleted(layout, row)) return QStringLiteral("deleted");
  switch (layout) {
    case ListLayout::kMedia:
      return QStringLiteral("picture");
    case ListLayout::kMediaAttachment:
      return IsVideoName(As<MediaItem>(row).name) ? QStringLiteral("video")
                                                  : QStringLiteral("picture");
    case ListLayout::kAttachment:
      return IsVideoName(As<AttachmentItem>(row).name) ? QStringLiteral("video")
                                                       : QStringLiteral("picture");
    case ListLayout::kAppFolders:
      return QStringLiteral("folder");
    case ListLayout::kAppFiles:
      // App files invert the test: any name that is not an image name counts as video.
      return IsImageName(As<AppFileItem>(row).name) ? QStringLiteral("picture")
                                                    : QStringLiteral("video");
    default:
      // Other layouts show no icon, and IconFor then returns an empty icon.
      return {};
  }
}

}  // namespace retrivo::app
