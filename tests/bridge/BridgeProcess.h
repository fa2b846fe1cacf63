#pragma once
// The built relaybridge as a child process with a configuration file in a scratch folder,
// and relaysim controllers for it to bridge.

#include <chrono>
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
// with one discovery config per entity (the form most tests were written for; the last
// line of a key wins, so mqttExtra may say discovery=device), then one section per
// controller on 127.0.0.1.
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
  std::string LogPath() const { return dir_.Path("relaybridge.log"); }
  // Waits until the log holds text; false when it did not within limit.
  bool WaitForLog(const std::string& text, std::chrono::milliseconds limit) const;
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

// Whether /run/lock can hold the lock tests here: root's sticky folder this test can write.
bool RunLockUsable();
// The machine-wide lock of the controller on 127.0.0.1:port, taken as relayctl takes it;
// its path in path. -1 when it cannot be had; closing the descriptor releases it.
int HoldControllerLock(int port, std::string& path);

// The identity a bridge without bridge_id takes on this machine, and a bridge's
// availability topic under the base topic relaypanel.
std::string HostBridgeId();
std::string BridgeAvailability(const std::string& identity = HostBridgeId());

}  // namespace bridgetest
