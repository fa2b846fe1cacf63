// A command through relaybridge, from the MQTT publish to the published read-back, against
// the same read, write and read-back (under the same lock) made with the engine directly.
// Both on one simulated controller on loopback, taken in turns. For scale, with no target:
// the plainest bridge (bare_bridge.cpp) doing the same command, its state published at
// QoS 0 and at QoS 1 (relaybridge's), each on a simulated controller of its own.

#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "bench/BridgeBench.h"
#include "bench/DirectSwitch.h"
#include "bench/OneCpu.h"

using namespace bench;

int main() {
  bench::StayOnOneCpu();
  constexpr int kRounds = 300;
  const std::string dir = TempDir();
  BenchBroker broker(dir);

  std::vector<std::unique_ptr<testsupport::Process>> sims;
  const std::optional<std::string> simText = StartSims(sims, "127.0.0.1", 3);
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
  // The bare bridges on the second and third controller, their states at QoS 0 and 1.
  const std::vector<std::string> barePrefixes = {"bare/qos0", "bare/qos1"};
  std::vector<std::unique_ptr<testsupport::Process>> bares;
  for (std::size_t i = 0; i < barePrefixes.size(); ++i) {
    bares.push_back(std::make_unique<testsupport::Process>(
        Child({BARE_BRIDGE, std::to_string(broker.port()), "127.0.0." + std::to_string(i + 2),
               std::to_string(simPort), barePrefixes[i], std::to_string(i)},
              false)));
    if (bares.back()->ReadLine(std::chrono::seconds(10)) != std::optional<std::string>("ready")) {
      std::printf("the bare bridge did not come up\n");
      return 1;
    }
  }

  std::mutex mutex;
  std::condition_variable changed;
  std::size_t echoes = 0;
  bool online = false;
  // Each bridge's relay 1: how often its state came, and the last one.
  std::map<std::string, std::pair<std::size_t, std::string>> states;
  const auto relay1 = [](const std::string& prefix) { return prefix + "/relay/1"; };
  const std::string ours = "relaypanel/rack1";
  Watcher watcher(broker.port(), [&](const std::string& topic, const std::string& payload) {
    const std::lock_guard<std::mutex> lock(mutex);
    if (topic == ours + "/availability") online = payload == "online";
    if (topic == "bench/echo") ++echoes;
    if (topic == relay1(ours) || topic.rfind("bare/", 0) == 0) {
      ++states[topic].first;
      states[topic].second = payload;
    }
    changed.notify_all();
  });
  // In place before the first command: the broker takes both in the order sent.
  watcher.Subscribe("bare/#");
  {
    std::unique_lock<std::mutex> lock(mutex);
    if (!changed.wait_for(lock, std::chrono::seconds(10),
                          [&] { return online && states[relay1(ours)].first > 0; })) {
      std::printf("the bridge did not come up\n");
      return 1;
    }
  }

  const fleet::Engine engine(fleet::Limits{1000, 1});
  const fleet::Endpoint to{"127.0.0.1", static_cast<std::uint16_t>(simPort)};

  // Through a bridge (ours, or a bare one): its relay 1 flips, and the flipped state comes
  // back.
  const auto via = [&](const std::string& prefix) {
    return [&, topic = relay1(prefix)]() -> double {
      std::string wanted;
      std::size_t before = 0;
      {
        const std::lock_guard<std::mutex> lock(mutex);
        wanted = states[topic].second == "ON" ? "OFF" : "ON";
        before = states[topic].first;
      }
      const auto t0 = Clock::now();
      watcher.Publish(topic + "/set", wanted);
      std::unique_lock<std::mutex> lock(mutex);
      if (!changed.wait_for(lock, std::chrono::seconds(5), [&] {
            const auto& now = states[topic];
            return now.first > before && now.second == wanted;
          })) {
        return -1;
      }
      return Micros(Clock::now() - t0);
    };
  };
  // Directly: relay 2, the same steps under the same lock.
  const auto direct = [&]() -> double {
    const auto t0 = Clock::now();
    const auto flip = [](std::uint8_t outputs) { return static_cast<std::uint8_t>(outputs ^ 2); };
    if (!DirectSwitch(engine, to, flip)) return -1;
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
  Rounds rounds = RunRounds(kRounds, via(ours), direct, echo, {via("bare/qos0"), via("bare/qos1")});
  std::vector<double>& bridgeTimes = rounds.bridge;
  std::vector<double>& directTimes = rounds.direct;
  std::vector<double>& echoTimes = rounds.base;
  std::vector<double>& ratios = rounds.ratios;
  const int failures = rounds.failures;
  Stop(bridge);
  for (auto& bare : bares) Stop(*bare);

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
  for (std::size_t i = 0; i < barePrefixes.size(); ++i) {
    const std::vector<double>& bareTimes = rounds.extra[i];
    std::vector<double> overFloor, oursOverBare;
    for (std::size_t k = 0; k < bareTimes.size(); ++k) {
      overFloor.push_back(bareTimes[k] / (directTimes[k] + echoTimes[k]));
      oursOverBare.push_back(bridgeTimes[k] / bareTimes[k]);
    }
    std::printf("  bare bridge, state at QoS %zu:     median %.0f us, 90%% %.0f us\n", i,
                Median(bareTimes), Percentile(bareTimes, 0.9));
    std::printf(
        "(figure, no target: bare bridge QoS %zu / (engine + broker round trip) %.2f; bridge / "
        "bare bridge QoS %zu %.2f)\n",
        i, Median(overFloor), i, Median(oursOverBare));
  }
  Outcome outcome;
  if (failures > 0) outcome.Failed();
  outcome.MoreWorkThanBaseline("bridge command to published state / (engine + broker round trip)",
                               Median(ratios), 1.25);
  return outcome.ExitStatus();
}
