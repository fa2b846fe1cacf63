#pragma once
// A real mosquitto broker for one test: its own configuration in a scratch folder, a free
// loopback port, no persistence, started and stopped by the test (never the system's).

#include <memory>
#include <optional>
#include <string>

#include "Probe.h"
#include "support/Process.h"
#include "support/TempDir.h"

namespace bridgetest {

class Broker {
 public:
  // Starts it; throws when it does not come up. With a login it takes only that one.
  explicit Broker(const std::optional<Login>& login = std::nullopt);
  ~Broker();
  Broker(const Broker&) = delete;
  Broker& operator=(const Broker&) = delete;

  int port() const { return port_; }
  void Stop();
  // Starts it again on the same port, its retained store empty.
  void Start();
  // Its log so far (connections, disconnections, ...).
  std::string Log() const;

 private:
  support::TempDir dir_;
  int port_ = 0;
  std::unique_ptr<testsupport::Process> process_;
};

}  // namespace bridgetest
