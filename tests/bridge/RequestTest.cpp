// The JSON request/response API through a real broker: each action, the transaction id
// echoed, relayctl's failure words, and two bridges that each answer only their own.

#include <nlohmann/json.hpp>

#include "BridgeFixture.h"

namespace bridgetest {
namespace {

using nlohmann::json;

class RequestTest : public BridgeFixture {
 protected:
  // Sends the request to the bridge and returns its response (null when none came).
  json Ask(const std::string& bridge, const std::string& action, json request) {
    const std::string response = "relaypanel/bridge/" + bridge + "/response/" + action;
    const std::size_t before = probe_->Count(response);
    request["transaction"] = "t" + std::to_string(++asked_);
    probe_->Publish("relaypanel/bridge/" + bridge + "/request/" + action, request.dump());
    if (!probe_->WaitForCount(response, before + 1, 10000ms)) return nullptr;
    json answer = json::parse(probe_->Last(response).value_or(""), nullptr, false);
    EXPECT_EQ(answer.value("transaction", json()), request["transaction"]);
    return answer;
  }

  void StartTwo(const std::vector<std::string>& simA, const std::vector<std::string>& simB) {
    StartSims({simA, simB});
    a_ = std::make_unique<BridgeProcess>(ConfigText(
        broker_.port(), {{"rack1", sims_[0]->port(), "name3=lamp\n"}}, "bridge_id=site-a\n"));
    b_ = std::make_unique<BridgeProcess>(
        ConfigText(broker_.port(), {{"rack2", sims_[1]->port(), ""}}, "bridge_id=site-b\n"));
    for (const char* name : {"rack1", "rack2"}) {
      ASSERT_TRUE(probe_->WaitFor(std::string("relaypanel/") + name + "/availability", "online"))
          << a_->Log() << b_->Log();
      // Its subscriptions are in place once its last config is out.
      ASSERT_TRUE(probe_->WaitForCount(LastConfig(name), 1));
    }
  }

  int asked_ = 0;
  std::unique_ptr<BridgeProcess> a_, b_;
};

TEST_F(RequestTest, EachActionAnswersWithItsTransactionAndOnlyTheAddressedBridgeAnswers) {
  StartTwo({"--outputs", "0x01", "--inputs", "0xFE"}, {});

  const json list = Ask("site-a", "list", json::object());
  ASSERT_TRUE(list.is_object());
  EXPECT_EQ(list.at("ok"), true);
  ASSERT_EQ(list.at("controllers").size(), 1u);
  EXPECT_EQ(list.at("controllers")[0].at("controller"), "rack1");
  EXPECT_EQ(list.at("controllers")[0].at("online"), true);
  // The other bridge was not asked, so it said nothing.
  probe_->Sync();
  EXPECT_EQ(probe_->Count("relaypanel/bridge/site-b/response/list"), 0u);
  EXPECT_EQ(Ask("site-b", "list", json::object()).at("controllers")[0].at("controller"), "rack2");

  const json read = Ask("site-a", "read", {{"controller", "rack1"}});
  EXPECT_EQ(read.at("ok"), true);
  EXPECT_EQ(read.at("outputs").at("byte"), 1);
  EXPECT_EQ(read.at("inputs").at("channels").at("1"), true);  // a clear bit is active
  EXPECT_EQ(read.at("inputs").at("channels").at("2"), false);

  const json on =
      Ask("site-a", "switch", {{"controller", "rack1"}, {"relay", "lamp"}, {"state", "on"}});
  EXPECT_EQ(on.at("ok"), true) << on.dump();
  EXPECT_EQ(on.at("relay"), 3);
  EXPECT_EQ(on.at("state"), "ON");
  EXPECT_EQ(Outputs(1), 0x05);

  const std::size_t writes = Writes(1);
  const json cycle =
      Ask("site-a", "cycle", {{"controller", "rack1"}, {"relay", 1}, {"delay", 0.2}});
  EXPECT_EQ(cycle.at("ok"), true) << cycle.dump();
  EXPECT_EQ(cycle.at("state"), "ON");
  EXPECT_EQ(Writes(1), writes + 2);  // off, then on
  EXPECT_EQ(Outputs(1), 0x05);

  // A controller of the other bridge is unknown here; nothing reaches it.
  const json elsewhere =
      Ask("site-a", "switch", {{"controller", "rack2"}, {"relay", 1}, {"state", "ON"}});
  EXPECT_EQ(elsewhere.at("ok"), false);
  EXPECT_EQ(elsewhere.at("error"), "unknown-controller");
  EXPECT_EQ(Writes(2), 0u);
}

TEST_F(RequestTest, FailuresCarryRelayctlsErrorWordAndAMessage) {
  StartTwo({"--ignore-writes"}, {});
  const struct {
    const char* action;
    json request;
    const char* error;
  } cases[] = {
      {"switch", {{"controller", "rack1"}, {"relay", 2}, {"state", "ON"}}, "mismatch"},
      {"switch", {{"controller", "rack1"}, {"relay", 9}, {"state", "ON"}}, "bad-request"},
      {"switch", {{"controller", "rack1"}, {"relay", "pump"}, {"state", "ON"}}, "bad-request"},
      {"switch", {{"controller", "rack1"}, {"relay", 1}, {"state", "up"}}, "bad-request"},
      {"cycle", {{"controller", "rack1"}, {"relay", 1}, {"delay", -1}}, "bad-request"},
      {"read", {{"controller", "nope"}}, "unknown-controller"},
      {"read", json::object(), "bad-request"},
      {"reboot", {{"controller", "rack1"}}, "unknown-action"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.action) + " " + c.request.dump());
    const json answer = Ask("site-a", c.action, c.request);
    ASSERT_TRUE(answer.is_object());
    EXPECT_EQ(answer.at("ok"), false);
    EXPECT_EQ(answer.at("error"), c.error);
    EXPECT_FALSE(answer.at("message").get<std::string>().empty());
  }
  // Not JSON at all: still answered, without a transaction to echo.
  probe_->Publish("relaypanel/bridge/site-a/request/list", "list please");
  ASSERT_TRUE(probe_->WaitForCount("relaypanel/bridge/site-a/response/list", 1));
  const json junk = json::parse(*probe_->Last("relaypanel/bridge/site-a/response/list"));
  EXPECT_EQ(junk.at("error"), "bad-request");
  EXPECT_TRUE(junk.at("transaction").is_null());

  sims_[0]->Command("fault silent on");
  ASSERT_TRUE(probe_->WaitFor("relaypanel/rack1/availability", "offline", 10000ms));
  const json offline =
      Ask("site-a", "switch", {{"controller", "rack1"}, {"relay", 1}, {"state", "ON"}});
  EXPECT_EQ(offline.at("error"), "offline");
}

}  // namespace
}  // namespace bridgetest
