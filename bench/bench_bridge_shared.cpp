// Four relaybridges on one broker, each with default settings and its own host name
// (unshare --uts as root, else the bridge_id key), 1 000 relaysim controllers each, polled
// every second: all 4 000 online, every entity kept, commands reaching the right
// controller, and the CPU and RSS of each bridge.

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <map>
#include <mutex>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "bench/BridgeBench.h"

using namespace bench;

namespace {

constexpr int kBridges = 4;
constexpr int kPerBridge = 1000;
constexpr double kRecordSeconds = 20.0;

std::string Name(int bridge, int controller) {
  return "site" + std::to_string(bridge) + "-c" + std::to_string(controller);
}

// What the watcher has seen: the last payload per topic.
struct Seen {
  std::mutex mutex;
  std::map<std::string, std::string> last;

  std::size_t Count(const std::string& prefix, const std::string& suffix,
                    const std::string& payload) {
    const std::lock_guard<std::mutex> lock(mutex);
    std::size_t n = 0;
    for (auto it = last.lower_bound(prefix); it != last.end() && it->first.rfind(prefix, 0) == 0;
         ++it) {
      const std::string& t = it->first;
      if (t.size() >= suffix.size() &&
          t.compare(t.size() - suffix.size(), suffix.size(), suffix) == 0 &&
          (payload.empty() ? !it->second.empty() : it->second == payload)) {
        ++n;
      }
    }
    return n;
  }
  std::string Get(const std::string& topic) {
    const std::lock_guard<std::mutex> lock(mutex);
    const auto it = last.find(topic);
    return it == last.end() ? std::string() : it->second;
  }
};

bool WaitUntil(double seconds, const std::function<bool()>& done, int stepMs = 100) {
  const auto until = Clock::now() + std::chrono::duration<double>(seconds);
  while (Clock::now() < until) {
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(stepMs));
  }
  return done();
}

}  // namespace

