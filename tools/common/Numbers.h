#pragma once
// The number forms every command-line tool of this project accepts, in options, arguments
// and console commands alike, so that a value that works in one works in all.

#include <cstdint>
#include <optional>
#include <string_view>

namespace cli {

// A byte mask: decimal (129), hexadecimal (0x81) or binary (0b10000001), 0 to 255.
// Leading zeros are allowed; signs, spaces and empty digit strings are not.
std::optional<std::uint8_t> ParseMask(std::string_view text);

// A whole decimal number from lo to hi: digits only.
std::optional<long long> ParseWhole(std::string_view text, long long lo, long long hi);

// A decimal number from lo to hi: digits with at most one point ("0.25", ".5", "3"); no
// sign, no exponent.
std::optional<double> ParseDecimal(std::string_view text, double lo, double hi);

// How help texts and messages name the mask forms.
inline constexpr const char* kMaskForms = "0 to 255: 129, 0x81 or 0b10000001";

}  // namespace cli
