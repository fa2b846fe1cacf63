#include "settings/IniNames.h"

namespace settings {

IniNames DeriveIniNames(std::string_view executablePath) {
  const std::size_t cut = executablePath.find_last_of("\\:/");
  const std::string_view name =
      cut == std::string_view::npos ? executablePath : executablePath.substr(cut + 1);
  const std::size_t dot = name.rfind('.');
  const std::string_view stem = dot == std::string_view::npos ? name : name.substr(0, dot);
  IniNames names;
  names.fileName = std::string(stem) + ".ini";
  names.section = std::string(stem);
  return names;
}

// ExecutablePath() asks the system: it is defined in FileSystemPosix.cpp and FileSystemWin.cpp.

}  // namespace settings
