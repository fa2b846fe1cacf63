#include "tools/common/Numbers.h"

#include <cstdlib>
#include <string>

#include "text/Ascii.h"

namespace cli {

namespace {

// More digits than any accepted value has; stops overflow before it can happen.
constexpr std::size_t kLongestText = 18;

}  // namespace

std::optional<std::uint8_t> ParseMask(std::string_view text) {
  int base = 10;
  if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
    base = 16;
    text.remove_prefix(2);
  } else if (text.size() > 2 && text[0] == '0' && (text[1] == 'b' || text[1] == 'B')) {
    base = 2;
    text.remove_prefix(2);
  }
  if (text.empty() || text.size() > kLongestText) return std::nullopt;
  unsigned value = 0;
  for (char c : text) {
    const int digit = text::DigitValue(c);
    if (digit < 0 || digit >= base) return std::nullopt;
    value = value * static_cast<unsigned>(base) + static_cast<unsigned>(digit);
    if (value > 255) return std::nullopt;
  }
  return static_cast<std::uint8_t>(value);
}

std::optional<long long> ParseWhole(std::string_view text, long long lo, long long hi) {
  if (text.empty() || text.size() > kLongestText) return std::nullopt;
  long long value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + (c - '0');
  }
  if (value < lo || value > hi) return std::nullopt;
  return value;
}

std::optional<double> ParseDecimal(std::string_view text, double lo, double hi) {
  if (text.empty() || text.size() > 32) return std::nullopt;
  bool digit = false;
  bool point = false;
  for (char c : text) {
    if (c >= '0' && c <= '9') {
      digit = true;
    } else if (c == '.' && !point) {
      point = true;
    } else {
      return std::nullopt;
    }
  }
  if (!digit) return std::nullopt;
  // Only digits and one point are left, which strtod reads the same in every locale
  // that uses the point; the C locale is in force in these tools.
  const std::string copy(text);
  const double value = std::strtod(copy.c_str(), nullptr);
  if (!(value >= lo && value <= hi)) return std::nullopt;
  return value;
}

}  // namespace cli
