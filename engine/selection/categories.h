// Category numbers of the selection and the recover job.
//
//   number  category               rows                       writer
//   ------  ---------------------  -------------------------  -----------------------------
//      1    Camera Roll            MediaItem                  media copy
//      2    Photo Stream           MediaItem                  media copy
//      3    App Photos             AppFileItem, by app        media copy into the app folder
//      4    App Videos             AppFileItem, by app        media copy into the app folder
//      5    Messages               conversation rows          transcript and page
//      6    Messages Attachments   AttachmentItem             media copy
//      7    Contacts               ContactItem                contact row
//      8    Call History           CallItem                   call row
//      9    Notes                  NoteItem                   note row
//     10    WhatsApp               chat rows                  transcript, CSV and page
//     11    WhatsApp Attachments   MediaItem                  media copy
//
// Number 0 marks the entries of categories and app folders themselves.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace retrivo {

inline constexpr int32_t kCategoryNone = 0;
inline constexpr int32_t kCategoryCameraRoll = 1;
inline constexpr int32_t kCategoryPhotoStream = 2;
inline constexpr int32_t kCategoryAppPhotos = 3;
inline constexpr int32_t kCategoryAppVideos = 4;
inline constexpr int32_t kCategoryMessages = 5;
inline constexpr int32_t kCategoryMessageAttachments = 6;
inline constexpr int32_t kCategoryContacts = 7;
inline constexpr int32_t kCategoryCalls = 8;
inline constexpr int32_t kCategoryNotes = 9;
inline constexpr int32_t kCategoryWhatsApp = 10;
inline constexpr int32_t kCategoryWhatsAppAttachments = 11;
inline constexpr int32_t kFirstCategory = kCategoryCameraRoll;
inline constexpr int32_t kLastCategory = kCategoryWhatsAppAttachments;

// "Camera Roll", "Photo Stream", "App Photos", "App Videos", "Messages",
// "Messages Attachments", "Contacts", "Call History", "Notes", "WhatsApp",
// "WhatsApp Attachments"; "" for any other number.
std::string_view CategoryName(int32_t category);

// The number of a category name as CategoryName spells it (ASCII case
// ignored), or none.
std::optional<int32_t> CategoryByName(std::string_view name);

// Categories whose rows are files (weighed by size, copied on export).
bool IsFileCategory(int32_t category);

}  // namespace retrivo
