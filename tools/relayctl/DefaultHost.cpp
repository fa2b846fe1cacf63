#include "tools/relayctl/DefaultHost.h"

#include <optional>

#include "settings/IniDocument.h"
#include "settings/IniFileIO.h"
#include "text/Ascii.h"

namespace relayctl {

namespace {

constexpr const char* kHowToName =
    "give -H HOST, set RELAYCTL_HOST, or run where relaypanel.ini names the controller";

}  // namespace

DefaultHost FindDefaultHost(const char* envValue, const std::string& iniPath) {
  DefaultHost result;
  if (envValue) {
    result.host = std::string(text::Trim(envValue));
    if (!result.host.empty()) return result;
  }
  // The window's own file layer: a FIFO or a device of that name is never opened, and the
  // read is bounded.
  std::optional<std::string> bytes;
  try {
    bytes = settings::LoadFileBytes(iniPath);
  } catch (const settings::SettingsFileError& e) {
    result.error = "cannot read " + e.path() + ": " + e.reason() + "; " + kHowToName;
    return result;
  }
  if (!bytes) {
    result.error = std::string("no controller address: ") + kHowToName;
    return result;
  }
  const settings::IniDocument document = settings::IniDocument::Parse(*bytes);
  const std::optional<std::string> value = document.ReadValue("relaypanel", "IPV4");
  if (value) result.host = std::string(text::Trim(*value));
  if (result.host.empty()) {
    result.error = iniPath + " has no IPV4 value in its [relaypanel] section; " + kHowToName;
  }
  return result;
}

}  // namespace relayctl
