// Start-up and close: the real start-up path of relaypanel (the same TForm1, binding and
// settings load, on the offscreen platform) against the bare Qt window with the same
// widgets. Each run is split at the first paint of the main window: "to first paint" from
// spawning to that paint, "close" from there (the window's close operation, as File > Exit)
// to reaping. Three cases, their order turned every round: relaypanel with an existing
// settings file, relaypanel on a first run (no file: every key written as it is read), and
// the bare window. Also the peak resident size, and each case's fsync calls.
//
// A first run must make one crash-safe save per key it writes, and each save's sync costs
// what the disk says. Its baseline is therefore the start with a settings file plus that
// many plain crash-safe saves (write a temporary file, fsync, rename) of the same bytes in
// the same directory, timed in the same round: the target then weighs what the program
// adds, not the disk.

#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bench/BenchStats.h"
#include "bench/Spawn.h"
#include "settings/IniFileIO.h"
#include "settings/IniU.h"

namespace fs = std::filesystem;

namespace {

// Enough rounds that the medians of per-round ratios repeat from run to run (60 left one
// run in ten 12 % off); a round is three starts of 20 to 70 ms.
constexpr int kRounds = 100;

// The saves a first run makes by design: the 6 main keys written as the window is created
// and the 32 preset keys written as it is first shown, one crash-safe save each.
constexpr int kFirstRunSaves = 38;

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

// The least a crash-safe save can be: the bytes to a temporary file, fsync, rename over the
// file. Returns the microseconds that count saves took, or -1 when one failed.
double PlainSaves(const fs::path& dir, const std::string& bytes, int count) {
  const std::string temp = (dir / ".plain-save.tmp").string();
  const std::string target = (dir / "plain-save.ini").string();
  const auto start = bench::Clock::now();
  for (int i = 0; i < count; ++i) {
    const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) return -1;
    const bool written =
        ::write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size()) &&
        ::fsync(fd) == 0;
    if (::close(fd) != 0 || !written || ::rename(temp.c_str(), target.c_str()) != 0) return -1;
  }
  const double micros = bench::Micros(bench::Clock::now() - start);
  fs::remove(target);
  return micros;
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
  const std::string fileBytes = settings::LoadFileBytes(ini).value_or("");

  int failures = 0;
  // One unmeasured run each loads every program into the page cache.
  for (const Case& c : cases) {
    Prepare(c);
    failures += bench::Run(c.argv, c.cwd.string()).status != 0;
  }

  std::array<std::vector<double>, 3> paint, close, rss;
  std::vector<double> saves;
  std::vector<double> paintRatio, closeRatio, firstRatio, firstVsSavesRatio, memoryRatio;
  for (int round = 0; round < kRounds; ++round) {
    std::array<bench::RunResult, 3> r;
    double savesMicros = 0;
    // The order turns every round: no case always runs right after the one that synced. The
    // plain saves run in the turn after the first run's.
    for (int k = 0; k < 3; ++k) {
      const std::size_t which = static_cast<std::size_t>((round + k) % 3);
      Prepare(cases[which]);
      r[which] = bench::Run(cases[which].argv, cases[which].cwd.string());
      failures += r[which].status != 0 || r[which].paintMicros <= 0;
      if (&cases[which] == &first) {
        savesMicros = PlainSaves(first.cwd, fileBytes, kFirstRunSaves);
        failures += savesMicros < 0;
      }
    }
    saves.push_back(savesMicros / 1000);
    failures += !fs::exists(first.cwd / "relaypanel.ini");
    for (std::size_t i = 0; i < 3; ++i) {
      paint[i].push_back(r[i].paintMicros / 1000);
      close[i].push_back((r[i].micros - r[i].paintMicros) / 1000);
      rss[i].push_back(static_cast<double>(r[i].maxRssKiB));
    }
    paintRatio.push_back(r[0].paintMicros / r[2].paintMicros);
    closeRatio.push_back((r[0].micros - r[0].paintMicros) / (r[2].micros - r[2].paintMicros));
    firstRatio.push_back(r[1].paintMicros / r[0].paintMicros);
    firstVsSavesRatio.push_back(r[1].paintMicros / (r[0].paintMicros + savesMicros));
    memoryRatio.push_back(static_cast<double>(r[0].maxRssKiB) /
                          static_cast<double>(r[2].maxRssKiB));
  }

  std::array<SyncCount, 3> syncs;
  for (std::size_t i = 0; i < 3; ++i) syncs[i] = CountSyncs(cases[i], root / "strace.log");
  fs::remove_all(root);

  std::printf(
      "start-up: medians of %d rounds, the order of the three cases turned every round; "
      "settings file %ju bytes; %d failures\n",
      kRounds, static_cast<std::uintmax_t>(fileBytes.size()), failures);
  for (std::size_t i = 0; i < 3; ++i) {
    std::printf(
        "  %-34s to first paint %6.1f ms, close %5.1f ms, peak resident %6.0f KiB; "
        "fsync calls: %s\n",
        cases[i].name, bench::Median(paint[i]), bench::Median(close[i]), bench::Median(rss[i]),
        SyncText(syncs[i]).c_str());
  }
  std::printf("  %d plain crash-safe saves of the settings file's %ju bytes: %.1f ms\n",
              kFirstRunSaves, static_cast<std::uintmax_t>(fileBytes.size()), bench::Median(saves));
  std::printf(
      "(each ratio is the median of the rounds' own ratios; figure, no target: first run / "
      "start with a settings file, to first paint, %.2f, which is mostly the disk's syncs)\n",
      bench::Median(firstRatio));
  bench::Outcome outcome;
  outcome.MoreWorkThanBaseline("start-up to first paint", bench::Median(paintRatio), 1.25);
  // The bare window's stock widgets (frames, labels, tool buttons) take a little longer to
  // tear down than relaypanel's own painted ones, so here relaypanel need not be the slower.
  outcome.AtMost("close", bench::Median(closeRatio), 1.25);
  outcome.MoreWorkThanBaseline("first run to first paint vs start and its saves",
                               bench::Median(firstVsSavesRatio), 1.25);
  outcome.MoreWorkThanBaseline("memory", bench::Median(memoryRatio), 1.15);
  if (failures != 0) outcome.Failed();
  return outcome.ExitStatus();
}
