/*
 * Maps category numbers to display names and back, and tells which categories hold file rows. Both
 * lookups use one name table indexed by number, and the reverse lookup walks numbers 1 to 11
 * comparing without case, so the two directions stay in step.
 */
#include "engine/selection/categories.h"

#include <array>
#include <cctype>

namespace retrivo {
namespace {

// Slot 0 holds the empty name of kCategoryNone, so each category number indexes its own name
// directly.
constexpr std::array<std::string_view, kLastCategory + 1> kNames = {
    "",         "Camera Roll",          "Photo Stream", "App Photos",   "App Videos",
    "Messages", "Messages Attachments", "Contacts",     "Call History", "Notes",
    "WhatsApp", "WhatsApp Attachments"};

bool SameIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    // The casts to unsigned char keep bytes above 127 from reaching tolower as negative values.
    if (std::tolower(static_cast<unsigned char>(a[i])) !=
        std::tolower(static_cast<unsigned char>(b[i]))) {
      return false;
    }
  }
  return true;
}

}  // namespace

std::string_view CategoryName(int32_t category) {
  if (category < kFirstCategory || category > kLastCategory) return {};
  return kNames[static_cast<size_t>(category)];
}

std::optional<int32_t> CategoryByName(std::string_view name) {
  for (int32_t category = kFirstCategory; category <= kLastCategory; ++category) {
    if (SameIgnoringCase(name, CategoryName(category))) return category;
  }
  return std::nullopt;
}

bool IsFileCategory(int32_t category) {
  switch (category) {
    case kCategoryCameraRoll:
    case kCategoryPhotoStream:
    case kCategoryAppPhotos:
    case kCategoryAppVideos:
    case kCategoryMessageAttachments:
    case kCategoryWhatsAppAttachments:
      return true;
    default:
      return false;
  }
}

}  // namespace retrivo
