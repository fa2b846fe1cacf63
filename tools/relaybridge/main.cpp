// relaybridge: the controllers on MQTT, with Home Assistant discovery.

#include <signal.h>

#include <pthread.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>
#include <string>
#include <thread>
#include <vector>

#include "tools/relaybridge/Bridge.h"
#include "tools/relaybridge/Config.h"
#include "tools/relaybridge/FleetSide.h"
#include "tools/relaybridge/Inbox.h"
#include "tools/relaybridge/Log.h"
#include "tools/relaybridge/Loop.h"
#include "tools/relaybridge/MqttClient.h"
#include "tools/relaybridge/Options.h"
#include "tools/relaybridge/Topics.h"

using namespace relaybridge;

namespace {

constexpr int kOk = 0;
constexpr int kFailure = 1;
constexpr int kBadUsage = 2;

// Output that could not be written is a failure, never a silent success.
int Finish(int code) {
  if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
    std::fprintf(stderr, "relaybridge: cannot write the output: %s\n", std::strerror(errno));
    return kFailure;
  }
  return code;
}

// The thread that waits for SIGTERM and SIGINT. Whatever way the bridge ends (a signal, a
// conflict, an exception), the thread is woken and joined before anything it uses goes.
class SignalWaiter {
 public:
  SignalWaiter(const sigset_t& signals, Inbox& inbox)
      : thread_([this, signals, &inbox] {
          int received = 0;
          sigwait(&signals, &received);
          if (!woken_) {
            Log(std::string("received ") + (received == SIGTERM ? "SIGTERM" : "SIGINT"));
            inbox.Post(Event{Event::Type::Stop, {}, {}, {}});
          }
        }) {}
  ~SignalWaiter() {
    if (!thread_.joinable()) return;
    woken_ = true;
    // The signals are blocked in every thread: this one is taken by the waiter's sigwait.
    pthread_kill(thread_.native_handle(), SIGTERM);
    thread_.join();
  }
  void Join() {
    if (thread_.joinable()) thread_.join();
  }
  SignalWaiter(const SignalWaiter&) = delete;
  SignalWaiter& operator=(const SignalWaiter&) = delete;

 private:
  std::atomic<bool> woken_{false};
  std::thread thread_;
};

int UsageError(const std::string& message) {
  std::fprintf(stderr, "relaybridge: %s\nTry 'relaybridge --help'.\n", message.c_str());
  return kBadUsage;
}

}  // namespace

int main(int argc, char** argv) {
  const ParsedCommandLine parsed =
      ParseCommandLine(std::vector<std::string>(argv + 1, argv + argc));
  if (!parsed.ok()) return UsageError(parsed.error);
  if (parsed.options.help) {
    std::fputs(UsageText().c_str(), stdout);
    return Finish(kOk);
  }
  if (parsed.options.version) {
    std::printf("relaybridge %s\n", RELAYBRIDGE_VERSION);
    return Finish(kOk);
  }
  std::string configPath = parsed.options.configPath;
  if (configPath.empty()) configPath = DefaultConfigPath();
  if (configPath.empty())
    return UsageError("no --config, and neither XDG_CONFIG_HOME nor HOME is set");

  BridgeConfig config;
  try {
    config = LoadConfig(configPath);
  } catch (const ConfigError& e) {
    std::fprintf(stderr, "relaybridge: %s\n", e.what());
    return kBadUsage;
  }
  for (const std::string& warning : config.warnings) Log(warning);

  // Signals are taken by one thread of their own, so no other thread is ever interrupted.
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGTERM);
  sigaddset(&signals, SIGINT);
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);
  signal(SIGPIPE, SIG_IGN);

  try {
    // The one loop: the broker's socket, every controller exchange, the timers.
    Loop loop;
    Inbox inbox;
    inbox.SetWake([&loop] { loop.Wake(); });
    const Topics topics(config.mqtt.baseTopic, config.mqtt.discoveryPrefix, config.mqtt.bridgeId);
    MqttClient client(config.mqtt, Will{topics.BridgeAvailability(), "offline"}, PostingTo(inbox),
                      loop);
    // A silent controller's exchange ends before the next round starts.
    const int timeoutMs = std::min(1000, config.mqtt.intervalMs * 9 / 10);
    FleetSide side(config.controllers, timeoutMs, loop);
    Bridge bridge(config, side, client, inbox);

    SignalWaiter waiter(signals, inbox);
    Log("bridge " + Quote(config.mqtt.bridgeId) + ": bridging " +
        std::to_string(config.controllers.size()) + " controller(s) from " + config.file +
        " under " + Quote(config.mqtt.baseTopic) + ", polling every " +
        std::to_string(config.mqtt.intervalMs / 1000) + " s");
    client.Start();
    const int code = bridge.Run(loop);
    if (code == 0) waiter.Join();
    Log(code == 0 ? "stopped" : "stopped with exit status " + std::to_string(code));
    return code;
  } catch (const std::exception& e) {
    Log(std::string("cannot run: ") + e.what());
    return kFailure;
  }
}
