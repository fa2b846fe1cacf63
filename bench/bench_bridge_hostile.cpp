// relaybridge's memory against 256 MB of hostile retained payloads on its own topics: the
// peak RSS of a bridge that starts with them on the broker, against the same bridge on a
// clean broker. Half of them are larger than the bridge's maximum packet size (the broker
// never sends them), half are just under it (they reach the bridge and are dropped).

#include <mosquitto.h>

#include <atomic>
#include <cstdio>
#include <set>
#include <string>
#include <vector>

#include "bench/BridgeBench.h"
#include "tools/relaybridge/MqttClient.h"

using namespace bench;

namespace {

constexpr int kControllers = 16;
constexpr std::size_t kHostileBytes = 256u << 20;

// Publishes retained messages at QoS 1 and waits until the broker has taken every one.
class Publisher {
 public:
  explicit Publisher(int port) {
    mosquitto_lib_init();
    mosq_ = mosquitto_new(nullptr, true, this);
    mosquitto_publish_callback_set(
        mosq_, [](mosquitto*, void* self, int) { ++static_cast<Publisher*>(self)->acked_; });
    if (mosquitto_connect(mosq_, "127.0.0.1", port, 60) != MOSQ_ERR_SUCCESS) {
      throw std::runtime_error("cannot connect to the broker");
    }
    mosquitto_loop_start(mosq_);
  }
  ~Publisher() {
    mosquitto_disconnect(mosq_);
    mosquitto_loop_stop(mosq_, false);
    mosquitto_destroy(mosq_);
  }
  void Publish(const std::string& topic, const std::string& payload) {
    if (mosquitto_publish(mosq_, nullptr, topic.c_str(), static_cast<int>(payload.size()),
                          payload.data(), 1, true) == MOSQ_ERR_SUCCESS) {
      ++sent_;
    }
  }
  bool Wait(double seconds) {
    const auto until = Clock::now() + std::chrono::duration<double>(seconds);
    while (acked_ < sent_ && Clock::now() < until) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return acked_ >= sent_;
  }

 private:
  mosquitto* mosq_ = nullptr;
  int sent_ = 0;
  std::atomic<int> acked_{0};
};

double Mb(long kb) {
  return static_cast<double>(kb) / 1024.0;
}

struct Run {
  long peakKb = 0, rssKb = 0;
  bool up = false;
};

Run RunBridge(bool hostile, const std::string& simPort) {
  const std::string dir = TempDir();
  BenchBroker broker(dir);
  std::string config = "[mqtt]\nhost=127.0.0.1\nport=" + std::to_string(broker.port()) +
                       "\ninterval=1\nbridge_id=bench\n";
  for (int k = 1; k <= kControllers; ++k) {
    config += "[c" + std::to_string(k) + "]\naddress=127.0.3." + std::to_string(k) +
              "\nport=" + simPort + "\n";
  }
  WriteFile(dir + "/bridge.ini", config);

  if (hostile) {
    Publisher publisher(broker.port());
    std::size_t bytes = 0;
    // Over the packet limit, on its state topics.
    const std::string big(1u << 20, 'x');
    for (int k = 1; k <= kControllers && bytes < kHostileBytes / 2; ++k) {
      for (const char* kind : {"relay", "input"}) {
        for (int n = 1; n <= 8; ++n) {
          publisher.Publish(
              "relaypanel/c" + std::to_string(k) + "/" + kind + "/" + std::to_string(n), big);
          bytes += big.size();
        }
      }
    }
    // Under it, on topics its subscriptions match (its inventory, the bridges'
    // availability, the claims).
    const std::string under(relaybridge::MqttClient::kMaxPacketBytes - 1024, 'y');
    for (int i = 0; bytes < kHostileBytes; ++i) {
      const std::string topic =
          i % 2 == 0 ? "relaypanel/bridge/bench/controller/junk" + std::to_string(i)
                     : "relaypanel/bridge/junk" + std::to_string(i) + "/availability";
      publisher.Publish(topic, under);
      bytes += under.size();
    }
    if (!publisher.Wait(120)) std::printf("  (the broker did not take every hostile message)\n");
    std::printf("  %zu MB of hostile retained payloads on the broker\n", bytes >> 20);
  }

  std::set<std::string> online;
  std::mutex mutex;
  Watcher watcher(broker.port(),
                  [&](const std::string& topic, const std::string& payload) {
                    if (payload.size() > 16) return;
                    const std::lock_guard<std::mutex> lock(mutex);
                    if (topic.size() > 13 &&
                        topic.compare(topic.size() - 13, 13, "/availability") == 0 &&
                        payload == "online") {
                      online.insert(topic);
                    }
                  },
                  {"relaypanel/+/availability", "relaypanel/bridge/bench/availability"});
  testsupport::Process bridge(Child({RELAYBRIDGE, "--config", dir + "/bridge.ini"}, false));
  Run run;
  const auto until = Clock::now() + std::chrono::seconds(60);
  while (Clock::now() < until) {
    {
      const std::lock_guard<std::mutex> lock(mutex);
      if (online.size() >= kControllers + 1) break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  {
    const std::lock_guard<std::mutex> lock(mutex);
    run.up = online.size() >= kControllers + 1;
  }
  // A few polls more.
  std::this_thread::sleep_for(std::chrono::seconds(3));
  run.peakKb = ProcKb(bridge.Pid(), "VmHWM");
  run.rssKb = ProcKb(bridge.Pid(), "VmRSS");
  Stop(bridge);
  return run;
}

}  // namespace

int main() {
  testsupport::Process sim(Child({RELAYSIM, "--quiet", "--bind", "127.0.3.1", "--port", "0",
                                  "--controllers", std::to_string(kControllers)},
                                 true));
  std::string port;
  while (port.empty()) {
    const auto line = sim.ReadLine(std::chrono::seconds(5));
    if (!line) {
      std::printf("relaysim did not start\n");
      return 1;
    }
    const std::string prefix = "relaysim listening on 127.0.3.1:";
    if (line->rfind(prefix, 0) == 0)
      port = line->substr(prefix.size(), line->find(' ', prefix.size()) - prefix.size());
  }
  std::printf("bridge hostile payloads, %d controllers:\n", kControllers);
  const Run clean = RunBridge(false, port);
  const Run hostile = RunBridge(true, port);
  std::printf("  clean broker:   peak RSS %.1f MB, RSS %.1f MB%s\n", Mb(clean.peakKb),
              Mb(clean.rssKb), clean.up ? "" : " (not every controller came online)");
  std::printf("  hostile broker: peak RSS %.1f MB, RSS %.1f MB%s\n", Mb(hostile.peakKb),
              Mb(hostile.rssKb), hostile.up ? "" : " (not every controller came online)");
  const double growthMb = static_cast<double>(hostile.peakKb - clean.peakKb) / 1024.0;
  std::printf("  growth of the peak: %.1f MB (bound 16 MB)\n", growthMb);
  return VerdictAtMost("bridge peak RSS growth under 256 MB of hostile payloads / 16 MB",
                       clean.up && hostile.up ? std::max(0.0, growthMb) / 16.0 : 1e9, 1.0)
             ? 0
             : 1;
}
