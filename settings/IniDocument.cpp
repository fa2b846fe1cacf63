/*
 * Turns settings text into sections of stored lines, answers value lookups, edits values and
 * writes the text back. Parse cuts the bytes into lines and hands each one to AddLine. AddLine
 * opens a section at each header and appends normalized lines to the newest section. Lookups scan
 * from the back, so when a section or key repeats, the last one wins, and SetValue overwrites the
 * same line that ReadValue returns.
 */
#include "settings/IniDocument.h"

#include <cstddef>

#include "text/Ascii.h"

namespace settings {

namespace {

using text::EqualsNoCase;
using text::Trim;

// The key of a stored line is the text before its first "="; a line without "=" has none.
bool LineHasKey(const std::string& line, std::string_view key) {
  const std::size_t eq = line.find('=');
  return eq != std::string::npos && EqualsNoCase(std::string_view(line).substr(0, eq), key);
}

// The return type follows the vector's constness, so ReadValue gets a const pointer and SetValue a
// writable one. With two "[A]" sections, both reads and writes go to the second.
template <typename Sections>
auto FindSection(Sections& sections, std::string_view name) -> decltype(&sections.front()) {
  for (auto it = sections.rbegin(); it != sections.rend(); ++it) {
    if (EqualsNoCase(it->name, name)) return &*it;
  }
  return nullptr;
}

template <typename Lines>
auto FindLine(Lines& lines, std::string_view key) -> decltype(&lines.front()) {
  for (auto it = lines.rbegin(); it != lines.rend(); ++it) {
    if (LineHasKey(*it, key)) return &*it;
  }
  return nullptr;
}

// Normalizes one line and trims only around the first "=". For example, "  Key = a=b " becomes
// "Key=a=b", whose value is "a=b". A header keeps the trimmed text between its brackets and
// records its 1-based line number.
void AddLine(std::vector<IniSectionData>& sections, std::string_view raw, std::size_t number) {
  const std::string_view line = Trim(raw);
  if (line.empty() || line.front() == ';') return;
  // A lone "[" fails the size check, and "[]" makes a section with an empty name.
  if (line.size() >= 2 && line.front() == '[' && line.back() == ']') {
    sections.push_back(
        IniSectionData{std::string(Trim(line.substr(1, line.size() - 2))), {}, number});
    return;
  }
  if (sections.empty()) return;  // text before the first header belongs to no section
  std::vector<std::string>& lines = sections.back().lines;
  const std::size_t eq = line.find('=');
  if (eq == std::string_view::npos) {
    // Kept so that Serialize writes it back, but it never matches a key because LineHasKey needs
    // an "=".
    lines.emplace_back(line);
    return;
  }
  std::string stored(Trim(line.substr(0, eq)));
  stored += '=';
  stored += Trim(line.substr(eq + 1));
  lines.push_back(std::move(stored));
}

}  // namespace

IniDocument IniDocument::Parse(std::string_view bytes) {
  // The text is cut at the first NUL, so "a\0[b]" parses as just "a".
  const std::size_t nul = bytes.find('\0');
  if (nul != std::string_view::npos) bytes = bytes.substr(0, nul);

  IniDocument doc;
  std::size_t start = 0;
  std::size_t number = 0;
  while (start < bytes.size()) {
    std::size_t end = start;
    while (end < bytes.size() && bytes[end] != '\r' && bytes[end] != '\n') ++end;
    // Blank and ";" lines are counted too, so a header's number is its line in the input.
    AddLine(doc.sections_, bytes.substr(start, end - start), ++number);
    // A line ends at CR LF, at a CR alone or at an LF alone.
    if (end < bytes.size()) {
      // Only CR followed by LF is a single line end, so "\n\r" ends two lines with an empty one
      // between them.
      const bool crlf = bytes[end] == '\r' && end + 1 < bytes.size() && bytes[end + 1] == '\n';
      end += crlf ? 2 : 1;
    }
    start = end;
  }
  return doc;
}

std::string IniDocument::Serialize() const {
  std::string out;
  for (const IniSectionData& section : sections_) {
    out += '[';
    out += section.name;
    out += "]\r\n";
    for (const std::string& line : section.lines) {
      out += line;
      out += "\r\n";
    }
    out += "\r\n";
  }
  return out;
}

std::optional<std::string> IniDocument::ReadValue(std::string_view section,
                                                  std::string_view key) const {
  const IniSectionData* found = FindSection(sections_, section);
  if (found == nullptr) return std::nullopt;
  return found->Value(key);
}

std::optional<std::string> IniSectionData::Value(std::string_view key) const {
  const std::string* found = FindLine(lines, key);
  if (found == nullptr) return std::nullopt;
  // The value is everything after the first "=", which is present because the line matched.
  return found->substr(found->find('=') + 1);
}

bool IniDocument::ValueExists(std::string_view section, std::string_view key) const {
  const IniSectionData* found = FindSection(sections_, section);
  return found != nullptr && FindLine(found->lines, key) != nullptr;
}

void IniDocument::SetValue(std::string_view section, std::string_view key, std::string_view value) {
  IniSectionData* found = FindSection(sections_, section);
  if (found == nullptr) {
    sections_.push_back(IniSectionData{std::string(section), {}, 0});
    found = &sections_.back();
  }
  std::string line(key);
  line += '=';
  line += value;
  if (std::string* existing = FindLine(found->lines, key)) {
    *existing = std::move(line);
  } else {
    found->lines.push_back(std::move(line));
  }
}

}  // namespace settings
