// Archived NSAttributedStrings built byte by byte, the way Messages stores
// them in message.attributedBody (layout: dbrecovery/formats/typedstream.h).
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace appdb_test {

struct ArchiveForm {
  bool mutableClasses = true;  // NSMutableAttributedString / NSMutableString
  bool bigEndian = false;      // "typedstream" rather than "streamtyped"
};

// The archive of an attributed string holding `text`: header, the string
// object, one attribute run and an empty attribute dictionary.
std::vector<uint8_t> ArchivedText(std::string_view text, ArchiveForm form = {});

// An SQL blob literal: X'0A0B...'.
std::string SqlBlob(std::span<const uint8_t> bytes);

}  // namespace appdb_test
