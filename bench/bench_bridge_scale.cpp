// One relaybridge with 10 000 relaysim controllers (ten relaysim processes of 1 000 at
// consecutive loopback addresses), polled every second: once all are online, the bridge's
// share of one core and its memory over a recording, with every controller staying online
// and /metrics scraped every 15 s over HTTP, as Prometheus would.

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "bench/BridgeBench.h"
#include "bench/HttpClient.h"

using namespace bench;

namespace {

constexpr int kSims = 10;
constexpr int kPerSim = 1000;
constexpr double kRecordSeconds = 30.0;
constexpr auto kScrapeEvery = std::chrono::seconds(15);

std::string Name(int sim, int controller) {
  return "s" + std::to_string(sim) + "c" + std::to_string(controller);
}

}  // namespace

int main() {
  const std::string dir = TempDir();
  BenchBroker broker(dir);
  std::mutex mutex;
  std::map<std::string, bool> online;
  Watcher watcher(broker.port(),
                  [&](const std::string& topic, const std::string& payload) {
                    const std::lock_guard<std::mutex> lock(mutex);
                    online[topic] = payload == "online";
                  },
                  {"relaypanel/+/availability"});
  const auto onlineCount = [&] {
    const std::lock_guard<std::mutex> lock(mutex);
    return static_cast<std::size_t>(
        std::count_if(online.begin(), online.end(), [](const auto& e) { return e.second; }));
  };

  std::vector<std::unique_ptr<testsupport::Process>> sims;
  std::string config = "[mqtt]\nhost=127.0.0.1\nport=" + std::to_string(broker.port()) +
                       "\ninterval=1\nbridge_id=scale\n";
  const int httpPort = FreeTcpPort();
  config += "[http]\nlisten=127.0.0.1:" + std::to_string(httpPort) + "\n";
  for (int s = 1; s <= kSims; ++s) {
    const std::string bind = "127." + std::to_string(20 + s) + ".0.1";
    const std::optional<std::string> port = StartSims(sims, bind, kPerSim);
    if (!port) {
      std::printf("relaysim did not start\n");
      return 1;
    }
    for (int k = 0; k < kPerSim; ++k) {
      config += "[" + Name(s, k) + "]\naddress=127." + std::to_string(20 + s) + "." +
                std::to_string((k + 1) / 256) + "." + std::to_string((k + 1) % 256) +
                "\nport=" + *port + "\n";
    }
  }
  WriteFile(dir + "/bridge.ini", config);
  testsupport::Process bridge(Child({RELAYBRIDGE, "--config", dir + "/bridge.ini"}, false));

  const std::size_t total = static_cast<std::size_t>(kSims * kPerSim);
  const auto start = Clock::now();
  while (onlineCount() < total && Clock::now() - start < std::chrono::seconds(300)) {
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
  }
  const double upSeconds = std::chrono::duration<double>(Clock::now() - start).count();
  std::printf("bridge scale: %zu controllers (%d relaysim processes), interval 1 s\n", total,
              kSims);
  std::printf("  all online after %.1f s: %zu of %zu\n", upSeconds, onlineCount(), total);

  // Settled: the start-up's discovery burst is over before the recording.
  std::this_thread::sleep_for(std::chrono::seconds(5));
  const double cpu0 = CpuSeconds(bridge.Pid());
  const double rssStartMb = static_cast<double>(ProcKb(bridge.Pid(), "VmRSS")) / 1024.0;
  const auto recordStart = Clock::now();
  std::size_t lowest = total;
  HttpClient scraper(httpPort);
  std::vector<double> scrapeMs;
  std::size_t scrapeBytes = 0;
  int scrapeFailures = 0;
  auto nextScrape = recordStart;
  while (Clock::now() - recordStart < std::chrono::duration<double>(kRecordSeconds)) {
    if (Clock::now() >= nextScrape) {
      nextScrape += kScrapeEvery;
      const auto t0 = Clock::now();
      const HttpAnswer answer = scraper.Send("GET", "/metrics", "", std::chrono::seconds(10));
      if (answer.status == 200) {
        scrapeMs.push_back(Micros(Clock::now() - t0) / 1000.0);
        scrapeBytes = answer.body.size();
      } else {
        ++scrapeFailures;
      }
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    lowest = std::min(lowest, onlineCount());
  }
  const double elapsed = std::chrono::duration<double>(Clock::now() - recordStart).count();
  const double cores = (CpuSeconds(bridge.Pid()) - cpu0) / elapsed;
  const double rssMb = static_cast<double>(ProcKb(bridge.Pid(), "VmRSS")) / 1024.0;
  const double peakMb = static_cast<double>(ProcKb(bridge.Pid(), "VmHWM")) / 1024.0;
  std::printf(
      "  over %.0f s: %.3f of a core, RSS %.1f MB at the start, %.1f MB at the end (peak %.1f "
      "MB), fewest online %zu\n",
      elapsed, cores, rssStartMb, rssMb, peakMb, lowest);
  std::printf("  /metrics every %lld s: %zu scrape(s), %d failed, %.0f KB each, slowest %.0f ms\n",
              static_cast<long long>(kScrapeEvery.count()), scrapeMs.size(), scrapeFailures,
              static_cast<double>(scrapeBytes) / 1024.0,
              scrapeMs.empty() ? 0.0 : *std::max_element(scrapeMs.begin(), scrapeMs.end()));
  Stop(bridge);

  const bool ok = lowest == total && scrapeFailures == 0 && !scrapeMs.empty();
  if (lowest != total) std::printf("  (not every controller stayed online)\n");
  if (scrapeFailures != 0 || scrapeMs.empty()) std::printf("  (a /metrics scrape failed)\n");
  const bool cpu = VerdictAtMost("bridge scale, share of one core (10 000 controllers, 1 s)",
                                 ok ? cores : 1e9, 0.5);
  const bool rss = VerdictAtMost("bridge scale, peak RSS in units of 200 MB", peakMb / 200.0, 1.0);
  return cpu && rss ? 0 : 1;
}
