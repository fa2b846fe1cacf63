#pragma once
// A broker, relaysim controllers and the bridge between them, all on loopback.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "BridgeProcess.h"
#include "Broker.h"
#include "Probe.h"
#include "support/SimProcess.h"

namespace bridgetest {

class BridgeFixture : public ::testing::Test {
 protected:
  // Starts one relaysim per entry (its extra arguments) named rack1, rack2, ...; their
  // request logs tell which datagrams came.
  void StartSims(const std::vector<std::vector<std::string>>& sims) {
    for (const auto& extra : sims) {
      sims_.push_back(std::make_unique<testsupport::SimProcess>(extra));
    }
  }

  std::vector<SimController> Controllers() const {
    std::vector<SimController> list;
    for (std::size_t i = 0; i < sims_.size(); ++i) {
      list.push_back({"rack" + std::to_string(i + 1), sims_[i]->port(), ""});
    }
    return list;
  }

  // Starts the bridge on every sim and waits until each is online with its states out.
  void StartBridge(const std::string& mqttExtra = "") {
    bridge_ = std::make_unique<BridgeProcess>(ConfigText(broker_.port(), Controllers(), mqttExtra));
    for (std::size_t i = 0; i < sims_.size(); ++i) {
      const std::string name = "rack" + std::to_string(i + 1);
      ASSERT_TRUE(probe_->WaitFor("relaypanel/" + name + "/availability", "online"))
          << bridge_->Log();
      ASSERT_TRUE(probe_->WaitForCount("relaypanel/" + name + "/relay/8", 1)) << bridge_->Log();
      // The first states may come from the first poll, before the bridge has subscribed to
      // commands; its discovery comes after that subscription. Until the last config is
      // here, a command published now could reach the broker before the bridge listens.
      ASSERT_TRUE(probe_->WaitForCount(LastConfig(name), 1)) << bridge_->Log();
    }
  }

  // The last discovery config the bridge sends for a controller, after it has subscribed
  // to commands.
  static std::string LastConfig(const std::string& controller) {
    return "homeassistant/binary_sensor/relaypanel_" + controller + "_input_8/config";
  }

  static std::string Relay(int rack, int channel) {
    return "relaypanel/rack" + std::to_string(rack) + "/relay/" + std::to_string(channel);
  }

  // The sim's output byte, from its console.
  int Outputs(std::size_t rack) {
    // "ok inputs 255 outputs 5 ..."
    const std::string status = sims_[rack - 1]->Command("status");
    const std::size_t at = status.find("outputs ");
    return at == std::string::npos ? -1 : std::stoi(status.substr(at + 8), nullptr, 0);
  }

  std::size_t Writes(std::size_t rack) {
    std::size_t writes = 0;
    for (const std::string& r : sims_[rack - 1]->Requests()) {
      writes += r.rfind("VEDOVIZ1", 0) == 0;
    }
    return writes;
  }

  Broker broker_;
  std::unique_ptr<Probe> probe_ = std::make_unique<Probe>(broker_.port());
  std::vector<std::unique_ptr<testsupport::SimProcess>> sims_;
  std::unique_ptr<BridgeProcess> bridge_;
};

}  // namespace bridgetest
