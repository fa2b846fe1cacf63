// A command through relaybridge, from the MQTT publish to the published read-back, against
// the same read, write and read-back (under the same lock) made with the engine directly.
// Both on one simulated controller on loopback, taken in turns.

#include <cstdio>
#include <string>
#include <vector>

#include "bench/BridgeBench.h"
#include "bench/OneCpu.h"
#include "fleet/ControllerLock.h"
#include "fleet/Engine.h"

using namespace bench;

int main() {
  bench::StayOnOneCpu();
  constexpr int kRounds = 300;
  const std::string dir = TempDir();
  BenchBroker broker(dir);

  std::vector<std::unique_ptr<testsupport::Process>> sims;
  const std::optional<std::string> simText = StartSims(sims, "127.0.0.1", 1);
  if (!simText) {
    std::printf("relaysim did not start\n");
    return 1;
  }
  const int simPort = std::stoi(*simText);

  // Polls only every 60 s: the figure is the command's, not a poll's that it waits behind.
  WriteFile(dir + "/bridge.ini", "[mqtt]\nhost=127.0.0.1\nport=" + std::to_string(broker.port()) +
                                     "\ninterval=60\n[rack1]\naddress=127.0.0.1\nport=" +
                                     std::to_string(simPort) + "\n");
  testsupport::Process bridge(Child({RELAYBRIDGE, "--config", dir + "/bridge.ini"}, false));

  std::mutex mutex;
  std::condition_variable changed;
  std::size_t seen = 0, echoes = 0;
  std::string state;
  bool online = false;
  Watcher watcher(broker.port(), [&](const std::string& topic, const std::string& payload) {
    const std::lock_guard<std::mutex> lock(mutex);
    if (topic == "relaypanel/rack1/availability") online = payload == "online";
    if (topic == "bench/echo") ++echoes;
    if (topic == "relaypanel/rack1/relay/1") {
      state = payload;
      ++seen;
    }
    changed.notify_all();
  });
  {
    std::unique_lock<std::mutex> lock(mutex);
    if (!changed.wait_for(lock, std::chrono::seconds(10), [&] { return online && seen > 0; })) {
      std::printf("the bridge did not come up\n");
      return 1;
    }
  }

  const fleet::Engine engine(fleet::Limits{1000, 1});
  const fleet::Endpoint to{"127.0.0.1", static_cast<std::uint16_t>(simPort)};

  // Through the bridge: relay 1 flips, and the flipped state comes back.
  const auto viaBridge = [&]() -> double {
    std::string wanted;
    std::size_t before = 0;
    {
      const std::lock_guard<std::mutex> lock(mutex);
      wanted = state == "ON" ? "OFF" : "ON";
      before = seen;
    }
    const auto t0 = Clock::now();
    watcher.Publish("relaypanel/rack1/relay/1/set", wanted);
    std::unique_lock<std::mutex> lock(mutex);
    if (!changed.wait_for(lock, std::chrono::seconds(5),
                          [&] { return seen > before && state == wanted; })) {
      return -1;
    }
    return Micros(Clock::now() - t0);
  };
  // Directly: relay 2, the same steps under the same lock.
  const auto direct = [&]() -> double {
    const auto t0 = Clock::now();
    fleet::ControllerLocks locks;
    if (!locks.Acquire({to}, fleet::LockWait{}).empty()) return -1;
    const std::vector<fleet::Outcome> read = engine.Run({{to, fleet::Request::ReadOutputs, 0}});
    const auto flipped = static_cast<std::uint8_t>(read[0].value ^ 2);
    const std::vector<fleet::Outcome> written = engine.Run(
        {{to, fleet::Request::WriteOutputs, flipped}, {to, fleet::Request::ReadOutputs, 0}});
    locks.Release();
    if (!read[0].ok || !written[1].ok) return -1;
    return Micros(Clock::now() - t0);
  };

  // For scale: one message to the broker and back, which a command makes twice.
  const auto echo = [&]() -> double {
    std::size_t before = 0;
    {
      const std::lock_guard<std::mutex> lock(mutex);
      before = echoes;
    }
    const auto t0 = Clock::now();
    watcher.Publish("bench/echo", "x");
    std::unique_lock<std::mutex> lock(mutex);
    if (!changed.wait_for(lock, std::chrono::seconds(5), [&] { return echoes > before; })) {
      return -1;
    }
    return Micros(Clock::now() - t0);
  };

  // Interleaved, the order turned every round; the target takes the median of the rounds'
  // own ratios, each against that round's engine time plus its broker round trip: a command
  // crosses the broker on its way in and its answer on its way out, so one round trip on
  // top of the engine's exchanges is the least any bridge can take.
  Rounds rounds = RunRounds(kRounds, viaBridge, direct, echo);
  std::vector<double>& bridgeTimes = rounds.bridge;
  std::vector<double>& directTimes = rounds.direct;
  std::vector<double>& echoTimes = rounds.base;
  std::vector<double>& ratios = rounds.ratios;
  const int failures = rounds.failures;
  Stop(bridge);

  std::printf("bridge command, %d rounds (%d failed):\n", kRounds, failures);
  std::printf("  MQTT set to published read-back: median %.0f us, 90%% %.0f us\n",
              Median(bridgeTimes), Percentile(bridgeTimes, 0.9));
  std::printf("  engine read, write, read-back:   median %.0f us, 90%% %.0f us\n",
              Median(directTimes), Percentile(directTimes, 0.9));
  std::printf("  broker round trip alone:          median %.0f us, 90%% %.0f us\n",
              Median(echoTimes), Percentile(echoTimes, 0.9));
  std::printf("(figure, no target: bridge / engine alone %.2f; (engine + broker) / engine %.2f)\n",
              Median(bridgeTimes) / Median(directTimes),
              (Median(directTimes) + Median(echoTimes)) / Median(directTimes));
  Outcome outcome;
  if (failures > 0) outcome.Failed();
  outcome.MoreWorkThanBaseline("bridge command to published state / (engine + broker round trip)",
                               Median(ratios), 1.25);
  return outcome.ExitStatus();
}
