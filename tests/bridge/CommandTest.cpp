// Commands: set, the datagrams, the read-back that is published; serialised per controller;
// malformed ones change nothing.

#include <algorithm>

#include "BridgeFixture.h"

namespace bridgetest {
namespace {

class CommandTest : public BridgeFixture {};

TEST_F(CommandTest, ASetGoesOutAsReadWriteReadBackAndTheReadBackIsPublished) {
  StartSims({{"--outputs", "0x01"}});
  StartBridge();
  ASSERT_EQ(probe_->Last(Relay(1, 3)), "OFF");
  const std::size_t before = sims_[0]->Requests().size();

  probe_->Publish(Relay(1, 3) + "/set", "ON");
  ASSERT_TRUE(probe_->WaitFor(Relay(1, 3), "ON")) << bridge_->Log();
  EXPECT_EQ(Outputs(1), 0x05);

  // Read the outputs, write them with channel 3 added, read them back. Polls may stand
  // around it, never inside it.
  std::vector<std::string> requests = sims_[0]->Requests();
  requests.erase(requests.begin(), requests.begin() + static_cast<std::ptrdiff_t>(before));
  const auto write = std::find(requests.begin(), requests.end(), "VEDOVIZ15");
  ASSERT_NE(write, requests.end());
  ASSERT_NE(write, requests.begin());
  EXPECT_EQ(*(write - 1), "VEDOVIZ2");
  ASSERT_NE(write + 1, requests.end());
  EXPECT_EQ(*(write + 1), "VEDOVIZ2");

  probe_->Publish(Relay(1, 1) + "/set", "TOGGLE");
  ASSERT_TRUE(probe_->WaitFor(Relay(1, 1), "OFF"));
  probe_->Publish(Relay(1, 3) + "/set", "OFF");
  ASSERT_TRUE(probe_->WaitFor(Relay(1, 3), "OFF"));
  EXPECT_EQ(Outputs(1), 0x00);
}

TEST_F(CommandTest, EachCommandIsAnsweredByOneStateMessage) {
  StartSims({{"--outputs", "0x04"}});
  StartBridge();
  // The bridge's messages come in the order it sends them. Relay 8's first ON is sent after
  // everything of the start-up (states of the first poll, those put back at connecting), so
  // once it is here, nothing of the start-up is still on its way to be counted.
  probe_->Publish(Relay(1, 8) + "/set", "ON");
  ASSERT_TRUE(probe_->WaitFor(Relay(1, 8), "ON")) << bridge_->Log();
  ASSERT_EQ(probe_->Last(Relay(1, 3)), "ON");
  // Relay 3 changes, relay 5 is asked for the state it has; relay 6's answer comes after
  // both, so any second message for them has arrived by then.
  const std::size_t three = probe_->Count(Relay(1, 3));
  const std::size_t five = probe_->Count(Relay(1, 5));
  probe_->Publish(Relay(1, 3) + "/set", "OFF");
  ASSERT_TRUE(probe_->WaitFor(Relay(1, 3), "OFF"));
  probe_->Publish(Relay(1, 5) + "/set", "OFF");
  ASSERT_TRUE(probe_->WaitForCount(Relay(1, 5), five + 1));
  probe_->Publish(Relay(1, 6) + "/set", "ON");
  ASSERT_TRUE(probe_->WaitFor(Relay(1, 6), "ON"));
  EXPECT_EQ(probe_->Count(Relay(1, 3)), three + 1);
  EXPECT_EQ(probe_->Count(Relay(1, 5)), five + 1);
  EXPECT_EQ(probe_->Last(Relay(1, 5)), "OFF");
}

TEST_F(CommandTest, TheStateIsWhatTheControllerReadsBackNotWhatWasAsked) {
  StartSims({{}});
  StartBridge();
  sims_[0]->Command("fault refuse-writes on");
  const std::size_t answers = probe_->Count(Relay(1, 2));
  probe_->Publish(Relay(1, 2) + "/set", "ON");
  ASSERT_TRUE(probe_->WaitForCount("relaypanel/rack1/status", 1)) << bridge_->Log();
  EXPECT_NE(probe_->Last("relaypanel/rack1/status")->find("relay 2 ON failed"), std::string::npos);
  // The relay's state is published again, as the controller has it.
  ASSERT_TRUE(probe_->WaitForCount(Relay(1, 2), answers + 1));
  EXPECT_EQ(probe_->Last(Relay(1, 2)), "OFF");
  EXPECT_EQ(Outputs(1), 0);
}

TEST_F(CommandTest, TwoCommandsToOneControllerAtOnceKeepBoth) {
  // A slow controller: two read-modify-writes that overlapped would lose one channel.
  StartSims({{"--delay", "40"}});
  StartBridge();
  for (int round = 0; round < 3; ++round) {
    probe_->Publish(Relay(1, 1) + "/set", "ON");
    probe_->Publish(Relay(1, 2) + "/set", "ON");
    probe_->Publish(Relay(1, 7) + "/set", "ON");
    ASSERT_TRUE(probe_->WaitFor(Relay(1, 1), "ON")) << bridge_->Log();
    ASSERT_TRUE(probe_->WaitFor(Relay(1, 2), "ON"));
    ASSERT_TRUE(probe_->WaitFor(Relay(1, 7), "ON"));
    EXPECT_EQ(Outputs(1), 0x43) << "round " << round;
    probe_->Publish(Relay(1, 1) + "/set", "OFF");
    probe_->Publish(Relay(1, 2) + "/set", "OFF");
    probe_->Publish(Relay(1, 7) + "/set", "OFF");
    ASSERT_TRUE(probe_->WaitFor(Relay(1, 1), "OFF"));
    ASSERT_TRUE(probe_->WaitFor(Relay(1, 2), "OFF"));
    ASSERT_TRUE(probe_->WaitFor(Relay(1, 7), "OFF"));
    EXPECT_EQ(Outputs(1), 0x00) << "round " << round;
  }
}

TEST_F(CommandTest, MalformedCommandsAndUnknownTopicsChangeNothing) {
  StartSims({{"--outputs", "0x10"}});
  // A retained command would switch again at every connection: it is not taken.
  probe_->Publish(Relay(1, 3) + "/set", "ON", true);
  StartBridge();
  const struct {
    std::string topic, payload;
  } cases[] = {
      {Relay(1, 3) + "/set", ""},
      {Relay(1, 3) + "/set", "on please"},
      {Relay(1, 3) + "/set", "1"},
      {Relay(1, 3) + "/set", " ON"},
      {Relay(1, 3) + "/set", R"({"state":"ON"})"},
      {Relay(1, 3) + "/set", std::string("O\0N", 3)},
      {Relay(1, 3) + "/set", "\xff\xfe"},
      {Relay(1, 3) + "/set", std::string(70000, 'A')},
      {"relaypanel/rack1/relay/9/set", "ON"},
      {"relaypanel/rack1/relay/0/set", "ON"},
      {"relaypanel/rack1/relay/03/set", "ON"},
      {"relaypanel/rack1/relay/3/set/now", "ON"},
      {"relaypanel/rack9/relay/3/set", "ON"},
      {"relaypanel/rack1/input/3/set", "ON"},
  };
  for (const auto& c : cases) probe_->Publish(c.topic, c.payload);

  // A good command after them is carried out, so all of them have been seen by now.
  probe_->Publish(Relay(1, 8) + "/set", "ON");
  ASSERT_TRUE(probe_->WaitFor(Relay(1, 8), "ON")) << bridge_->Log();
  EXPECT_EQ(Writes(1), 1u);
  EXPECT_EQ(Outputs(1), 0x90);
  EXPECT_EQ(probe_->Last(Relay(1, 3)), "OFF");
  EXPECT_EQ(probe_->Last(Relay(1, 5)), "ON");
  const std::string log = bridge_->Log();
  EXPECT_NE(log.find("malformed command 'on please'"), std::string::npos) << log;
  EXPECT_NE(log.find("retained command"), std::string::npos) << log;
  // The bridge listens to its own controllers' topics only: another's never reach it.
  EXPECT_EQ(log.find("rack9"), std::string::npos) << log;
}

}  // namespace
}  // namespace bridgetest
