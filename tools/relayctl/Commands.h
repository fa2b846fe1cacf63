#pragma once
// The one-shot commands of relayctl, run on every controller at once.

#include <vector>

#include "fleet/Engine.h"
#include "tools/relayctl/Format.h"
#include "tools/relayctl/Options.h"
#include "tools/relayctl/Sink.h"
#include "tools/relayctl/Targets.h"

namespace relayctl {

// Exit codes.
constexpr int kOk = 0;
constexpr int kFailed = 1;
constexpr int kUsage = 2;
constexpr int kChannelOff = 2;  // get: the channel is off

// Runs every command but watch and names. Results print in the order of the targets;
// errors go to err. Returns the exit code: the worst of the targets (get: 1 when any failed,
// else 2 when any channel is off, else 0).
int RunCommand(const Options& options, std::vector<Target>& targets, const fleet::Engine& engine,
               Printer& printer, Sink& err);

}  // namespace relayctl
