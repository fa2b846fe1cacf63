// The whole process `relayctl status` (two exchanges) against the least a process doing the
// same two exchanges can cost: a statically linked C client (no dynamic loader). Printed
// beside it: the same client linked dynamically, and a Python standard-library script,
// whose figure is mostly the interpreter's own start. All against one relaysim on
// loopback, runs interleaved with the order turned every round; wall time from spawning
// to reaping.

#include <array>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "bench/BenchStats.h"
#include "bench/Spawn.h"
#include "support/SimProcess.h"

namespace {

// Enough rounds that the median of the per-round ratios repeats from run to run on a busy
// machine; a round takes about 45 ms, most of it Python's.
constexpr int kRuns = 200;

std::unique_ptr<testsupport::SimProcess> StartSim() {
  try {
    return std::make_unique<testsupport::SimProcess>(
        std::vector<std::string>{"--quiet", "--outputs", "0xA5", "--inputs", "0x5A"});
  } catch (const std::exception& e) {
    std::fprintf(stderr, "bench_cmdline: relaysim did not start: %s\n", e.what());
    std::exit(1);
  }
}

}  // namespace

int main() {
  const std::unique_ptr<testsupport::SimProcess> sim = StartSim();
  const std::string port = std::to_string(sim->port());
  const std::vector<std::string> relayctl = {RELAYCTL, "-H", "127.0.0.1", "-p", port, "status"};
  const std::vector<std::string> staticClient = {MINIMAL_CLIENT_STATIC, "127.0.0.1", port};
  const std::vector<std::string> client = {MINIMAL_CLIENT, "127.0.0.1", port};
  const std::vector<std::string> python = {PYTHON3, STATUS_PY, "127.0.0.1", port};
  const std::array<const std::vector<std::string>*, 4> programs = {&relayctl, &staticClient,
                                                                   &client, &python};
  constexpr std::size_t kPrograms = programs.size();

  std::array<std::vector<double>, kPrograms> times;
  std::vector<double> vsStatic, vsDynamic, vsPython;
  int failures = 0;
  // One unmeasured round loads every program into the page cache.
  for (const auto* argv : programs) failures += bench::Run(*argv).status != 0;
  // The order turns every round, so no program always runs right after the Python
  // interpreter has swept the caches.
  for (int i = 0; i < kRuns; ++i) {
    std::array<double, kPrograms> t{};
    for (std::size_t k = 0; k < kPrograms; ++k) {
      const std::size_t which = (static_cast<std::size_t>(i) + k) % kPrograms;
      const bench::RunResult r = bench::Run(*programs[which]);
      failures += r.status != 0;
      t[which] = r.micros;
      times[which].push_back(r.micros);
    }
    vsStatic.push_back(t[0] / t[1]);
    vsDynamic.push_back(t[0] / t[2]);
    vsPython.push_back(t[3] / t[0]);
  }
  sim->Stop();

  std::printf(
      "command line: relayctl status median %.0f us, static C client %.0f us, dynamic C "
      "client %.0f us, Python script %.0f us (%d rounds, order turned every round, %d "
      "failures)\n",
      bench::Median(times[0]), bench::Median(times[1]), bench::Median(times[2]),
      bench::Median(times[3]), kRuns, failures);
  std::printf(
      "(figures, no target: relayctl / dynamic C client %.2f; Python script / relayctl %.1f, "
      "which is the interpreter's start)\n",
      bench::Median(vsDynamic), bench::Median(vsPython));
  bench::Outcome outcome;
  outcome.MoreWorkThanBaseline("command line vs static C", bench::Median(vsStatic), 1.4);
  if (failures != 0) outcome.Failed();
  return outcome.ExitStatus();
}
