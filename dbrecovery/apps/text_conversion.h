// Text as the readers store it: valid UTF-8.
#pragma once

#include <string>
#include <string_view>

namespace retrivo::dbrecovery {

// The text with every invalid UTF-8 sequence replaced by U+FFFD, the way a
// conversion that does not validate treats it.
[[nodiscard]] std::string ToValidUtf8(std::string_view bytes);

// Letter-case-blind "less than" for the stable sorts by date text and name.
[[nodiscard]] bool LessIgnoringCase(std::string_view a, std::string_view b);

}  // namespace retrivo::dbrecovery
