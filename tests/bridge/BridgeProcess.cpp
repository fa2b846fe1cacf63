#include "BridgeProcess.h"

#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <iterator>

#include "tools/relaybridge/Config.h"

namespace bridgetest {

using namespace std::chrono_literals;

std::string RelaybridgePath() {
  return std::string(RELAY_BINARY_DIR) + "/relaybridge";
}

std::string HostBridgeId() {
  char host[256] = {};
  if (::gethostname(host, sizeof host - 1) != 0) host[0] = 0;
  return relaybridge::DefaultBridgeId(host);
}

std::string BridgeAvailability(const std::string& identity) {
  return "relaypanel/bridge/" + identity + "/availability";
}

std::string ConfigText(int brokerPort, const std::vector<SimController>& controllers,
                       const std::string& mqttExtra) {
  std::string text =
      "[mqtt]\nhost=127.0.0.1\nport=" + std::to_string(brokerPort) + "\ninterval=1\n" + mqttExtra;
  for (const SimController& c : controllers) {
    text +=
        "\n[" + c.name + "]\naddress=127.0.0.1\nport=" + std::to_string(c.port) + "\n" + c.extra;
  }
  return text;
}

BridgeProcess::BridgeProcess(const std::string& configText)
    : configPath_(dir_.Path() + "/controllers.ini") {
  dir_.Write("controllers.ini", configText);
  testsupport::ProcessSetup setup;
  setup.argv = {RelaybridgePath(), "--config", configPath_};
  setup.stderrFile = dir_.Path() + "/relaybridge.log";
  setup.closedStdin = true;
  process_ = std::make_unique<testsupport::Process>(setup);
}

std::size_t BridgeProcess::Threads() const {
  const std::filesystem::path tasks = "/proc/" + std::to_string(process_->Pid()) + "/task";
  std::error_code error;
  auto it = std::filesystem::directory_iterator(tasks, error);
  if (error) return 0;
  return static_cast<std::size_t>(std::distance(it, std::filesystem::directory_iterator()));
}

BridgeProcess::~BridgeProcess() {
  Stop();
}

int BridgeProcess::Stop() {
  if (exit_ == -2) {
    process_->Signal(SIGTERM);
    exit_ = process_->Wait(10000ms).value_or(-1);
  }
  return exit_;
}

void BridgeProcess::Kill() {
  process_->Signal(SIGKILL);
  exit_ = process_->Wait(5000ms).value_or(-1);
}

std::string BridgeProcess::Log() const {
  return dir_.Read("relaybridge.log");
}

testsupport::RunResult RunBridge(const std::string& configText) {
  support::TempDir dir;
  dir.Write("controllers.ini", configText);
  testsupport::ProcessSetup setup;
  setup.argv = {RelaybridgePath(), "--config", dir.Path() + "/controllers.ini"};
  setup.closedStdin = true;
  return testsupport::Run(setup, 10000ms);
}

}  // namespace bridgetest
