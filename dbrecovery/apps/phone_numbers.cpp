#include "dbrecovery/apps/phone_numbers.h"

#include <algorithm>

namespace retrivo::dbrecovery {

namespace {

bool IsDigit(char c) {
  return c >= '0' && c <= '9';
}
bool IsLetter(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

std::string_view Trim(std::string_view text) {
  const size_t first = text.find_first_not_of(" \t");
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

// The keypad digit a letter stands on: ABC 2, DEF 3, ... WXYZ 9.
char KeypadDigit(char letter) {
  static constexpr char kKeys[] = "22233344455566677778889999";
  const char upper = letter >= 'a' ? static_cast<char>(letter - 'a' + 'A') : letter;
  return kKeys[upper - 'A'];
}

// A vanity number spells part of itself in letters joined to its digits:
// "1-800-MY-APPLE", "800.FLOWERS". Letters after a space or a parenthesis
// ("555 0104 (home)") are a note beside the number, not part of it.
bool IsVanityNumber(std::string_view text) {
  bool anyLetter = false;
  for (size_t i = 0; i < text.size(); ++i) {
    if (!IsLetter(text[i])) continue;
    anyLetter = true;
    const char before = i > 0 ? text[i - 1] : ' ';
    if (!IsLetter(before) && !IsDigit(before) && before != '-' && before != '.') return false;
  }
  return anyLetter;
}

}  // namespace

std::string NumberDigits(std::string_view text) {
  text = Trim(text);
  if (text.empty() || IsEmailAddress(text)) return {};
  // Digits after a pause (',' or ';') dial an extension, not the number.
  text = text.substr(0, text.find_first_of(",;"));
  if (text.empty()) return {};
  // A sender name ("BANK", "T-Mobile") is no number, even with digits in it.
  const char first = text.front();
  if (!IsDigit(first) && first != '+' && first != '(') return {};
  const auto digitCount = std::count_if(text.begin(), text.end(), IsDigit);
  const bool vanity = digitCount >= 3 && IsVanityNumber(text);
  std::string digits;
  for (const char c : text) {
    if (IsDigit(c)) {
      digits += c;
    } else if (vanity && IsLetter(c)) {
      digits += KeypadDigit(c);
    }
  }
  return digits;
}

std::string_view NumberKey(std::string_view digits) {
  const size_t first = digits.find_first_not_of('0');
  return first == std::string_view::npos ? std::string_view() : digits.substr(first);
}

bool SameNumberDigits(std::string_view a, std::string_view b) {
  if (a.empty() || b.empty()) return false;
  // Short codes match only digit for digit.
  if (std::min(a.size(), b.size()) < kMinSubscriberDigits) return a == b;
  const auto endsEqual = [](std::string_view x, std::string_view y) {
    return x.size() >= y.size() ? x.ends_with(y) : y.ends_with(x);
  };
  // "5550104477" and its local form "0104477"; "+442079460958" and the
  // national "02079460958", whose trunk zero the international form drops.
  const std::string_view keyA = NumberKey(a);
  const std::string_view keyB = NumberKey(b);
  return endsEqual(a, b) ||
         (std::min(keyA.size(), keyB.size()) >= kMinSubscriberDigits && endsEqual(keyA, keyB));
}

bool SameNumber(std::string_view a, std::string_view b) {
  return SameNumberDigits(NumberDigits(a), NumberDigits(b));
}

std::string LowerAscii(std::string_view text) {
  std::string lower(text);
  for (char& c : lower) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return lower;
}

}  // namespace retrivo::dbrecovery
