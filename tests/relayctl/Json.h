#pragma once
// relayctl's JSON as a reader its authors did not write reads it: nlohmann-json.

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

namespace tooltest {

using Json = nlohmann::json;

// The whole text must be one JSON value (surrounding white space allowed); nothing
// when it is not valid JSON.
inline std::optional<Json> ParseJson(const std::string& text) {
  Json value = Json::parse(text, nullptr, false);
  if (value.is_discarded()) return std::nullopt;
  return value;
}

// One JSON value per line; a line that is not valid JSON gives nothing.
inline std::optional<std::vector<Json>> ParseJsonLines(const std::string& text) {
  std::vector<Json> values;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::optional<Json> value = ParseJson(text.substr(start, end - start));
    if (!value) return std::nullopt;
    values.push_back(std::move(*value));
    start = end + 1;
  }
  return values;
}

}  // namespace tooltest
