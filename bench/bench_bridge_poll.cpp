// relaybridge polling 128 simulated controllers, 13 of them silent, every second: the
// period each answering controller is polled at, measured where the requests arrive.

#include <algorithm>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "bench/BridgeBench.h"

using namespace bench;

int main() {
  constexpr int kControllers = 128;
  constexpr int kSilent = 13;
  constexpr double kInterval = 1.0;
  constexpr double kRecordSeconds = 10.0;
  const std::string dir = TempDir();
  BenchBroker broker(dir);

  // relaysim logs every request it gets: 'relaysim: request from A:P to 127.0.1.K:PORT "..."'.
  testsupport::Process sim(
      Child({RELAYSIM, "--bind", "127.0.1.1", "--port", "0", "--controllers",
             std::to_string(kControllers), "--silent-fraction",
             std::to_string(static_cast<double>(kSilent) / kControllers + 0.0001)},
            true));
  std::string port;
  std::vector<std::string> silent;
  while (port.empty()) {
    const auto line = sim.ReadLine(std::chrono::seconds(5));
    if (!line) {
      std::printf("relaysim did not start\n");
      return 1;
    }
    if (line->find(" is silent") != std::string::npos) {
      silent.push_back(line->substr(10, line->find(':', 10) - 10));
    }
    const std::string prefix = "relaysim listening on 127.0.1.1:";
    if (line->rfind(prefix, 0) == 0)
      port = line->substr(prefix.size(), line->find(' ', prefix.size()) - prefix.size());
  }

  std::string config =
      "[mqtt]\nhost=127.0.0.1\nport=" + std::to_string(broker.port()) + "\ninterval=1\n";
  for (int k = 1; k <= kControllers; ++k) {
    config += "[c" + std::to_string(k) + "]\naddress=127.0.1." + std::to_string(k) +
              "\nport=" + port + "\n";
  }
  WriteFile(dir + "/bridge.ini", config);
  testsupport::Process bridge(Child({RELAYBRIDGE, "--config", dir + "/bridge.ini"}, false));

  // Every inputs read marks the start of one poll of that controller.
  std::map<std::string, std::vector<double>> polls;
  const auto start = Clock::now();
  const double warmUp = 2.0;
  while (true) {
    const double now = std::chrono::duration<double>(Clock::now() - start).count();
    if (now > warmUp + kRecordSeconds) break;
    const auto line = sim.ReadLine(std::chrono::milliseconds(100));
    if (!line || now < warmUp || line->find("\"VEDOVIZ0\"") == std::string::npos) continue;
    const std::size_t to = line->find(" to ");
    if (to == std::string::npos) continue;
    polls[line->substr(to + 4, line->find(':', to + 4) - to - 4)].push_back(now);
  }
  Stop(bridge);

  std::vector<double> periods, silentPeriods;
  for (const auto& [address, times] : polls) {
    if (times.size() < 3) continue;
    const double period = (times.back() - times.front()) / static_cast<double>(times.size() - 1);
    const bool isSilent = std::find(silent.begin(), silent.end(), address) != silent.end();
    (isSilent ? silentPeriods : periods).push_back(period);
  }
  const double worst = periods.empty() ? 1e9 : *std::max_element(periods.begin(), periods.end());
  std::printf("bridge poll, %d controllers (%zu silent), interval %.1f s, over %.0f s:\n",
              kControllers, silent.size(), kInterval, kRecordSeconds);
  std::printf("  answering controllers polled: %zu, period median %.3f s, worst %.3f s\n",
              periods.size(), Median(periods), worst);
  std::printf("  silent controllers tried: %zu, period median %.3f s\n", silentPeriods.size(),
              Median(silentPeriods));
  const bool all = periods.size() == static_cast<std::size_t>(kControllers) - silent.size();
  if (!all) std::printf("  (not every answering controller was polled)\n");
  return VerdictAtMost("bridge poll period, 128 controllers with 13 silent",
                       all ? worst / kInterval : 1e9, 1.1)
             ? 0
             : 1;
}
