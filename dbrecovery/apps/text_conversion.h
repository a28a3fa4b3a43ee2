// Text as the app-database readers store and write it.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace retrivo::dbrecovery {

// The text with every invalid UTF-8 sequence replaced by U+FFFD, the way a
// conversion that does not validate treats it.
[[nodiscard]] std::string ToValidUtf8(std::string_view bytes);

// Letter-case-blind "less than" for the stable sorts by date text and name.
[[nodiscard]] bool LessIgnoringCase(std::string_view a, std::string_view b);

// Whether the text holds a character below U+0020.
[[nodiscard]] bool HasControlCharacter(std::string_view text);

// CSV value of a text: every single and double quote doubled, the whole
// between double quotes; a text a spreadsheet would take for a formula gets
// the guard of model/csv_cell.h after the opening quote.
[[nodiscard]] std::string QuotedCsvText(std::string_view text);

// Two lower-case hexadecimal digits per byte.
[[nodiscard]] std::string HexText(std::span<const uint8_t> bytes);

}  // namespace retrivo::dbrecovery
