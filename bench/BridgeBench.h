#pragma once
// What the relaybridge benchmarks share: a mosquitto broker of their own on a free
// loopback port, child processes with their output on pipes, and an MQTT watcher.

#include <arpa/inet.h>
#include <mosquitto.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "bench/BenchStats.h"
#include "support/Process.h"

namespace bench {

// A child process (the tests' process helper): its standard output on a pipe, and its
// standard error there too when asked, else discarded.
inline testsupport::ProcessSetup Child(std::vector<std::string> argv, bool withStderr) {
  testsupport::ProcessSetup setup;
  setup.argv = std::move(argv);
  setup.unsetEnv = {};
  setup.closedStdin = true;
  if (withStderr) {
    setup.stderrOnStdout = true;
  } else {
    setup.stderrFile = "/dev/null";
  }
  return setup;
}

// relaysim serving count controllers from bind on (--controllers), started into sims; its
// port once it listens, nothing when it did not start within 10 s.
inline std::optional<std::string> StartSims(
    std::vector<std::unique_ptr<testsupport::Process>>& sims, const std::string& bind, int count) {
  sims.push_back(std::make_unique<testsupport::Process>(Child(
      {RELAYSIM, "--quiet", "--bind", bind, "--port", "0", "--controllers", std::to_string(count)},
      true)));
  const std::string prefix = "relaysim listening on " + bind + ":";
  while (true) {
    const auto line = sims.back()->ReadLine(std::chrono::seconds(10));
    if (!line) return std::nullopt;
    if (line->rfind(prefix, 0) == 0)
      return line->substr(prefix.size(), line->find(' ', prefix.size()) - prefix.size());
  }
}

// A ratio benchmark's rounds, interleaved: each round times the bridge and the engine
// alone (their order turned every round), then the baseline the target adds to the
// engine's time; its ratio is bridge / (engine + baseline). Extra measurements, when given,
// take turns with the bridge and the engine (each round starts one further along), their
// times in extra, one list each. A round in which a measurement failed (a time below or at
// zero; the bridge's may be 0 only if it failed) is counted and left out.
struct Rounds {
  std::vector<double> bridge, direct, base, ratios;
  std::vector<std::vector<double>> extra;
  int failures = 0;
};
inline Rounds RunRounds(int count, const std::function<double()>& viaBridge,
                        const std::function<double()>& direct, const std::function<double()>& base,
                        const std::vector<std::function<double()>>& extras = {}) {
  Rounds r;
  r.extra.resize(extras.size());
  const std::size_t n = 2 + extras.size();
  std::vector<double> times(n);
  for (int round = 0; round < count; ++round) {
    for (std::size_t k = 0; k < n; ++k) {
      const std::size_t i = (static_cast<std::size_t>(round) + k) % n;
      times[i] = i == 0 ? viaBridge() : i == 1 ? direct() : extras[i - 2]();
    }
    const double b = times[0], d = times[1];
    const double h = base();
    bool failed = b < 0 || d <= 0 || h <= 0;
    for (std::size_t i = 2; i < n; ++i) failed = failed || times[i] <= 0;
    if (failed) {
      ++r.failures;
      continue;
    }
    r.bridge.push_back(b);
    r.direct.push_back(d);
    r.base.push_back(h);
    r.ratios.push_back(b / (d + h));
    for (std::size_t i = 2; i < n; ++i) r.extra[i - 2].push_back(times[i]);
  }
  return r;
}

// Asks the child to end (SIGTERM) and waits for it; after 5 s it is killed.
inline void Stop(testsupport::Process& child) {
  child.Signal(SIGTERM);
  if (!child.Wait(std::chrono::seconds(5))) {
    child.Signal(SIGKILL);
    child.Wait(std::chrono::seconds(5));
  }
}

inline std::string TempDir() {
  std::string pattern = (std::filesystem::temp_directory_path() / "relaybench-XXXXXX").string();
  if (!::mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp");
  return pattern;
}

inline void WriteFile(const std::string& path, const std::string& text) {
  std::ofstream(path) << text;
}

inline int FreeTcpPort() {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof a;
  ::bind(fd, reinterpret_cast<sockaddr*>(&a), size);
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &size);
  ::close(fd);
  return ntohs(a.sin_port);
}

// mosquitto on a free loopback port, its configuration in dir, nothing kept on disk.
class BenchBroker {
 public:
  explicit BenchBroker(const std::string& dir) : port_(FreeTcpPort()) {
    const std::string conf = dir + "/mosquitto.conf";
    WriteFile(conf,
              "listener " + std::to_string(port_) +
                  " 127.0.0.1\nallow_anonymous true\npersistence false\nset_tcp_nodelay true\n" +
                  (::geteuid() == 0 ? "user root\n" : ""));
    child_ = std::make_unique<testsupport::Process>(Child({MOSQUITTO_BROKER, "-c", conf}, false));
    for (int i = 0; i < 100; ++i) {
      const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
      sockaddr_in a{};
      a.sin_family = AF_INET;
      a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
      a.sin_port = htons(static_cast<std::uint16_t>(port_));
      const bool up = ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
      ::close(fd);
      if (up) return;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    throw std::runtime_error("mosquitto did not start");
  }
  int port() const { return port_; }

 private:
  int port_;
  std::unique_ptr<testsupport::Process> child_;
};

// Subscribes to everything and hands each message to a callback on its network thread.
class Watcher {
 public:
  using Handler = std::function<void(const std::string& topic, const std::string& payload)>;
  Watcher(int port, Handler handler,
          const std::vector<std::string>& filters = {"relaypanel/#", "bench/#"})
      : handler_(std::move(handler)) {
    mosquitto_lib_init();
    mosq_ = mosquitto_new(nullptr, true, this);
    mosquitto_int_option(mosq_, MOSQ_OPT_TCP_NODELAY, 1);
    mosquitto_message_callback_set(mosq_, [](mosquitto*, void* self, const mosquitto_message* m) {
      const std::string payload(static_cast<const char*>(m->payload),
                                static_cast<std::size_t>(m->payloadlen));
      static_cast<Watcher*>(self)->handler_(m->topic, payload);
    });
    if (mosquitto_connect(mosq_, "127.0.0.1", port, 30) != MOSQ_ERR_SUCCESS) {
      throw std::runtime_error("cannot connect to the broker");
    }
    for (const std::string& filter : filters)
      mosquitto_subscribe(mosq_, nullptr, filter.c_str(), 0);
    mosquitto_loop_start(mosq_);
  }
  ~Watcher() {
    mosquitto_disconnect(mosq_);
    mosquitto_loop_stop(mosq_, false);
    mosquitto_destroy(mosq_);
  }
  void Subscribe(const std::string& filter) {
    mosquitto_subscribe(mosq_, nullptr, filter.c_str(), 0);
  }
  void Publish(const std::string& topic, const std::string& payload) {
    mosquitto_publish(mosq_, nullptr, topic.c_str(), static_cast<int>(payload.size()),
                      payload.data(), 0, false);
  }

 private:
  mosquitto* mosq_ = nullptr;
  Handler handler_;
};

// A process's memory in kB from /proc ("VmRSS", "VmHWM"), 0 when it cannot be read.
inline long ProcKb(pid_t pid, const std::string& key) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind(key + ":", 0) == 0) return std::atol(line.c_str() + key.size() + 1);
  }
  return 0;
}

// A process's CPU time so far (user and system), in seconds.
inline double CpuSeconds(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const std::size_t close = stat.rfind(')');
  if (close == std::string::npos) return 0;
  std::vector<std::string> fields;
  std::size_t at = close + 2;
  while (at < stat.size()) {
    const std::size_t space = stat.find(' ', at);
    fields.push_back(stat.substr(at, space - at));
    if (space == std::string::npos) break;
    at = space + 1;
  }
  // Fields 14 and 15 of the whole line (utime, stime) are 11 and 12 after the name.
  if (fields.size() < 13) return 0;
  return static_cast<double>(std::atoll(fields[11].c_str()) + std::atoll(fields[12].c_str())) /
         static_cast<double>(::sysconf(_SC_CLK_TCK));
}

}  // namespace bench
