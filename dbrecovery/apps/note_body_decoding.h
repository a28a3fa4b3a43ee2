// The text of a note body of the newer notes store (NoteStore.sqlite,
// ZICNOTEDATA.ZDATA).
//
// An unlocked body is a gzip stream (zlib_inflate.h) whose content is one
// protocol buffers message (protobuf_wire.h). The fields used, by number:
//
//   NoteStoreProto   2 Document                      (LEN)
//   Document         2 version                       (VARINT)
//                    3 Note                          (LEN)
//   Note             2 note_text                     (LEN, UTF-8)
//                    5 AttributeRun, repeated        (LEN)
//   AttributeRun     1 length in characters          (VARINT)
//                   12 AttachmentInfo                (LEN)
//   AttachmentInfo   1 attachment identifier         (LEN, UTF-8)
//                    2 type identifier (UTI)         (LEN, UTF-8, e.g. "public.jpeg")
//
// So the text is the string at fields 2 -> 3 -> 2. Its first line is the
// note's title. Each attachment (photo, drawing, table, ...) stands in the
// text as one U+FFFC character; its run is the next run carrying field 12.
// The decoder writes "[attachment: <type>]" in its place.
//
// A password-protected body is encrypted (raw AES-GCM bytes, or an archived
// key property list "bplist00" on newer systems): it does not begin with the
// gzip magic and is not decoded.
//
// Worked example (a real store, note "My iOS 17 Note"): 228 bytes of gzip
// inflate to 404 bytes:
//
//   08 00          root field 1, varint 0
//   12 8F 03       root field 2, LEN 399: Document
//     08 00 10 00    fields 1 and 2 (version 0)
//     1A 88 03       field 3, LEN 392: Note
//       12 1A          field 2, LEN 26: "My iOS 17 Note\nTest note 1"
//       1A ... 22 ... 2A ...   fields 3, 4 and the attribute runs (5)
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace retrivo::dbrecovery {

enum class NoteBodyKind : uint8_t {
  kText,     // decoded; `text` holds the note's text
  kNotGzip,  // not a gzip stream: encrypted (locked) or of an unknown kind
  kDamaged,  // a gzip stream that does not hold a note's text
};

struct NoteBody {
  NoteBodyKind kind = NoteBodyKind::kDamaged;
  std::string text;  // valid UTF-8 (invalid bytes become U+FFFD)
  bool cut = false;  // the stream or the message ended early: `text` is its beginning
};

// Decodes one ZDATA value. A stream cut short still gives the text it holds
// up to the cut (a body recovered from deleted space often lacks its tail).
[[nodiscard]] NoteBody DecodeNoteBody(std::span<const uint8_t> zdata);

// The first line of a note's text (up to the first line feed), the way the
// notes app titles a note; at most 200 bytes, ended on a character boundary.
[[nodiscard]] std::string NoteTitleOfText(std::string_view text);

}  // namespace retrivo::dbrecovery
