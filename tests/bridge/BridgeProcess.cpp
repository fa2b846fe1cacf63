#include "BridgeProcess.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <iterator>

#include "support/FileWatch.h"
#include "tools/relaybridge/Config.h"

namespace bridgetest {

using namespace std::chrono_literals;

std::string RelaybridgePath() {
  return std::string(RELAY_BINARY_DIR) + "/relaybridge";
}

bool RunLockUsable() {
  struct stat folder {};
  return ::stat("/run/lock", &folder) == 0 && folder.st_uid == 0 &&
         (folder.st_mode & S_ISVTX) != 0 && ::access("/run/lock", W_OK) == 0;
}

int HoldControllerLock(int port, std::string& path) {
  path = "/run/lock/relayctl-127.0.0.1-" + std::to_string(port) + ".lock";
  const int fd = ::open(path.c_str(), O_RDONLY | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0) return -1;
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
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
  std::string text = "[mqtt]\nhost=127.0.0.1\nport=" + std::to_string(brokerPort) +
                     "\ninterval=1\n" + "discovery=entity\n" + mqttExtra;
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

bool BridgeProcess::WaitForLog(const std::string& text, std::chrono::milliseconds limit) const {
  return support::WaitForText(LogPath(), text, limit);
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
