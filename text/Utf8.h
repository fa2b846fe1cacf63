#pragma once
// Whether bytes are well-formed UTF-8, for the files that must be text (the controllers
// file): everything else keeps its bytes as they are.

#include <cstddef>
#include <string_view>

namespace text {

// The offset of the first byte that does not start or continue a well-formed UTF-8
// sequence (RFC 3629: no overlong forms, no surrogates, nothing above U+10FFFF, no
// sequence cut short), or npos when every byte is well-formed.
std::size_t FirstInvalidUtf8(std::string_view bytes);

}  // namespace text
