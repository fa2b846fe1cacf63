// relaybridge: the controllers on MQTT, with Home Assistant discovery, and on HTTP.

#include <signal.h>

#include <pthread.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "tools/relaybridge/Bridge.h"
#include "tools/relaybridge/Config.h"
#include "tools/relaybridge/FleetSide.h"
#include "tools/relaybridge/HttpFront.h"
#include "tools/relaybridge/HttpServer.h"
#include "tools/relaybridge/Inbox.h"
#include "tools/relaybridge/Log.h"
#include "tools/relaybridge/Loop.h"
#include "tools/relaybridge/Metrics.h"
#include "tools/relaybridge/MqttClient.h"
#include "tools/relaybridge/Options.h"
#include "tools/relaybridge/Passwords.h"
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

// SIGTERM and SIGINT as a descriptor on the loop (signalfd): no thread waits for them, and
// since they are blocked in every thread, none is ever interrupted by one.
class SignalWatch {
 public:
  SignalWatch(const sigset_t& signals, Loop& loop, Inbox& inbox) : loop_(loop) {
    fd_ = ::signalfd(-1, &signals, SFD_NONBLOCK | SFD_CLOEXEC);
    if (fd_ < 0) throw std::runtime_error(std::string("signalfd: ") + std::strerror(errno));
    loop_.Watch(fd_, fleet::Reactor::kRead, [this, &inbox](fleet::Reactor::Ready) {
      signalfd_siginfo info{};
      while (::read(fd_, &info, sizeof info) == static_cast<ssize_t>(sizeof info)) {
        Log(std::string("received ") + (info.ssi_signo == SIGTERM ? "SIGTERM" : "SIGINT"));
        inbox.Post(Event{Event::Type::Stop, {}, {}, {}, {}});
      }
    });
  }
  ~SignalWatch() {
    loop_.Unwatch(fd_);
    ::close(fd_);
  }
  SignalWatch(const SignalWatch&) = delete;
  SignalWatch& operator=(const SignalWatch&) = delete;

 private:
  Loop& loop_;
  int fd_ = -1;
};

// A configuration without [mqtt] but with [http] runs without a broker: nothing connects,
// nothing is published.
class NoBroker : public Mqtt {
 public:
  void Start() override {}
  bool Publish(const std::string&, const std::string&, bool) override { return false; }
  bool Subscribe(const std::vector<std::string>&, bool) override { return false; }
  bool WaitAcknowledged(int) override { return true; }
  std::size_t Unacknowledged() const override { return 0; }
  void Stop() override {}
};

std::optional<std::string> Authenticate(const HttpConfig& http, PasswordCache& cache,
                                        const std::string& user, const std::string& password) {
  for (const HttpUser& known : http.users) {
    if (known.name == user) {
      if (cache.Matches(user, password, known.hash)) return user;
      return std::nullopt;
    }
  }
  // An unknown user costs a hash too, so the time taken does not tell who exists.
  if (!http.users.empty()) PasswordMatches(password, http.users.front().hash);
  return std::nullopt;
}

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

  // Signals are taken from the loop's signalfd only (threads started later inherit the mask).
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGTERM);
  sigaddset(&signals, SIGINT);
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);
  signal(SIGPIPE, SIG_IGN);

  try {
    // The one loop: the broker's socket, every controller exchange, the HTTP server, the
    // timers.
    Loop loop;
    Inbox inbox;
    inbox.SetWake([&loop] { loop.Wake(); });
    const Topics topics(config.mqtt.baseTopic, config.mqtt.discoveryPrefix, config.mqtt.bridgeId);
    std::unique_ptr<Mqtt> mqtt;
    if (config.mqtt.enabled) {
      mqtt = std::make_unique<MqttClient>(config.mqtt, Will{topics.BridgeAvailability(), "offline"},
                                          PostingTo(inbox), loop);
    } else {
      mqtt = std::make_unique<NoBroker>();
    }
    // A silent controller's exchange ends before the next round starts.
    const int timeoutMs = std::min(1000, config.mqtt.intervalMs * 9 / 10);
    FleetSide side(config.controllers, timeoutMs, loop);
    Bridge bridge(config, side, *mqtt, inbox);
    Metrics metrics(bridge.Controllers(), RELAYBRIDGE_VERSION);
    bridge.Controllers().AddListener(metrics);

    // The server goes after the front end, which answers through it.
    std::unique_ptr<HttpServer> server;
    std::unique_ptr<HttpFront> front;
    if (config.http.enabled) {
      front = std::make_unique<HttpFront>(config.http, bridge.Controllers(),
                                          std::chrono::milliseconds(config.mqtt.intervalMs),
                                          [&server](std::uint64_t id, HttpResponse response) {
                                            server->Respond(id, std::move(response));
                                          });
      bridge.AddFrontEnd(*front);
      front->SetMetrics([&metrics] { return metrics.Text(); });
      HttpServerSettings settings;
      settings.address = config.http.address;
      settings.port = config.http.port;
      settings.cert = config.http.cert;
      settings.key = config.http.key;
      settings.timeoutS = config.http.timeoutS;
      server = std::make_unique<HttpServer>(
          settings, loop,
          [&config, cache = std::make_shared<PasswordCache>()](const std::string& user,
                                                               const std::string& password) {
            return Authenticate(config.http, *cache, user, password);
          },
          [&inbox](HttpRequest request) {
            Event event;
            event.type = Event::Type::Http;
            event.http = std::move(request);
            inbox.Post(std::move(event));
          });
    }

    const SignalWatch signalWatch(signals, loop, inbox);
    Log("bridge " + Quote(config.mqtt.bridgeId) + ": bridging " +
        std::to_string(config.controllers.size()) + " controller(s) from " + config.file +
        (config.mqtt.enabled ? " under " + Quote(config.mqtt.baseTopic)
                             : std::string(", no MQTT")) +
        ", polling every " + std::to_string(config.mqtt.intervalMs / 1000) + " s");
    if (server) {
      const bool v6 = config.http.address.find(':') != std::string::npos;
      Log(std::string("listening for ") + (config.http.cert.empty() ? "HTTP" : "HTTPS") + " on " +
          (v6 ? "[" + config.http.address + "]" : config.http.address) + ":" +
          std::to_string(server->Port()) +
          (config.http.users.empty()
               ? ", no credentials asked"
               : ", " + std::to_string(config.http.users.size()) + " user(s)" +
                     (config.http.anonymousRead ? ", reads open to all" : "")) +
          (config.http.readOnly ? ", read-only" : ""));
    }
    mqtt->Start();
    const int code = bridge.Run(loop);
    Log(code == 0 ? "stopped" : "stopped with exit status " + std::to_string(code));
    return code;
  } catch (const std::exception& e) {
    Log(std::string("cannot run: ") + e.what());
    return kFailure;
  }
}
