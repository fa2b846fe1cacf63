#pragma once
// One command made with the engine directly, under the controller's lock: read the
// outputs, write the byte next() makes of them, read back. The baseline of the bridge
// benchmarks, and all the plainest bridge does.

#include <cstdint>
#include <optional>
#include <vector>

#include "fleet/ControllerLock.h"
#include "fleet/Engine.h"

namespace bench {

// The outputs read back; nothing when the lock or an exchange failed.
template <typename Next>
std::optional<std::uint8_t> DirectSwitch(const fleet::Engine& engine, const fleet::Endpoint& to,
                                         Next next) {
  fleet::ControllerLocks locks;
  if (!locks.Acquire({to}, fleet::LockWait{}).empty()) return std::nullopt;
  const std::vector<fleet::Outcome> read = engine.Run({{to, fleet::Request::ReadOutputs, 0}});
  if (!read[0].ok) return std::nullopt;
  const std::vector<fleet::Outcome> written =
      engine.Run({{to, fleet::Request::WriteOutputs, next(read[0].value)},
                  {to, fleet::Request::ReadOutputs, 0}});
  if (!written[1].ok) return std::nullopt;
  return written[1].value;
}

}  // namespace bench
