/*
 * Loads the export page templates. Each of the five page kinds maps to a file name and a title
 * text. The file is read whole as bytes and cut at its first content placeholder into a head, with
 * every title placeholder filled, and a tail kept as read. LoadPageTemplates walks the kinds in
 * enum order, so the array index of each loaded template equals its PageKind value.
 */
#include "export/page_template.h"

#include <fstream>
#include <iterator>
#include <system_error>

#include "export/html_text.h"

namespace retrivo {
namespace {

// A template larger than this is not a page template.
constexpr uintmax_t kMaxTemplateBytes = 16 * 1024 * 1024;

}  // namespace

std::string_view TemplateFileName(PageKind kind) {
  switch (kind) {
    case PageKind::kCallHistory:
      return "CallHistory.html";
    case PageKind::kNotes:
      return "Notes.html";
    case PageKind::kContacts:
      return "contacts.html";
    case PageKind::kSms:
      return "Sms.html";
    case PageKind::kWhatsApp:
      return "WhatsApp.html";
  }
  // Reached only for a value outside the enum.
  return {};
}

std::string_view TitleText(PageKind kind) {
  switch (kind) {
    case PageKind::kCallHistory:
      return "iPhone's Call History of ";
    case PageKind::kNotes:
      return "iPhone's Notes of ";
    case PageKind::kContacts:
      return "iPhone's Contacts of ";
    case PageKind::kSms:
      return "iPhone's Messages of ";
    case PageKind::kWhatsApp:
      return "iPhone's WhatsApp Messages of ";
  }
  return {};
}

bool SplitTemplate(std::string full, std::string_view title, PageTemplate& page) {
  const size_t content = full.find(kContentPlaceholder);
  if (content == std::string::npos) return false;
  // Head and tail are taken from `full` before it is moved into the page; moving first would leave
  // them cut from an emptied string. With "A{|title|}B{|content|}C" and title T, the head is "ATB"
  // and the tail is "C".
  page.head = ReplaceAll(std::string_view(full).substr(0, content), kTitlePlaceholder, title);
  page.tail = full.substr(content + kContentPlaceholder.size());
  page.full = std::move(full);
  return true;
}

Status ReadWholeFile(const std::filesystem::path& file, std::string& bytes) {
  std::error_code error;
  if (!std::filesystem::is_regular_file(file, error)) return kStatusMissing;
  const uintmax_t size = std::filesystem::file_size(file, error);
  // A failed size query and a file over 16 MiB both count as missing, as does every other failure
  // in this function, so callers cannot tell the causes apart.
  if (error || size > kMaxTemplateBytes) return kStatusMissing;
  std::ifstream in(file, std::ios::binary);
  if (!in) return kStatusMissing;
  bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  // Only a hard stream error fails here; reaching end of file is the normal end of the iterator
  // copy.
  return in.bad() ? kStatusMissing : kStatusOk;
}

Status LoadPageTemplate(const std::filesystem::path& file, std::string_view title,
                        PageTemplate& page) {
  std::string full;
  if (const Status status = ReadWholeFile(file, full); status != kStatusOk) return status;
  return SplitTemplate(std::move(full), title, page) ? kStatusOk : kStatusMissing;
}

Status LoadPageTemplates(const std::filesystem::path& folder, std::string_view deviceName,
                         PageTemplates& templates, std::filesystem::path& failedFile) {
  for (size_t i = 0; i < kPageKindCount; ++i) {
    const auto kind = static_cast<PageKind>(i);
    const std::filesystem::path file = folder / TemplateFileName(kind);
    const std::string title = EscapeHtml(std::string(TitleText(kind)) + std::string(deviceName));
    // Templates loaded before a failing one stay filled in `templates`.
    if (const Status status = LoadPageTemplate(file, title, templates.pages[i]);
        status != kStatusOk) {
      failedFile = file;
      return status;
    }
  }
  return kStatusOk;
}

}  // namespace retrivo
