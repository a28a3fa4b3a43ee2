// Apple's "typedstream" archives (the format of NSArchiver, older than the
// keyed property-list archives): the text of an archived NSAttributedString.
// The Messages database keeps such archives in message.attributedBody (the
// only copy of a message's text from iOS 14 on when `text` is NULL), and the
// edit history of message_summary_info holds one per earlier version.
//
// STREAM
//
//   OFFSET  SIZE  DESCRIPTION
//      0      1   streamer version: 4 (3 is an old NeXTSTEP form, not read)
//      1      1   signature length: 11
//      2     11   signature: "streamtyped" (multi-byte integers little-endian,
//                 every sample from a phone) or "typedstream" (big-endian)
//     13      n   system version, an INTEGER (1000 = 81 E8 03)
//   13 + n        TYPED GROUPs, one after another, to the end of the archive
//
// HEAD BYTE: every value below starts with one byte read as a signed char.
// The 18 values -128 .. -111 (80 .. 91) are tags; the others stand for
// themselves (a small integer, or a reference number, see REFERENCE).
//
//   81  a 2-byte integer follows            84  NEW: a literal string,
//   82  a 4-byte integer follows                class or object follows
//   83  a 4- or 8-byte float follows        85  NIL
//                                           86  END of an object's contents
//
// INTEGER: a head byte that is not a tag is the value itself (00 .. 7F and
// 92 .. FF; the latter are -110 .. -1 when signed); 81 or 82 are followed by
// the value in 2 or 4 bytes in the stream's byte order. Other tags: corrupt.
//
// UNSHARED STRING ("+" values, and the text of a NEW shared string):
//   NIL, or an INTEGER byte count followed by that many bytes (UTF-8 for the
//   strings of NSString).
//
// SHARED STRING (type strings, class names; table S, numbered from 0 in
// order of appearance):  NIL | NEW UNSHARED-STRING | REFERENCE into S
//
// REFERENCE: an INTEGER r naming entry r + 110 of its table, so that the
// first entries fit in the head byte: 92 is entry 0, 93 entry 1, ... A
// second table, O, numbers objects, classes and C strings together in the
// order they appear (an object takes its number before its class does).
//
// CLASS: NIL (no superclass) | REFERENCE into O |
//        NEW SHARED-STRING(name) INTEGER(version) CLASS(superclass)
//
// OBJECT ("@" values): NIL | REFERENCE into O |
//        NEW CLASS TYPED-GROUP ... END
//
// TYPED GROUP: a SHARED STRING of type codes (e.g. "@", "+", "iI"), then
// one value per code:
//
//   c C B    one raw byte                 @   OBJECT
//   s S i I  INTEGER                      #   CLASS
//   l L q Q                               +   UNSHARED STRING
//   f d      83 then 4 / 8 raw bytes,     *   C string: NIL | REFERENCE
//            or an INTEGER                    into O | NEW SHARED-STRING
//   % :      SHARED STRING                !   nothing
//   [Nt]     N values of type t (N raw bytes when t is c or C)
//   {name=tt...}  one value per field type
//
// AN ARCHIVED NSAttributedString (iOS "Noter test", abridged):
//
//   04 0B "streamtyped" 81 E8 03         header, system version 1000
//   84 01 40                             group, type NEW "@"        (S0)
//   84                                     NEW object                (O0)
//   84 84 19 "NSMutableAttributedString" 00  NEW class, NEW name   (O1, S1)
//   84 84 12 "NSAttributedString" 00       its superclass           (O2, S2)
//   84 84 08 "NSObject" 00                 and its superclass       (O3, S3)
//   85                                     end of the class chain
//   92                                     group, type S0 "@"
//   84                                       NEW object, the string  (O4)
//   84 84 0F "NSMutableString" 01            NEW class               (O5, S4)
//   84 84 08 "NSString" 01                   its superclass          (O6, S5)
//   95                                       superclass O3 (NSObject)
//   84 01 2B                                 group, type NEW "+"     (S6)
//   0A "Noter test"                          10 bytes: THE TEXT
//   86                                       END of the string
//   84 02 "iI" 01 0A ...                   attribute runs, dictionaries ...
//   86                                     END of the attributed string
//
// The text is the first "+" value inside an object whose class (or one of
// its superclasses) is NSString or NSMutableString: the string an
// NSAttributedString archives first. Reading stops there.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

namespace retrivo::dbrecovery {

enum class TypedstreamStatus : uint8_t {
  kOk,              // `text` holds the string
  kNotTypedstream,  // the header is not one of a typedstream
  kCorrupt,         // a value breaks the layout or runs past the end before the string
  kNoString,        // the archive ends without a string object
};

struct TypedstreamText {
  TypedstreamStatus status = TypedstreamStatus::kNotTypedstream;
  std::string text;        // the string's bytes as stored (UTF-8, not validated)
  bool cut = false;        // its byte count ran past the archive: `text` is what is
                           // there, up to the string's END (86 84) or the archive's end
  size_t errorOffset = 0;  // kCorrupt: where reading stopped
};

// Reads the text of an archived NSAttributedString (or of an archived
// NSString). Every read is bounds-checked; nesting is limited, so hostile
// input ends in kCorrupt, never in a crash or a long loop.
[[nodiscard]] TypedstreamText ReadTypedstreamText(std::span<const uint8_t> archive);

}  // namespace retrivo::dbrecovery
