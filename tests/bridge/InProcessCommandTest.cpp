// In process: commands from MQTT to the controller and their answers, the queue behind a
// running job, and what a controller that stops answering does to them.

#include <algorithm>

#include "InProcessBridge.h"

namespace bridgetest {
namespace {

class InProcessCommandTest : public InProcessBridge {};

TEST_F(InProcessCommandTest, OnlyTheThreeWordsInAnyLetterCaseSwitch) {
  StartRunning({"--outputs", "0x10"});
  const std::string junk[] = {
      "", "1", " ON", "ON ", R"({"state":"ON"})", "O", "onn", "\xff\xfe", std::string("O\0N", 3)};
  for (const std::string& payload : junk) {
    SCOPED_TRACE(payload);
    ASSERT_TRUE(Command(1, 3, payload));
    Turn();
    EXPECT_TRUE(mqtt_.Published().empty());
  }
  EXPECT_EQ(Writes(1), 0u);

  const struct {
    const char* payload;
    const char* state;
    int outputs;
  } words[] = {{"on", "ON", 0x14},
               {"Off", "OFF", 0x10},
               {"toggle", "ON", 0x14},
               {"TOGGLE", "OFF", 0x10},
               {"ON", "ON", 0x14}};
  for (const auto& w : words) {
    SCOPED_TRACE(w.payload);
    mqtt_.Take();
    ASSERT_TRUE(Command(1, 3, w.payload));
    ASSERT_TRUE(Until([&] { return !On(Relay(1, 3)).empty(); }));
    EXPECT_EQ(On(Relay(1, 3)), Strings{w.state});
    EXPECT_EQ(Outputs(1), w.outputs);
  }
  EXPECT_EQ(Writes(1), 5u);
}

TEST_F(InProcessCommandTest, ItListensToItsOwnCommandTopicsOnly) {
  StartRunning({});
  for (const std::string topic :
       {"relaypanel/rack1/relay/9/set", "relaypanel/rack1/relay/0/set",
        "relaypanel/rack1/relay/03/set", "relaypanel/rack1/relay/3/set/now",
        "relaypanel/rack9/relay/3/set", "relaypanel/rack1/input/3/set", "relaypanel/rack1/set"}) {
    EXPECT_FALSE(mqtt_.Deliver(topic, "ON")) << topic;
  }
  for (int channel = 1; channel <= 8; ++channel) EXPECT_TRUE(Command(1, channel, "junk"));
}

TEST_F(InProcessCommandTest, ARetainedCommandIsNotCarriedOut) {
  Start({{}});
  // It would switch the relay again at every connection.
  mqtt_.Retain(Relay(1, 3) + "/set", "ON");
  FirstPoll();
  ASSERT_TRUE(Connect());
  mqtt_.Take();
  ASSERT_TRUE(Command(1, 5, "ON"));
  ASSERT_TRUE(Until([&] { return !On(Relay(1, 5)).empty(); }));
  EXPECT_TRUE(On(Relay(1, 3)).empty());
  EXPECT_EQ(Writes(1), 1u);
  EXPECT_EQ(Outputs(1), 0x10);
}

struct AnswerCase {
  const char* what;
  std::vector<std::string> sim;
  const char* fault;         // a console command for the sim once the bridge runs; "" for none
  const char* state;         // relay 2's answer to ON
  const char* status;        // what the status topic says; "" for nothing
  const char* availability;  // what is published of it; "" for nothing
};

void PrintTo(const AnswerCase& c, std::ostream* os) {
  *os << c.what;
}

class InProcessAnswerTest : public InProcessCommandTest,
                            public ::testing::WithParamInterface<AnswerCase> {};

TEST_P(InProcessAnswerTest, EachCommandIsAnsweredByTheStateTheControllerReadsBack) {
  const AnswerCase& c = GetParam();
  StartRunning(c.sim);
  if (*c.fault) sims_[0]->Command(c.fault);
  ASSERT_TRUE(Command(1, 2, "ON"));
  ASSERT_TRUE(Until([&] { return !On(Relay(1, 2)).empty(); }));
  Turn();
  EXPECT_EQ(On(Relay(1, 2)), Strings{c.state});
  const Strings status = On(Status(1));
  if (*c.status == 0) {
    EXPECT_TRUE(status.empty());
  } else {
    ASSERT_EQ(status.size(), 1u);
    EXPECT_EQ(status[0].rfind(c.status, 0), 0u) << status[0];
  }
  // A controller that answered stays online.
  EXPECT_EQ(On(Availability(1)), *c.availability ? Strings{c.availability} : Strings{});
  for (const Publish& p : mqtt_.Published()) {
    // The diagnostics count what the controller did not answer.
    EXPECT_TRUE(p.topic == Relay(1, 2) || p.topic == Status(1) || p.topic == Availability(1) ||
                p.topic == "relaypanel/rack1/failed_exchanges")
        << p.topic;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Answers, InProcessAnswerTest,
    ::testing::Values(
        AnswerCase{"changed", {}, "", "ON", "", ""},
        // Asked for the state it has: answered all the same.
        AnswerCase{"unchanged", {"--outputs", "0x02"}, "", "ON", "", ""},
        AnswerCase{"refused", {"--refuse-writes"}, "", "OFF", "relay 2 ON failed: ", ""},
        AnswerCase{
            "not taken", {"--ignore-writes"}, "", "OFF", "relay 2 ON failed: 127.0.0.1:", ""},
        // Without a read-back, the state as it was last known.
        AnswerCase{
            "silent", {}, "fault silent on", "OFF", "relay 2 ON failed: 127.0.0.1:", "offline"}),
    CaseName<AnswerCase>);

TEST_F(InProcessCommandTest, CommandsWaitInOrderBehindTheRunningOneUpToALimit) {
  StartRunning({});
  // All in one turn: the first runs, sixteen wait, the last is refused at once.
  const std::size_t sent = relaybridge::Core::kMaxWaiting + 2;
  for (std::size_t i = 0; i < sent; ++i) ASSERT_TRUE(Command(1, 1, "TOGGLE"));
  Turn();
  EXPECT_EQ(On(Status(1)), Strings{"relay 1 TOGGLE failed: too many commands waiting for rack1"});
  EXPECT_EQ(On(Relay(1, 1)), Strings{"OFF"});

  ASSERT_TRUE(Until([&] { return On(Relay(1, 1)).size() == sent; }));
  // One after the other, none lost: seventeen toggles leave the relay on.
  Strings expected{"OFF"};
  for (std::size_t i = 1; i < sent; ++i) expected.push_back(i % 2 ? "ON" : "OFF");
  EXPECT_EQ(On(Relay(1, 1)), expected);
  EXPECT_EQ(Outputs(1), 0x01);
  EXPECT_EQ(Writes(1), sent - 1);
}

TEST_F(InProcessCommandTest, ASilentControllersCommandsFailAtOnceAndVisibly) {
  StartRunning({"--outputs", "0x02"});
  sims_[0]->Command("fault silent on");
  // A poll is running when a command comes: it waits, and fails with the poll.
  now_ += kInterval;
  Turn();
  ASSERT_TRUE(Command(1, 2, "OFF"));
  const std::size_t polled = jobsDone_;
  ASSERT_TRUE(Until([&] { return jobsDone_ > polled; }));
  EXPECT_EQ(mqtt_.Take(),
            (std::vector<Publish>{{"relaypanel/rack1/failed_exchanges", "1", true},
                                  {Availability(1), "offline", true},
                                  {Relay(1, 2), "ON", true},
                                  {Status(1), "relay 2 OFF failed: rack1 is offline", false}}));

  // Once it is offline, a command fails in the turn it came in.
  ASSERT_TRUE(Command(1, 5, "ON"));
  Turn();
  EXPECT_EQ(mqtt_.Take(),
            (std::vector<Publish>{{Relay(1, 5), "OFF", true},
                                  {Status(1), "relay 5 ON failed: rack1 is offline", false}}));
  EXPECT_EQ(Writes(1), 0u);

  sims_[0]->Command("fault silent off");
  NextPoll();
  EXPECT_EQ(mqtt_.Take(), (std::vector<Publish>{{Availability(1), "online", true}}));
  ASSERT_TRUE(Command(1, 5, "ON"));
  ASSERT_TRUE(Until([&] { return !On(Relay(1, 5)).empty(); }));
  EXPECT_EQ(Outputs(1), 0x12);
}

}  // namespace
}  // namespace bridgetest
