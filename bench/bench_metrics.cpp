// relaybridge's metrics at 10 000 controllers (160 000 relay and input samples): the time of
// a scrape (Metrics::Text) and the memory the metrics hold and take while scraping,
// against the bridge's budget at that scale (polled every second, scraped every 15 s, in
// half a core and 200 MB). The core is driven directly, without sockets: every round ends
// every controller's poll with new bytes, so every sample changes each time.

#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "bench/BenchStats.h"
#include "tools/relaybridge/Core.h"
#include "tools/relaybridge/Metrics.h"

using namespace bench;
using namespace relaybridge;

namespace {

constexpr std::size_t kControllers = 10000;
constexpr double kScrapeSeconds = 15;
constexpr int kScrapes = 7;
constexpr int kRounds = 5;
// The scrape's share of one core, and the metrics' memory: what is left of the bridge's
// half core and 200 MB must carry the polls and MQTT.
constexpr double kMostCoreShare = 0.02;
constexpr double kMostMb = 64;

// Jobs go nowhere: the benchmark ends them itself.
class NoSide : public ControllerSide {
 public:
  void Start(const std::vector<Job>&, Done) override {}
};

long SelfKb(const std::string& key) {
  std::ifstream in("/proc/self/status");
  for (std::string line; std::getline(in, line);) {
    if (line.rfind(key + ":", 0) == 0) return std::atol(line.c_str() + key.size() + 1);
  }
  return 0;
}

double Mb(long kb) {
  return static_cast<double>(kb) / 1024.0;
}

// This thread's CPU time so far.
double ThreadCpuMs() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) * 1000 + static_cast<double>(now.tv_nsec) / 1e6;
}

// Starts the peak RSS (VmHWM) again from the RSS of now.
void ResetPeak() {
  std::ofstream("/proc/self/clear_refs") << "5";
}

std::vector<ControllerConfig> Controllers() {
  std::vector<ControllerConfig> controllers(kControllers);
  for (std::size_t i = 0; i < kControllers; ++i) {
    controllers[i].name = "rack" + std::to_string(10000 + i);
    controllers[i].address = "127.0.0.1";
    // Half of them name their relays.
    if (i % 2 == 0) {
      for (std::size_t c = 0; c < 8; ++c) {
        controllers[i].channelNames[c] = "outlet-" + std::to_string(c + 1);
      }
    }
  }
  return controllers;
}

// One poll round: every controller answers with bytes of this round.
double Round(Core& core, int round) {
  const auto start = Clock::now();
  core.Poll();
  for (std::size_t i = 0; i < kControllers; ++i) {
    Job job;
    job.kind = Job::Kind::Poll;
    job.controller = i;
    relaybridge::Outcome outcome;
    outcome.ok = outcome.answered = true;
    outcome.inputs = static_cast<std::uint8_t>(i + static_cast<std::size_t>(round));
    outcome.outputs = static_cast<std::uint8_t>(~*outcome.inputs);
    outcome.exchanges = {{ExchangeResult::Ok, 0.0011}, {ExchangeResult::Ok, 0.0009}};
    core.Finished(job, outcome);
  }
  return Micros(Clock::now() - start) / 1000;
}

}  // namespace

int main() {
  // The core logs each controller coming online: 10 000 lines that are no figure.
  if (!std::freopen("/dev/null", "w", stderr)) return 2;
  const std::vector<ControllerConfig> controllers = Controllers();
  NoSide side;
  Inbox inbox;
  Core bare(controllers, side, inbox);
  Core core(controllers, side, inbox);
  Round(bare, 0);
  Round(core, 0);
  const long baseKb = SelfKb("VmRSS");

  Metrics metrics(core, "bench");
  core.AddListener(metrics);
  const double firstMs = Round(core, 1);
  const long heldKb = SelfKb("VmRSS") - baseKb;

  // Rounds with the metrics against the same rounds of a core without them.
  std::vector<double> with, without;
  for (int r = 0; r < kRounds; ++r) {
    without.push_back(Round(bare, 2 + r));
    with.push_back(Round(core, 2 + r));
  }

  std::vector<double> scrapes, cpu;
  std::size_t bytes = 0;
  const long beforeKb = SelfKb("VmRSS");
  ResetPeak();
  for (int s = 0; s < kScrapes; ++s) {
    const auto start = Clock::now();
    const double cpuStart = ThreadCpuMs();
    const std::string text = metrics.Text();
    cpu.push_back(ThreadCpuMs() - cpuStart);
    scrapes.push_back(Micros(Clock::now() - start) / 1000);
    bytes = text.size();
  }
  const long scrapePeakKb = SelfKb("VmHWM") - beforeKb;
  const double scrapeMs = Median(scrapes);
  // CPU time, not the time on the clock: other programs on the machine do not count.
  const double share = Median(cpu) / 1000 / kScrapeSeconds;
  const double mb = Mb(heldKb + scrapePeakKb);

  std::printf("relaybridge metrics, %zu controllers (%zu relay and input samples):\n", kControllers,
              kControllers * 16);
  std::printf("  first answers (every sample made): %.1f ms\n", firstMs);
  std::printf("  poll round: %.1f ms with the metrics, %.1f ms without (median of %d)\n",
              Median(with), Median(without), kRounds);
  std::printf("  scrape: %.1f ms median (%.1f ms of CPU), %.1f ms worst of %d, %.1f MB of text\n",
              scrapeMs, Median(cpu), *std::max_element(scrapes.begin(), scrapes.end()), kScrapes,
              static_cast<double>(bytes) / (1 << 20));
  std::printf("  memory: %.1f MB held by the samples, %.1f MB more at the peak of a scrape\n",
              Mb(heldKb), Mb(scrapePeakKb));
  std::printf("  at a scrape every %.0f s: %.2f%% of one core\n", kScrapeSeconds, share * 100);
  bench::Outcome verdicts;
  verdicts.AtMost("metrics scrape of 10 000 controllers, share of a core / 0.02",
                  share / kMostCoreShare, 1.0);
  verdicts.AtMost("metrics memory at 10 000 controllers / 64 MB", mb / kMostMb, 1.0);
  return verdicts.ExitStatus();
}
