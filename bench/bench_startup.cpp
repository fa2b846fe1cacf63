// Start-up and close: the real start-up path of relaypanel (the same TForm1, binding and
// settings load, on the offscreen platform) against the bare Qt window with the same
// widgets. Each run is split at the first paint of the main window: "to first paint" from
// spawning to that paint, "close" from there (the window's close operation, as File > Exit)
// to reaping. Three cases, their order turned every round: relaypanel with an existing
// settings file, relaypanel on a first run (no file: every key written as it is read), and
// the bare window. Also the peak resident size, and each case's fsync calls.

#include <unistd.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bench/BenchStats.h"
#include "bench/Spawn.h"
#include "settings/IniU.h"

namespace fs = std::filesystem;

namespace {

// Enough rounds that the medians of per-round ratios repeat from run to run on a busy
// two-core machine; a round is three starts of about 70 ms.
constexpr int kRounds = 60;

struct Case {
  const char* name;
  std::vector<std::string> argv;
  fs::path cwd;
  bool firstRun;  // the settings file is removed before each run
};

void Prepare(const Case& c) {
  if (c.firstRun) fs::remove(c.cwd / "relaypanel.ini");
}

struct SyncCount {
  int toPaint = -1;  // -1: not counted
  int close = -1;
};

// fsync and fdatasync calls of one run under strace, before and after the first paint (the
// hook's write to its descriptor marks it).
SyncCount CountSyncs(const Case& c, const fs::path& log) {
  SyncCount count;
  if (std::string(STRACE).empty()) return count;
  Prepare(c);
  std::vector<std::string> argv = {
      STRACE, "-f", "-qq", "-o", log.string(), "-e", "trace=fsync,fdatasync,write", "--"};
  argv.insert(argv.end(), c.argv.begin(), c.argv.end());
  if (bench::Run(argv, c.cwd.string()).status != 0) return count;
  std::ifstream in(log);
  const std::string marker = "write(" + std::to_string(bench::kPaintFd) + ",";
  count = {0, 0};
  bool painted = false;
  for (std::string line; std::getline(in, line);) {
    if (line.find(marker) != std::string::npos) painted = true;
    if (line.find("fsync(") != std::string::npos || line.find("fdatasync(") != std::string::npos) {
      ++(painted ? count.close : count.toPaint);
    }
  }
  return count;
}

std::string SyncText(const SyncCount& s) {
  if (s.toPaint < 0) return "not counted";
  return std::to_string(s.toPaint) + " to first paint, " + std::to_string(s.close) +
         " in the close";
}

}  // namespace

int main() {
  // On the build tree's disk, as a user's settings directory would be (not a tmpfs /tmp,
  // where a sync costs nothing).
  std::string pattern = std::string(WORK_DIR) + "/startup-XXXXXX";
  if (::mkdtemp(pattern.data()) == nullptr) {
    std::perror("bench_startup: mkdtemp");
    return 1;
  }
  const fs::path root(pattern);
  const std::array<Case, 3> cases = {{
      {"relaypanel with its settings file", {RELAYPANEL_EXE}, root / "existing", false},
      {"relaypanel on a first run", {RELAYPANEL_EXE}, root / "first", true},
      {"bare Qt window", {BARE_EXE}, root / "bare", false},
  }};
  const Case& existing = cases[0];
  const Case& first = cases[1];
  for (const Case& c : cases) fs::create_directories(c.cwd);

  // The existing file is the one a first run leaves, pointed at loopback.
  if (bench::Run(existing.argv, existing.cwd.string()).status != 0) {
    std::fprintf(stderr, "bench_startup: relaypanel did not start\n");
    return 1;
  }
  const std::string ini = (existing.cwd / "relaypanel.ini").string();
  if (!fs::exists(ini)) {
    std::fprintf(stderr, "bench_startup: the first run wrote no settings file\n");
    return 1;
  }
  settings::IniWriteString(ini, "relaypanel", "IPV4", "127.0.0.1");
  // One close settles the file as the program keeps it; every timed run then starts from it.
  bench::Run(existing.argv, existing.cwd.string());
  const auto fileSize = fs::file_size(ini);

  int failures = 0;
  // One unmeasured run each loads every program into the page cache.
  for (const Case& c : cases) {
    Prepare(c);
    failures += bench::Run(c.argv, c.cwd.string()).status != 0;
  }

  std::array<std::vector<double>, 3> paint, close, rss;
  std::vector<double> paintRatio, closeRatio, firstRatio, memoryRatio;
  for (int round = 0; round < kRounds; ++round) {
    std::array<bench::RunResult, 3> r;
    // The order turns every round: no case always runs right after the one that synced.
    for (int k = 0; k < 3; ++k) {
      const std::size_t which = static_cast<std::size_t>((round + k) % 3);
      Prepare(cases[which]);
      r[which] = bench::Run(cases[which].argv, cases[which].cwd.string());
      failures += r[which].status != 0 || r[which].paintMicros <= 0;
    }
    failures += !fs::exists(first.cwd / "relaypanel.ini");
    for (std::size_t i = 0; i < 3; ++i) {
      paint[i].push_back(r[i].paintMicros / 1000);
      close[i].push_back((r[i].micros - r[i].paintMicros) / 1000);
      rss[i].push_back(static_cast<double>(r[i].maxRssKiB));
    }
    paintRatio.push_back(r[0].paintMicros / r[2].paintMicros);
    closeRatio.push_back((r[0].micros - r[0].paintMicros) / (r[2].micros - r[2].paintMicros));
    firstRatio.push_back(r[1].paintMicros / r[0].paintMicros);
    memoryRatio.push_back(static_cast<double>(r[0].maxRssKiB) /
                          static_cast<double>(r[2].maxRssKiB));
  }

  std::array<SyncCount, 3> syncs;
  for (std::size_t i = 0; i < 3; ++i) syncs[i] = CountSyncs(cases[i], root / "strace.log");
  fs::remove_all(root);

  std::printf(
      "start-up: medians of %d rounds, the order of the three cases turned every round; "
      "settings file %ju bytes; %d failures\n",
      kRounds, static_cast<std::uintmax_t>(fileSize), failures);
  for (std::size_t i = 0; i < 3; ++i) {
    std::printf(
        "  %-34s to first paint %6.1f ms, close %5.1f ms, peak resident %6.0f KiB; "
        "fsync calls: %s\n",
        cases[i].name, bench::Median(paint[i]), bench::Median(close[i]), bench::Median(rss[i]),
        SyncText(syncs[i]).c_str());
  }
  std::printf("(each ratio is the median of the rounds' own ratios)\n");
  bench::Outcome outcome;
  outcome.MoreWorkThanBaseline("start-up to first paint", bench::Median(paintRatio), 1.25);
  outcome.MoreWorkThanBaseline("close", bench::Median(closeRatio), 1.25);
  outcome.MoreWorkThanBaseline("first run to first paint", bench::Median(firstRatio), 1.5);
  outcome.MoreWorkThanBaseline("memory", bench::Median(memoryRatio), 1.15);
  if (failures != 0) outcome.Failed();
  return outcome.ExitStatus();
}
