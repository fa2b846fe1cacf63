#pragma once
// relayctl watch: poll the controllers and print one line per change.

#include <vector>

#include "fleet/Engine.h"
#include "tools/relayctl/Format.h"
#include "tools/relayctl/Options.h"
#include "tools/relayctl/Sink.h"
#include "tools/relayctl/Targets.h"

namespace relayctl {

// Polls every controller at once, one poll every interval counted from the start of the
// last (a poll that takes longer than the interval is followed at once by the next), until
// --count polls are done or SIGINT or SIGTERM arrives; a stop request ends a wait or an
// exchange at once. Returns kOk when stopped by a signal; after --count, kFailed when some
// poll got no answer. Output that cannot be written ends it with kFailed.
int RunWatch(const Options& options, std::vector<Target>& targets, const fleet::Engine& engine,
             Printer& printer, Sink& out, Sink& err);

}  // namespace relayctl
