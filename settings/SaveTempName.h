#pragma once
// Names of a save's temporary files. Each names the process that made it, so that a later
// save can tell one left behind by a process that died in the middle of a save.

#include <optional>
#include <string>

namespace settings {

// "." + the settings file's name + ".tmp." + process id + "." + a random suffix.
std::string SaveTempName(const std::string& base, long long pid);

// The process id in a temporary file name made for `base`; nothing when the name is not one.
std::optional<long long> SaveTempOwner(const std::string& base, const std::string& name);

}  // namespace settings
