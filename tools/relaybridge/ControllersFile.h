#pragma once
// The controller sections of the controllers file, as relayctl reads them.

#include <string>
#include <vector>

#include "tools/relaybridge/Config.h"

namespace relaybridge {

// Every section but [mqtt]; throws ConfigError naming file, section and key.
std::vector<ControllerConfig> ReadControllers(const std::string& file, const std::string& bytes);

// relayctl's own controllers file.
std::string DefaultConfigPath();

}  // namespace relaybridge
