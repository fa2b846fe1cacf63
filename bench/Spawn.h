#pragma once
// Runs a program to its end with its output discarded (through the tests' process helper),
// and reports how long it took from spawning to reaping and its peak resident size. A
// program linked with FirstPaintHook.cpp also reports the moment of its first paint, which
// splits that time in two.

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "bench/BenchStats.h"
#include "support/Process.h"

namespace bench {

struct RunResult {
  double micros = 0;       // spawn to reaping
  double paintMicros = 0;  // spawn to the first paint (0 when the program reports none)
  long maxRssKiB = 0;
  int status = -1;  // exit code (128 + signal when killed), -1 when it did not start or end
};

// The descriptor the first-paint hook writes to, as the child sees it.
inline constexpr int kPaintFd = 3;

inline RunResult Run(const std::vector<std::string>& argv, const std::string& cwd = "") {
  testsupport::ProcessSetup setup;
  setup.argv = argv;
  setup.cwd = cwd;
  setup.unsetEnv = {};  // the runner's environment as it is
  setup.closedStdin = true;
  setup.discardOutput = true;
  // The hook finds its descriptor by name.
  setup.env["RELAYPANEL_BENCH_FD"] = std::to_string(kPaintFd);
  int paint[2] = {-1, -1};
  if (::pipe2(paint, O_CLOEXEC) != 0) return {};
  setup.passFds[kPaintFd] = paint[1];

  RunResult result;
  try {
    testsupport::Process child(setup);
    ::close(paint[1]);
    paint[1] = -1;
    const std::optional<int> status = child.Wait(std::chrono::minutes(10));
    if (!status) {
      ::close(paint[0]);
      return result;
    }
    std::int64_t paintNs = 0;
    if (::read(paint[0], &paintNs, sizeof paintNs) == sizeof paintNs) {
      // steady_clock is CLOCK_MONOTONIC, the clock the hook reads.
      const auto startNs =
          std::chrono::duration_cast<std::chrono::nanoseconds>(child.Started().time_since_epoch())
              .count();
      result.paintMicros = static_cast<double>(paintNs - startNs) / 1000.0;
    }
    result.micros = Micros(child.Ended() - child.Started());
    result.maxRssKiB = child.PeakRssKiB();
    result.status = *status;
  } catch (const std::exception&) {
    // Not started: the status says so.
  }
  for (int fd : paint) {
    if (fd >= 0) ::close(fd);
  }
  return result;
}

}  // namespace bench
