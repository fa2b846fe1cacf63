// Reading a large controllers file: the in-process parse at 5 000 and 50 000 sections, and
// relayctl naming one controller of 50 000 (what every command does first: load the file,
// find the name), run as a process. The parse must be linear: the cost per section at
// 50 000 is held against the cost per section at 5 000 from the same run.

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/BenchStats.h"
#include "bench/Spawn.h"
#include "fleet/ControllersFile.h"

namespace {

// A file as a large site would write it: one section per controller, two channel names.
std::string MakeFile(int sections) {
  std::string text = "[mqtt]\r\nhost=127.0.0.1\r\n\r\n";
  for (int i = 0; i < sections; ++i) {
    text += "[rack" + std::to_string(i) + "]\r\naddress=10." + std::to_string(i >> 16) + "." +
            std::to_string((i >> 8) & 255) + "." + std::to_string(i & 255) +
            "\r\nport=7070\r\nname1=pump\r\nname8=fan\r\n\r\n";
  }
  return text;
}

// The median time of loading the file, in milliseconds.
double LoadMillis(const std::string& path, int sections, int rounds) {
  std::vector<double> times;
  for (int r = 0; r < rounds; ++r) {
    const auto start = bench::Clock::now();
    const fleet::ControllersLoad load = fleet::LoadControllers(path, true);
    times.push_back(bench::Micros(bench::Clock::now() - start) / 1000);
    if (!load.ok() || load.file.controllers.size() != static_cast<std::size_t>(sections)) {
      std::fprintf(stderr, "bench_controllers: %s\n", load.error.c_str());
      return -1;
    }
  }
  return bench::Median(times);
}

}  // namespace

int main() {
  char pattern[] = "/tmp/relaypanel-bench-XXXXXX";
  if (::mkdtemp(pattern) == nullptr) return 1;
  const std::filesystem::path dir(pattern);
  const int small = 5000;
  const int large = 50000;
  const std::string smallFile = (dir / "small.ini").string();
  const std::string largeFile = (dir / "large.ini").string();
  {
    std::FILE* f = std::fopen(smallFile.c_str(), "wb");
    const std::string text = MakeFile(small);
    std::fwrite(text.data(), 1, text.size(), f);
    std::fclose(f);
    f = std::fopen(largeFile.c_str(), "wb");
    const std::string big = MakeFile(large);
    std::fwrite(big.data(), 1, big.size(), f);
    std::fclose(f);
  }
  bench::Outcome outcome;
  // Interleaved rounds, so a disturbance hits both sizes alike.
  std::vector<double> ratios;
  std::vector<double> smallTimes;
  std::vector<double> largeTimes;
  for (int round = 0; round < 7; ++round) {
    const double s = LoadMillis(smallFile, small, 3);
    const double l = LoadMillis(largeFile, large, 3);
    if (s <= 0 || l <= 0) {
      outcome.Failed();
      break;
    }
    smallTimes.push_back(s);
    largeTimes.push_back(l);
    ratios.push_back((l / large) / (s / small));
  }
  std::vector<double> runs;
  for (int round = 0; round < 7; ++round) {
    const bench::RunResult run =
        bench::Run({RELAYCTL, "--config", largeFile, "names", "rack" + std::to_string(large - 1)});
    if (run.status != 0) {
      std::fprintf(stderr, "bench_controllers: relayctl failed\n");
      outcome.Failed();
      break;
    }
    runs.push_back(run.micros / 1000);
  }
  std::printf(
      "controllers file: load of %d sections median %.1f ms, of %d sections %.1f ms (%ju "
      "bytes); relayctl names one of %d sections: median %.1f ms (p90 %.1f)\n",
      small, bench::Median(smallTimes), large, bench::Median(largeTimes),
      static_cast<std::uintmax_t>(std::filesystem::file_size(largeFile)), large,
      bench::Median(runs), bench::Percentile(runs, 0.9));
  // Linear: about the same cost per section at ten times the size. A quadratic parse gives
  // 10 or more; a linear one stays well below 3 (the larger file's tables no longer fit the
  // caches, which alone costs up to 1.5 on a busy machine).
  outcome.AtMost("controllers_parse_per_section_50000_vs_5000", bench::Median(ratios), 3.0);
  // "Well under a second" for the whole relayctl run on 50 000 sections.
  outcome.AtMost("controllers_relayctl_50000_seconds", bench::Median(runs) / 1000, 0.25);
  std::filesystem::remove_all(dir);
  return outcome.ExitStatus();
}
