#include "tools/relaybridge/Log.h"

#include <cstdio>
#include <mutex>

namespace relaybridge {

namespace {

std::string Clean(std::string_view text, std::size_t limit, bool backslash) {
  static const char hex[] = "0123456789abcdef";
  std::string out;
  for (std::size_t i = 0; i < text.size() && i < limit; ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c < 0x20 || c == 0x7f || (backslash && c == '\\')) {
      out += "\\x";
      out += hex[c >> 4];
      out += hex[c & 15];
    } else {
      out += static_cast<char>(c);
    }
  }
  if (text.size() > limit) out += "...";
  return out;
}

}  // namespace

void Log(std::string_view line) {
  static std::mutex mutex;
  const std::string whole = "relaybridge: " + Clean(line, 4096, false) + "\n";
  const std::lock_guard<std::mutex> lock(mutex);
  std::fwrite(whole.data(), 1, whole.size(), stderr);
  std::fflush(stderr);
}

std::string Quote(std::string_view text) {
  return "'" + Clean(text, 200, true) + "'";
}

}  // namespace relaybridge
