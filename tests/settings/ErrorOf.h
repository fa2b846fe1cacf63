#pragma once
// The message a settings operation throws, as a value a test can compare.

#include <functional>
#include <initializer_list>
#include <string>

#include "settings/IniU.h"

namespace settings_test {

// The message of the SettingsFileError the call throws ("" when it throws none).
inline std::string ErrorOf(const std::function<void()>& call) {
  try {
    call();
  } catch (const settings::SettingsFileError& e) {
    return e.what();
  }
  return "";
}

// The calls' results in the order given, one per line (the operands of a chain of "+"
// would run in any order).
inline std::string InOrder(std::initializer_list<std::function<std::string()>> calls) {
  std::string lines;
  for (const auto& call : calls) lines += call() + "\n";
  return lines;
}

}  // namespace settings_test
