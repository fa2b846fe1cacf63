// A bad configuration stops the bridge before it connects anywhere: exit 2 and a message
// that names the file, the section and the key.

#include "BridgeFixture.h"

namespace bridgetest {
namespace {

class ConfigTest : public ::testing::Test {
 protected:
  Broker broker_;
};

TEST_F(ConfigTest, BadValuesNameFileSectionAndKeyAndNothingConnects) {
  const std::string mqtt = "[mqtt]\nhost=127.0.0.1\nport=" + std::to_string(broker_.port()) + "\n";
  const std::string rack = "\n[rack1]\naddress=127.0.0.1\nport=7070\n";
  const struct {
    std::string text;
    std::string expected;  // after "FILE: "
  } cases[] = {
      {mqtt + "interval=0\n" + rack, "[mqtt] interval: "},
      {mqtt + "interval=fast\n" + rack, "[mqtt] interval: "},
      {mqtt + "interval=1.5\n" + rack, "[mqtt] interval: "},
      {"[mqtt]\nport=70000\n" + rack, "[mqtt] port: "},
      {"[mqtt]\nport=\n" + rack, "[mqtt] port: "},
      {mqtt + "base_topic=relays/#\n" + rack, "[mqtt] base_topic: "},
      {mqtt + "base_topic=/relays\n" + rack, "[mqtt] base_topic: "},
      {mqtt + "discovery_prefix=home//assistant\n" + rack, "[mqtt] discovery_prefix: "},
      {mqtt + "discovery_prefix=+\n" + rack, "[mqtt] discovery_prefix: "},
      {mqtt + "hots=broker\n" + rack, "[mqtt] hots: unknown key"},
      {mqtt + "discovery=both\n" + rack, "[mqtt] discovery: "},
      {mqtt + "\n[rack1]\naddress=127.0.0.1\nweb_port=0\n", "[rack1]: bad web_port '0'"},
      {mqtt + "host=\n" + rack, "[mqtt] host: "},
      {mqtt + "client_id=\n" + rack, "[mqtt] client_id: "},
      {mqtt + "username=me\npassword_file=missing.txt\n" + rack, "[mqtt] password_file: "},
      {mqtt + "password_file=password.txt\n" + rack, "[mqtt] password_file: "},
      {mqtt + "ca_file=missing.pem\n" + rack, "[mqtt] ca_file: "},
      {mqtt + "\n[rack+1]\naddress=127.0.0.1\n", "[rack+1]"},
      {mqtt + "\n[rack.1]\naddress=127.0.0.1\n[rack_1]\naddress=127.0.0.2\n", "[rack_1]"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const testsupport::RunResult result = RunBridge(c.text);
    EXPECT_EQ(result.exitCode, 2);
    EXPECT_EQ(result.err.rfind("relaybridge: /", 0), 0u) << result.err;
    EXPECT_NE(result.err.find("/controllers.ini: " + c.expected), std::string::npos) << result.err;
    EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 1) << result.err;
  }
  EXPECT_EQ(broker_.Log().find("New client connected"), std::string::npos) << broker_.Log();
}

TEST_F(ConfigTest, AMissingFileIsAnErrorToo) {
  testsupport::ProcessSetup setup;
  setup.argv = {RelaybridgePath(), "--config", "/nonexistent/controllers.ini"};
  setup.closedStdin = true;
  const testsupport::RunResult result = testsupport::Run(setup);
  EXPECT_EQ(result.exitCode, 2);
  EXPECT_NE(result.err.find("/nonexistent/controllers.ini"), std::string::npos) << result.err;
}

TEST(LoginTest, ThePasswordFromItsFileIsUsedAndNeverLogged) {
  const std::string secret = "s3cret-Pa55";
  Broker broker(Login{"bridge", secret});
  support::TempDir dir;
  dir.Write("good.txt", secret + "\n");
  dir.Write("bad.txt", "wrong-" + secret + "\n");
  testsupport::SimProcess sim({"--quiet"});
  const auto config = [&](const std::string& file) {
    return ConfigText(broker.port(), {{"rack1", sim.port(), ""}},
                      "username=bridge\npassword_file=" + dir.Path() + "/" + file + "\n");
  };

  BridgeProcess bridge(config("good.txt"));
  Probe probe(broker.port(), {"#"}, Login{"bridge", secret});
  ASSERT_TRUE(probe.WaitFor("relaypanel/rack1/availability", "online")) << bridge.Log();
  EXPECT_EQ(bridge.Stop(), 0);

  // A wrong password: refused, said so, tried again later; still never in the log.
  BridgeProcess refused(config("bad.txt"));
  EXPECT_TRUE(refused.WaitForLog("refused", 5000ms)) << refused.Log();
  EXPECT_EQ(refused.Stop(), 0);
  for (const std::string& log : {bridge.Log(), refused.Log()}) {
    EXPECT_NE(log.find("user 'bridge' with the password from " + dir.Path() + "/"),
              std::string::npos)
        << log;
    EXPECT_EQ(log.find(secret), std::string::npos) << log;
  }
  EXPECT_NE(refused.Log().find("refused the connection"), std::string::npos) << refused.Log();
}

}  // namespace
}  // namespace bridgetest
