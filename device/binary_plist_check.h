// A look at a binary property list before libplist reads it.
//
// libplist 2.2 aborts the whole program (an assertion) when a string or a
// dictionary key it hands out holds a NUL byte, and a binary list can carry
// one: ASCII strings are counted bytes and UTF-16 strings counted units, so
// U+0000 is a valid character there. A device's message with such a string is
// refused before libplist sees it. (XML lists cannot carry one: libplist
// rejects "&#0;".)
//
// Binary property list ("bplist00"):
//
//   +----------+----------------------+--------------+------------------+
//   | bplist00 | objects ...          | offset table | trailer (32)     |
//   +----------+----------------------+--------------+------------------+
//
//   trailer   OFFSET SIZE
//             0      5     unused
//             5      1     sort version
//             6      1     offset size: bytes per offset-table entry (1..8)
//             7      1     object reference size (1..8)
//             8      8     number of objects (big-endian)
//             16     8     top object
//             24     8     offset of the offset table
//
//   object    marker byte: type in the high nibble, count in the low one;
//             a count of 15 is followed by an integer object (0x1N: 2^N
//             bytes, big-endian) holding the real count.
//               0x5N  ASCII string, N bytes
//               0x6N  UTF-16 string, N big-endian units
#pragma once

#include <cstdint>
#include <span>

namespace retrivo::device {

// Whether `bytes`, a binary property list, holds a string or key with a NUL
// character; also true when its offset table or a string's extent does not
// fit the bytes (such a list is refused too).
[[nodiscard]] bool BinaryPlistHasNulString(std::span<const uint8_t> bytes);

}  // namespace retrivo::device
