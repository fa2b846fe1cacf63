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

#include "tools/relaybridge/Bridge.h"
#include "tools/relaybridge/Config.h"
#include "tools/relaybridge/FleetSide.h"
#include "tools/relaybridge/Inbox.h"
#include "tools/relaybridge/Log.h"
#include "tools/relaybridge/MqttClient.h"
#include "tools/relaybridge/Topics.h"

using namespace relaybridge;

namespace {

constexpr int kOk = 0;
constexpr int kFailure = 1;
constexpr int kBadUsage = 2;

const char kUsage[] =
    "Usage: relaybridge [--config FILE]\n"
    "Bridges the power controllers named in FILE to an MQTT broker, with Home Assistant\n"
    "discovery. FILE is relayctl's controllers file (default: $XDG_CONFIG_HOME/relayctl/\n"
    "controllers.ini): one section per controller ([rack1] with address=, port=, name1=\n"
    "... name8=) and an [mqtt] section with host, port, bridge_id, client_id, base_topic,\n"
    "discovery_prefix, ha_status_topic, username, password_file, ca_file and interval\n"
    "(seconds). Several bridges share a broker, each with its own bridge_id (default: the\n"
    "host name); a controller served by another bridge that is online stops it (exit 2).\n"
    "\n"
    "Options:\n"
    "  --config FILE   the configuration file\n"
    "  --help          this text\n"
    "  --version       the version\n"
    "\n"
    "Exit status: 0 after SIGTERM or SIGINT, 2 for a bad command line or configuration\n"
    "or a controller that another online bridge serves, 1 for any other failure.\n"
    "See relaybridge(1) for the topics.\n";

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
  std::string configPath;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--help") {
      std::fputs(kUsage, stdout);
      return Finish(kOk);
    }
    if (arg == "--version") {
      std::printf("relaybridge %s\n", RELAYBRIDGE_VERSION);
      return Finish(kOk);
    }
    if (arg == "--config" && i + 1 < argc) {
      configPath = argv[++i];
    } else if (arg.rfind("--config=", 0) == 0) {
      configPath = arg.substr(9);
    } else {
      return UsageError(arg == "--config" ? "--config needs a file" : "unknown argument " + arg);
    }
  }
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
    Inbox inbox;
    const Topics topics(config.mqtt.baseTopic, config.mqtt.discoveryPrefix, config.mqtt.bridgeId);
    MqttClient client(config.mqtt, Will{topics.BridgeAvailability(), "offline"}, PostingTo(inbox));
    // A silent controller's exchange ends before the next round starts.
    const int timeoutMs = std::min(1000, config.mqtt.intervalMs * 9 / 10);
    FleetSide side(config.controllers, timeoutMs);
    Bridge bridge(config, side, client, inbox);

    SignalWaiter waiter(signals, inbox);
    Log("bridge " + Quote(config.mqtt.bridgeId) + ": bridging " +
        std::to_string(config.controllers.size()) + " controller(s) from " + config.file +
        " under " + Quote(config.mqtt.baseTopic) + ", polling every " +
        std::to_string(config.mqtt.intervalMs / 1000) + " s");
    client.Start();
    const int code = bridge.Run();
    if (code == 0) waiter.Join();
    Log(code == 0 ? "stopped" : "stopped with exit status " + std::to_string(code));
    return code;
  } catch (const std::exception& e) {
    Log(std::string("cannot run: ") + e.what());
    return kFailure;
  }
}
