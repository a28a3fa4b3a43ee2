// Page templates: five HTML files in the "template" folder of the program
// folder, read as bytes (they are UTF-8) and cut at their one "{|content|}":
//
//   +------------------------------+
//   | head   ... {|title|} ...     |  every "{|title|}" -> title text + device
//   |        ... {|person|} ...    |  "{|person|}" (Sms, WhatsApp): per page
//   +------ {|content|} -----------+  the rows go here
//   | tail                         |  kept as it is (a second "{|content|}"
//   +------------------------------+  stays literal text)
//
//   template               page                       title text
//   ---------------------  -------------------------  -------------------------------
//   CallHistory.html       Call History page          "iPhone's Call History of "
//   Notes.html             Notes page                 "iPhone's Notes of "
//   contacts.html          Contacts page              "iPhone's Contacts of "
//   Sms.html               each Messages conversation "iPhone's Messages of "
//   WhatsApp.html          each WhatsApp chat         "iPhone's WhatsApp Messages of "
//   Print.html             the print page             (none)
#pragma once

#include <array>
#include <filesystem>
#include <string>
#include <string_view>

#include "model/status.h"

namespace retrivo {

inline constexpr std::string_view kTemplateFolder = "template";
inline constexpr std::string_view kContentPlaceholder = "{|content|}";
inline constexpr std::string_view kTitlePlaceholder = "{|title|}";
inline constexpr std::string_view kPersonPlaceholder = "{|person|}";
inline constexpr std::string_view kPrintTemplateName = "Print.html";

// In loading order.
enum class PageKind { kCallHistory, kNotes, kContacts, kSms, kWhatsApp };
inline constexpr size_t kPageKindCount = 5;

std::string_view TemplateFileName(PageKind kind);
std::string_view TitleText(PageKind kind);

struct PageTemplate {
  std::string full;  // the file as read
  std::string head;  // before the first "{|content|}", titles filled in
  std::string tail;  // after it
};

// Cuts `full` into head and tail; every "{|title|}" of the head becomes
// `title` (already HTML text). False when there is no "{|content|}".
bool SplitTemplate(std::string full, std::string_view title, PageTemplate& page);

// Reads and splits one template. 87 when the file cannot be read or holds no
// "{|content|}".
[[nodiscard]] Status LoadPageTemplate(const std::filesystem::path& file, std::string_view title,
                                      PageTemplate& page);

struct PageTemplates {
  std::array<PageTemplate, kPageKindCount> pages;
  const PageTemplate& operator[](PageKind kind) const { return pages[static_cast<size_t>(kind)]; }
};

// Loads the five templates from `folder` in loading order; the titles are
// the title text + `deviceName`, HTML-escaped. Stops at the first failure,
// whose file is put into `failedFile`.
[[nodiscard]] Status LoadPageTemplates(const std::filesystem::path& folder,
                                       std::string_view deviceName, PageTemplates& templates,
                                       std::filesystem::path& failedFile);

// Whole file as bytes; 87 when it cannot be read.
[[nodiscard]] Status ReadWholeFile(const std::filesystem::path& file, std::string& bytes);

}  // namespace retrivo
