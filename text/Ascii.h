#pragma once
// The two byte rules every text of the program shares. Bytes are bytes: nothing here
// decodes; only ASCII letters fold and only codes 0..32 count as blank.

#include <string>
#include <string_view>

namespace text {

// Spaces and control characters (codes 0..32): never part of a value at either end.
constexpr bool IsBlank(char c) {
  return static_cast<unsigned char>(c) <= 32;
}

// The value of an ASCII hexadecimal digit (0-9, a-f, A-F), or -1.
constexpr int DigitValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The text without blanks at either end.
std::string_view Trim(std::string_view text);

// Equal but for the case of ASCII letters; every other byte compares as it is.
bool EqualsNoCase(std::string_view a, std::string_view b);

// The text with its ASCII letters in lower case: two texts give the same key exactly when
// EqualsNoCase holds for them (for lookups by name in a hash table).
std::string FoldNoCase(std::string_view text);

}  // namespace text
