/*
 * Builds the messages and thrown errors for a settings file that cannot be opened, created or
 * written. Open and create errors carry the full path and the reason next to their message. A
 * write error carries only its fixed text.
 */
#include "settings/IniFileIO.h"

namespace settings {

std::string OpenErrorMessage(const std::string& file, const std::string& reason) {
  return "ファイル \"" + FullPath(file) + "\". " + reason + " は開けません";
}

std::string CreateErrorMessage(const std::string& file, const std::string& reason) {
  return "ファイル \"" + FullPath(file) + "\". " + reason + " を作成できません";
}

std::string WriteErrorMessage() {
  return "ストリームへの書き込みエラー";
}

SettingsFileError OpenError(const std::string& file, const std::string& reason) {
  return SettingsFileError(OpenErrorMessage(file, reason), FullPath(file), reason);
}

SettingsFileError CreateError(const std::string& file, const std::string& reason) {
  return SettingsFileError(CreateErrorMessage(file, reason), FullPath(file), reason);
}

SettingsFileError WriteError() {
  return SettingsFileError(WriteErrorMessage());
}

}  // namespace settings