int main() {
  const std::string dir = TempDir();
  BenchBroker broker(dir);
  Seen seen;
  Watcher watcher(broker.port(), [&seen](const std::string& topic, const std::string& payload) {
    const std::lock_guard<std::mutex> lock(seen.mutex);
    seen.last[topic] = payload;
  });
  watcher.Subscribe("homeassistant/#");

  // One relaysim per bridge, 1 000 controllers at consecutive loopback addresses each.
  std::vector<std::unique_ptr<testsupport::Process>> sims;
  std::vector<std::string> ports;
  for (int b = 1; b <= kBridges; ++b) {
    const std::string bind = "127." + std::to_string(10 + b) + ".0.1";
    const std::optional<std::string> port = StartSims(sims, bind, kPerBridge);
    if (!port) {
      std::printf("relaysim did not start\n");
      return 1;
    }
    ports.push_back(*port);
  }

  // Default settings: no client_id, no base_topic, no bridge_id; only the host differs.
  const bool uts = ::geteuid() == 0 && std::system("unshare --uts true >/dev/null 2>&1") == 0;
  std::vector<std::unique_ptr<testsupport::Process>> bridges;
  for (int b = 1; b <= kBridges; ++b) {
    std::string config = "[mqtt]\nhost=127.0.0.1\nport=" + std::to_string(broker.port()) +
                         "\ninterval=1\n" +
                         (uts ? "" : "bridge_id=site-" + std::to_string(b) + "\n");
    for (int k = 0; k < kPerBridge; ++k) {
      config += "[" + Name(b, k) + "]\naddress=127." + std::to_string(10 + b) + "." +
                std::to_string((k + 1) / 256) + "." + std::to_string((k + 1) % 256) +
                "\nport=" + ports[static_cast<std::size_t>(b - 1)] + "\n";
    }
    const std::string file = dir + "/bridge" + std::to_string(b) + ".ini";
    WriteFile(file, config);
    if (uts) {
      bridges.push_back(std::make_unique<testsupport::Process>(
          Child(std::vector<std::string>{"/usr/bin/unshare", "--uts", "/bin/sh", "-c",
                                         "hostname site-" + std::to_string(b) + " && exec " +
                                             RELAYBRIDGE + " --config " + file},
                false)));
    } else {
      bridges.push_back(std::make_unique<testsupport::Process>(
          Child(std::vector<std::string>{RELAYBRIDGE, "--config", file}, false)));
    }
  }

  const std::size_t total = static_cast<std::size_t>(kBridges * kPerBridge);
  const auto start = Clock::now();
  auto online = [&] { return seen.Count("relaypanel/site", "/availability", "online"); };
  auto configs = [&] { return seen.Count("homeassistant/", "/config", ""); };
  // Home Assistant's device form: one config per controller and one per bridge.
  const std::size_t expectedConfigs = total + kBridges;
  const bool up = WaitUntil(120, [&] { return online() == total && configs() == expectedConfigs; });
  const double upSeconds = std::chrono::duration<double>(Clock::now() - start).count();
  std::printf("bridge shared broker: %d bridges x %d controllers, interval 1 s, identities %s\n",
              kBridges, kPerBridge, uts ? "from the host name (unshare --uts)" : "from bridge_id");
  std::printf("  all up after %.1f s: %zu of %zu online, %zu of %zu configs\n", upSeconds, online(),
              total, configs(), expectedConfigs);

  // CPU and RSS of each bridge over the recording.
  std::vector<double> cpu0;
  for (const auto& b : bridges) cpu0.push_back(CpuSeconds(b->Pid()));
  const auto recordStart = Clock::now();
  std::size_t lowestOnline = total;
  while (std::chrono::duration<double>(Clock::now() - recordStart).count() < kRecordSeconds) {
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    lowestOnline = std::min(lowestOnline, online());
  }
  const double elapsed = std::chrono::duration<double>(Clock::now() - recordStart).count();
  double worstCpu = 0;
  for (std::size_t i = 0; i < bridges.size(); ++i) {
    const double cores = (CpuSeconds(bridges[i]->Pid()) - cpu0[i]) / elapsed;
    worstCpu = std::max(worstCpu, cores);
    std::printf(
        "  bridge site-%zu: %.3f of a core, RSS %.1f MB (peak %.1f MB), %s\n", i + 1, cores,
        static_cast<double>(ProcKb(bridges[i]->Pid(), "VmRSS")) / 1024.0,
        static_cast<double>(ProcKb(bridges[i]->Pid(), "VmHWM")) / 1024.0,
        seen.Get("relaypanel/bridge/site-" + std::to_string(i + 1) + "/availability").c_str());
  }
  std::printf("  fewest online during %.0f s: %zu of %zu\n", kRecordSeconds, lowestOnline, total);

  // Commands: each reaches its own controller (its read-back says ON) and no other (the
  // neighbour on the same channel stays OFF).
  std::mt19937 random(7);
  int right = 0, tried = 0;
  std::vector<double> answers;
  for (int b = 1; b <= kBridges; ++b) {
    for (int n = 0; n < 5; ++n) {
      const int k = static_cast<int>(random() % (kPerBridge - 1));
      const int channel = 1 + static_cast<int>(random() % 8);
      const std::string target = "relaypanel/" + Name(b, k) + "/relay/" + std::to_string(channel);
      const std::string neighbour =
          "relaypanel/" + Name(b, k + 1) + "/relay/" + std::to_string(channel);
      ++tried;
      const auto sent = Clock::now();
      watcher.Publish(target + "/set", "ON");
      const bool on = WaitUntil(
          5, [&] { return seen.Get(target) == "ON"; }, 2);
      answers.push_back(std::chrono::duration<double>(Clock::now() - sent).count());
      if (on && seen.Get(neighbour) == "OFF") ++right;
      watcher.Publish(target + "/set", "OFF");
      WaitUntil(5, [&] { return seen.Get(target) == "OFF"; });
    }
  }
  const std::size_t finalOnline = online(), finalConfigs = configs();
  std::printf(
      "  commands: %d of %d reached the right controller, answer median %.0f ms "
      "(checked every 2 ms)\n",
      right, tried, Median(answers) * 1000);
  std::printf("  at the end: %zu of %zu online, %zu of %zu configs kept\n", finalOnline, total,
              finalConfigs, expectedConfigs);
  for (auto& b : bridges) Stop(*b);

  const bool ok = up && lowestOnline == total && right == tried && finalOnline == total &&
                  finalConfigs == expectedConfigs;
  return VerdictAtMost("bridge shared broker, worst bridge's share of a core (4 x 1000)",
                       ok ? worstCpu : 1e9, 0.25)
             ? 0
             : 1;
}
