// Phone numbers as people type them and as messages and calls carry them:
// when two spellings are the same number.
//
// A number is compared by its digits. Punctuation ("(555) 010-4477",
// "555.010.4477") does not count, and the letters of a vanity number count as
// the keypad digits they stand on ("1-800-MY-APPLE" is 18006927753):
//
//   written              digits          key (leading zeros dropped)
//   -------------------  --------------  ---------------------------
//   (919) 888-7386       9198887386      9198887386
//   +1 919 888 7386      19198887386     19198887386
//   0044 20 7946 0958    00442079460958  442079460958
//   020 7946 0958        02079460958     2079460958
//   010-4477             0104477         104477
//   369                  369             369         (a short code)
//
// Numbers of fewer than kMinSubscriberDigits digits are short codes: they
// are the same only when their digits are equal. Longer numbers are the same
// when the digits of one end with the digits of the other (one side carries
// a country or area prefix the other lacks), or when their keys do and both
// keys have kMinSubscriberDigits digits or more (leading zeros are an
// international prefix "00", "011" or a trunk prefix "0" that the other
// spelling leaves out). Text with letters that is not a vanity number (a
// sender name such as "BANK") is no number at all.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace retrivo::dbrecovery {

// Fewest digits that tell a subscriber apart (a local number without area
// code); a shorter number is a short code.
inline constexpr size_t kMinSubscriberDigits = 7;

// The digits of a number as written, vanity letters as keypad digits; "" when
// the text is not a number (no digit, or letters in a text that is not a
// vanity number, or an e-mail address).
[[nodiscard]] std::string NumberDigits(std::string_view text);

// The digits without the leading zeros of an international or trunk prefix.
[[nodiscard]] std::string_view NumberKey(std::string_view digits);

// Whether two digit strings (NumberDigits) are the same number by the rule
// above. Two numbers that are the same share their last
// kMinSubscriberDigits - 1 digits.
[[nodiscard]] bool SameNumberDigits(std::string_view a, std::string_view b);

// Whether two written numbers are the same number (false when either is no
// number).
[[nodiscard]] bool SameNumber(std::string_view a, std::string_view b);

// Whether text is an e-mail address rather than a number ("@" in it).
[[nodiscard]] inline bool IsEmailAddress(std::string_view text) {
  return text.find('@') != std::string_view::npos;
}

// ASCII letters in lower case (e-mail addresses compare without case).
[[nodiscard]] std::string LowerAscii(std::string_view text);

}  // namespace retrivo::dbrecovery
