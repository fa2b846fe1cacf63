#pragma once
// The built relaybridge as a child process with a configuration file in a scratch folder,
// and relaysim controllers for it to bridge.

#include <memory>
#include <string>
#include <vector>

#include "support/Process.h"
#include "support/SimProcess.h"
#include "support/TempDir.h"

namespace bridgetest {

struct SimController {
  std::string name;
  int port = 0;
  std::string extra;  // more lines for its section ("name3=Lamp\n")
};

// The configuration text: an [mqtt] section on the broker's port, polling every second,
// then one section per controller on 127.0.0.1.
std::string ConfigText(int brokerPort, const std::vector<SimController>& controllers,
                       const std::string& mqttExtra = "");

class BridgeProcess {
 public:
  explicit BridgeProcess(const std::string& configText);
  ~BridgeProcess();
  BridgeProcess(const BridgeProcess&) = delete;
  BridgeProcess& operator=(const BridgeProcess&) = delete;

  // SIGTERM, then the exit code (-1 when it did not end in time).
  int Stop();
  void Kill();
  std::string Log() const;
  // The threads the running bridge has, from /proc.
  std::size_t Threads() const;
  const std::string& ConfigPath() const { return configPath_; }

 private:
  support::TempDir dir_;
  std::string configPath_;
  std::unique_ptr<testsupport::Process> process_;
  int exit_ = -2;
};

// relaybridge run to its end with this configuration (for the ones that must not start).
testsupport::RunResult RunBridge(const std::string& configText);

std::string RelaybridgePath();

// The identity a bridge without bridge_id takes on this machine, and a bridge's
// availability topic under the base topic relaypanel.
std::string HostBridgeId();
std::string BridgeAvailability(const std::string& identity = HostBridgeId());

}  // namespace bridgetest
