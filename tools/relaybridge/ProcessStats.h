#pragma once
// What the system says of this process, for the standard process metrics. Read anew at
// each call: a scrape shows the figures of its own moment.

#include <optional>
#include <string>
#include <vector>

namespace relaybridge {

struct ProcessStats {
  std::optional<double> cpuSeconds;     // user and system time spent so far
  std::optional<double> residentBytes;  // resident memory
  std::optional<double> openFds;        // open file descriptors
  std::optional<double> startTime;      // seconds since the Unix epoch
  // What could not be read, each naming its file and the system's reason.
  std::vector<std::string> errors;
};

ProcessStats ReadProcessStats();

}  // namespace relaybridge
