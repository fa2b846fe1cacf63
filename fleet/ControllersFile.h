#pragma once
// The controllers file: named controllers for relayctl and relaybridge.
//
//   [rack1]
//   address=10.0.0.5        ; IPv4 address or host name (required)
//   port=7070               ; optional, 1 to 65535 (default 7070)
//   name1=pump              ; optional channel names, usable in place of numbers
//   name8=fan
//   input1=door             ; optional input names (relaybridge's entities only)
//   web_port=80             ; optional, the controller's web page (default 80)
//   [mqtt]                  ; reserved for relaybridge: never a controller
//   [http]                  ; the same
//
// Same INI rules as the window's settings file (settings::IniDocument): lines trimmed,
// ";" lines dropped, names compared without regard to ASCII letter case, the last line of
// a key wins. Stricter than that file, because a slip here switches the wrong relay or
// removes a published entity: the file must be UTF-8 text without NUL bytes (a leading
// byte order mark is skipped), a section name may appear once (letter case ignored), and
// any other key in a controller's section is an error. Errors name the line where they
// can. The file is read only when it is a regular file of at most 16 MiB.
//
// How to use it:
//   fleet::ControllersLoad load = fleet::LoadControllers(fleet::DefaultControllersPath(), false);
//   if (!load.ok()) Fail(load.error);                       // names the file and the cause
//   for (const fleet::ControllerEntry& c : load.file.controllers) Watch(c.name, c.Where());
//   std::optional<std::string> broker = load.file.document.ReadValue("mqtt", "host");

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "fleet/Engine.h"
#include "settings/IniDocument.h"

namespace fleet {

// The port of a controller's web page unless web_port= says otherwise.
constexpr std::uint16_t kDefaultWebPort = 80;

// The section names relaybridge keeps for itself.
constexpr std::string_view kMqttSection = "mqtt";
constexpr std::string_view kHttpSection = "http";

struct ControllerEntry {
  std::string name;     // the section name as written
  std::string address;  // as written, trimmed
  std::uint16_t port = kDefaultPort;
  std::array<std::string, 8> channelNames;  // channel i+1's name; empty when it has none
  // Input i+1's name; empty when it has none. Names only: never a relay to switch.
  std::array<std::string, 8> inputNames;
  std::uint16_t webPort = kDefaultWebPort;  // the controller's own web page

  Endpoint Where() const { return Endpoint{address, port}; }
  // The channel (1 to 8) with this name, ASCII letter case ignored.
  std::optional<int> ChannelNamed(std::string_view name) const;
};

struct ControllersFile {
  std::string path;
  bool found = false;                        // false: no file there (not an error)
  std::vector<ControllerEntry> controllers;  // in the order of the file
  settings::IniDocument document;            // the whole file, [mqtt] and [http] included
  // Each controller's index in controllers, by its name with ASCII letters folded.
  std::unordered_map<std::string, std::size_t> index;

  // The controller with this name, ASCII letter case ignored; null when none.
  const ControllerEntry* Find(std::string_view name) const;
};

struct ControllersLoad {
  ControllersFile file;
  std::string error;  // what is wrong, naming the file; empty when loaded
  bool ok() const { return error.empty(); }
};

// $XDG_CONFIG_HOME/relayctl/controllers.ini; without XDG_CONFIG_HOME, under
// $HOME/.config, else under %APPDATA%. Empty when none of them is set.
std::string DefaultControllersPath();

// Reads and checks the file. A missing file is an error only when mustExist.
ControllersLoad LoadControllers(const std::string& path, bool mustExist);
// The same for bytes already read; path only names the file in messages.
ControllersLoad ParseControllers(std::string_view bytes, const std::string& path);

}  // namespace fleet
