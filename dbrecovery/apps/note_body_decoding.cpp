/*
 * Turns a note body blob into the note's text. DecodeNoteBody checks for the gzip magic, inflates
 * the stream, follows protobuf fields 2 then 3 to the note, and takes the note's field 2 as its
 * text. A stream cut short still yields its text: an unfinished UTF-8 sequence at the cut is
 * trimmed before conversion. When the text holds U+FFFC, the note's attribute runs are read to
 * name each attachment in order. NoteTitleOfText takes the first line and bounds its length at a
 * character boundary.
 */
#include "dbrecovery/apps/note_body_decoding.h"

#include <optional>
#include <string_view>
#include <vector>

#include "dbrecovery/apps/protobuf_wire.h"
#include "dbrecovery/apps/text_conversion.h"
#include "dbrecovery/apps/zlib_inflate.h"

namespace retrivo::dbrecovery {

namespace {

// Field numbers of the note body message (drawn in the header).
constexpr uint32_t kRootDocument = 2;
constexpr uint32_t kDocumentNote = 3;
constexpr uint32_t kNoteText = 2;
constexpr uint32_t kNoteAttributeRun = 5;
constexpr uint32_t kRunAttachmentInfo = 12;
constexpr uint32_t kAttachmentTypeUti = 2;

constexpr std::string_view kObjectReplacement = "\xEF\xBF\xBC";  // U+FFFC
constexpr size_t kMostTitleBytes = 200;

// A view over the same bytes, not a copy: it is valid only as long as the span's memory.
std::string_view AsText(std::span<const uint8_t> bytes) {
  return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

// Bytes of `text` without a UTF-8 sequence that the cut left unfinished.
std::string_view WithoutUnfinishedTail(std::string_view text) {
  // The last lead byte among the final four bytes, if any.
  for (size_t back = 1; back <= 4 && back <= text.size(); ++back) {
    const auto byte = static_cast<unsigned char>(text[text.size() - back]);
    if ((byte & 0xc0) == 0x80) continue;  // continuation byte: look further back
    size_t needed = 1;
    if ((byte & 0xe0) == 0xc0) needed = 2;
    if ((byte & 0xf0) == 0xe0) needed = 3;
    if ((byte & 0xf8) == 0xf0) needed = 4;
    // Example: a text ending in E2 82 skips 82 as a continuation byte and reaches E2 at back 2. E2
    // needs 3 bytes and 2 < 3, so both bytes are dropped. An ASCII last byte gives needed 1 and
    // keeps the text whole.
    return back < needed ? text.substr(0, text.size() - back) : text;
  }
  // Reached when the text is empty or its last four bytes are all continuation bytes; the text is
  // then returned unchanged.
  return text;
}

// The type identifiers of the runs that carry an attachment, in text order
// ("" for a run whose type is not given).
std::vector<std::string> AttachmentTypes(std::span<const uint8_t> note, ProtobufTail tail) {
  std::vector<std::string> types;
  ProtobufReader runs(note, tail);
  // Runs without field 12 add no entry, so the i-th entry belongs to the i-th attachment in the
  // text.
  while (const std::optional<ProtobufField> run = runs.Next()) {
    if (run->number != kNoteAttributeRun || run->type != WireType::kLengthDelimited) continue;
    const std::optional<ProtobufField> info =
        FindLengthDelimited(run->bytes, kRunAttachmentInfo, tail);
    if (!info) continue;
    const std::optional<ProtobufField> type =
        FindLengthDelimited(info->bytes, kAttachmentTypeUti, tail);
    // A run with attachment info but no type still adds "", so the attachments after it keep their
    // positions.
    types.emplace_back(type ? ToValidUtf8(AsText(type->bytes)) : std::string());
  }
  return types;
}

// The text with each U+FFFC replaced by the name of its attachment.
std::string WithAttachmentNames(std::string_view text, const std::vector<std::string>& types) {
  std::string out;
  out.reserve(text.size());
  size_t next = 0;
  for (size_t at = 0; at < text.size();) {
    if (text.substr(at, kObjectReplacement.size()) == kObjectReplacement) {
      // Each U+FFFC takes the next type in order. When the types run out or the type is empty, the
      // bare "[attachment]" is written.
      const bool known = next < types.size() && !types[next].empty();
      out += known ? "[attachment: " + types[next] + "]" : std::string("[attachment]");
      ++next;
      at += kObjectReplacement.size();
    } else {
      // All other bytes are copied one by one; the marker is matched as its whole three-byte
      // sequence, so other multi-byte characters pass through intact.
      out += text[at++];
    }
  }
  return out;
}

}  // namespace

NoteBody DecodeNoteBody(std::span<const uint8_t> zdata) {
  NoteBody body;
  // Checked before inflating: a body without the gzip magic is reported as kNotGzip and not
  // inflated.
  if (!LooksLikeGzip(zdata)) {
    body.kind = NoteBodyKind::kNotGzip;
    return body;
  }
  const Inflated message = InflateGzipOrZlib(zdata);
  const bool whole = message.end == InflateEnd::kComplete;
  // An incomplete inflate still yields the bytes produced so far; kCut lets the protobuf reader
  // accept fields that end early.
  const ProtobufTail tail = whole ? ProtobufTail::kWhole : ProtobufTail::kCut;
  const std::optional<ProtobufField> note =
      FindPath(message.bytes, {kRootDocument, kDocumentNote}, tail);
  // A missing note or text field leaves kind at its default, kDamaged.
  if (!note) return body;
  const std::optional<ProtobufField> text = FindLengthDelimited(note->bytes, kNoteText, tail);
  if (!text) return body;
  body.kind = NoteBodyKind::kText;
  // The result is marked cut if the inflate stopped early or if the note field or the text field
  // was truncated.
  body.cut = !whole || note->cut || text->cut;
  std::string_view raw = AsText(text->bytes);
  if (text->cut) raw = WithoutUnfinishedTail(raw);
  const std::string valid = ToValidUtf8(raw);
  // Only a text that contains U+FFFC pays for reading the attribute runs.
  body.text = valid.find(kObjectReplacement) == std::string::npos
                  ? valid
                  : WithAttachmentNames(valid, AttachmentTypes(note->bytes, tail));
  return body;
}

std::string NoteTitleOfText(std::string_view text) {
  // With no line feed, find gives npos and substr keeps the whole text.
  std::string_view line = text.substr(0, text.find('\n'));
  // Dropping a trailing carriage return gives a CRLF line the same title as an LF line.
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  if (line.size() > kMostTitleBytes) {
    size_t end = kMostTitleBytes;
    while (end > 0 && (static_cast<unsigned char>(line[end]) & 0xc0) == 0x80) --end;
    line = line.substr(0, end);
  }
  return std::string(line);
}

}  // namespace retrivo::dbrecovery
