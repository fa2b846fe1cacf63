// In process: the bridge's metrics follow its controllers (states, availability, the
// exchanges and their round trips), and Prometheus's own promtool accepts what a scrape
// gets; the process figures are this process's.

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <ctime>
#include <memory>

#include "Exposition.h"
#include "InProcessBridge.h"
#include "support/Process.h"
#include "tools/relaybridge/Metrics.h"

namespace bridgetest {
namespace {

class MetricsTest : public InProcessBridge {
 protected:
  // The metrics of the bridge Start made, listening from its first poll on.
  void Listen() {
    metrics_ = std::make_unique<relaybridge::Metrics>(bridge_->Controllers(), "1.2.3-test");
    bridge_->Controllers().AddListener(*metrics_);
  }
  std::vector<Sample> Scrape() { return ReadExposition(metrics_->Text()); }

  std::unique_ptr<relaybridge::Metrics> metrics_;
};

Labels Channel(int rack, int channel, const std::string& name = "") {
  Labels labels{{"controller", "rack" + std::to_string(rack)},
                {"channel", std::to_string(channel)}};
  if (!name.empty()) labels["name"] = name;
  return labels;
}

Labels Rack(int rack) {
  return {{"controller", "rack" + std::to_string(rack)}};
}

TEST_F(MetricsTest, StatesAndAvailabilityFollowEachController) {
  Start({{"--outputs", "0x05", "--inputs", "0xFE"}, {"--outputs", "0x80", "--inputs", "0x7F"}});
  config_.controllers[0].channelNames[1] = "pump";
  Listen();
  // Before any answer: down, and nothing of states not read yet.
  std::vector<Sample> s = Scrape();
  EXPECT_EQ(Value(s, "relaypanel_controller_up", Rack(1)), 0);
  EXPECT_TRUE(Matching(s, "relaypanel_relay_on").empty());
  EXPECT_TRUE(Matching(s, "relaypanel_input_active").empty());

  FirstPoll();
  s = Scrape();
  EXPECT_EQ(Value(s, "relaypanel_controller_up", Rack(1)), 1);
  EXPECT_EQ(Value(s, "relaypanel_controller_up", Rack(2)), 1);
  const int relays1[] = {1, 0, 1, 0, 0, 0, 0, 0};
  for (int c = 1; c <= 8; ++c) {
    SCOPED_TRACE(c);
    EXPECT_EQ(Value(s, "relaypanel_relay_on", Channel(1, c, c == 2 ? "pump" : "")), relays1[c - 1]);
    EXPECT_EQ(Value(s, "relaypanel_relay_on", Channel(2, c)), c == 8 ? 1 : 0);
    // A clear input bit is an active input.
    EXPECT_EQ(Value(s, "relaypanel_input_active", Channel(1, c)), c == 1 ? 1 : 0);
    EXPECT_EQ(Value(s, "relaypanel_input_active", Channel(2, c)), c == 8 ? 1 : 0);
  }

  sims_[0]->Command("outputs 0x02");
  sims_[0]->Command("input 1 off");
  sims_[0]->Command("input 6 on");
  NextPoll();
  s = Scrape();
  EXPECT_EQ(Value(s, "relaypanel_relay_on", Channel(1, 1)), 0);
  EXPECT_EQ(Value(s, "relaypanel_relay_on", Channel(1, 2, "pump")), 1);
  EXPECT_EQ(Value(s, "relaypanel_relay_on", Channel(1, 3)), 0);
  EXPECT_EQ(Value(s, "relaypanel_input_active", Channel(1, 1)), 0);
  EXPECT_EQ(Value(s, "relaypanel_input_active", Channel(1, 6)), 1);

  // A silent controller is down and its states go: what it last said may no longer hold.
  sims_[0]->Command("fault silent on");
  NextPoll();
  s = Scrape();
  EXPECT_EQ(Value(s, "relaypanel_controller_up", Rack(1)), 0);
  EXPECT_TRUE(Matching(s, "relaypanel_relay_on", Rack(1)).empty());
  EXPECT_TRUE(Matching(s, "relaypanel_input_active", Rack(1)).empty());
  // The other one is untouched.
  EXPECT_EQ(Value(s, "relaypanel_controller_up", Rack(2)), 1);
  EXPECT_EQ(Matching(s, "relaypanel_relay_on", Rack(2)).size(), 8u);
  EXPECT_EQ(Matching(s, "relaypanel_input_active", Rack(2)).size(), 8u);

  // Back: its states come back with it, as it reads them now.
  sims_[0]->Command("fault silent off");
  sims_[0]->Command("outputs 0x40");
  NextPoll();
  s = Scrape();
  EXPECT_EQ(Value(s, "relaypanel_controller_up", Rack(1)), 1);
  EXPECT_EQ(Matching(s, "relaypanel_relay_on", Rack(1)).size(), 8u);
  EXPECT_EQ(Value(s, "relaypanel_relay_on", Channel(1, 7)), 1);
  EXPECT_EQ(Value(s, "relaypanel_relay_on", Channel(1, 2, "pump")), 0);
}

struct ExchangeCase {
  const char* what;
  std::vector<std::string> sim;
  const char* address;  // the controller's address in place of the sim's; "" for the sim's
  bool command;         // relay 1 ON after the first poll
  std::map<std::string, double> counts;  // by result; every other result 0
  double timed;                          // exchanges in the histogram
};

void PrintTo(const ExchangeCase& c, std::ostream* os) {
  *os << c.what;
}

class MetricsExchangeTest : public MetricsTest,
                            public ::testing::WithParamInterface<ExchangeCase> {};

TEST_P(MetricsExchangeTest, EachExchangeIsCountedByItsResultAndTimedWhenAnswered) {
  const ExchangeCase& c = GetParam();
  Start({c.sim});
  if (*c.address) config_.controllers[0].address = c.address;
  Listen();
  FirstPoll();
  if (c.command) {
    ASSERT_TRUE(Connect());
    mqtt_.Take();
    ASSERT_TRUE(Command(1, 1, "ON"));
    ASSERT_TRUE(Until([&] { return !On(Relay(1, 1)).empty(); }));
  }
  const std::vector<Sample> s = Scrape();
  for (const char* result : {"ok", "timeout", "bad_reply", "refused", "error"}) {
    SCOPED_TRACE(result);
    const auto it = c.counts.find(result);
    EXPECT_EQ(Value(s, "relaypanel_exchanges_total", {{"controller", "rack1"}, {"result", result}}),
              it == c.counts.end() ? 0 : it->second);
  }
  EXPECT_EQ(Matching(s, "relaypanel_exchanges_total").size(), 5u);
  EXPECT_EQ(Value(s, "relaypanel_exchange_duration_seconds_count"), c.timed);
  EXPECT_EQ(Value(s, "relaypanel_exchange_duration_seconds_bucket", {{"le", "+Inf"}}), c.timed);
}

INSTANTIATE_TEST_SUITE_P(
    Results, MetricsExchangeTest,
    ::testing::Values(
        // A poll reads the inputs, then the outputs.
        ExchangeCase{"answered", {}, "", false, {{"ok", 2}}, 2},
        // The outputs' read is not sent after the inputs' failed.
        ExchangeCase{"silent", {"--silent"}, "", false, {{"timeout", 1}}, 0},
        ExchangeCase{"unreadable", {"--no-digits"}, "", false, {{"bad_reply", 1}}, 1},
        // The command reads the outputs, has its write refused, and reads them again.
        ExchangeCase{"refused", {"--refuse-writes"}, "", true, {{"ok", 4}, {"refused", 1}}, 5},
        ExchangeCase{"unresolved", {}, "no-such-host.invalid", false, {{"error", 1}}, 0}),
    CaseName<ExchangeCase>);

TEST_F(MetricsTest, TheHistogramHoldsEachRoundTrip) {
  Start({{"--delay", "40"}});
  Listen();
  FirstPoll();
  const std::vector<Sample> s = Scrape();
  // Both replies took at least the controller's delay: none in a bucket below it.
  for (const Sample& bucket : Matching(s, "relaypanel_exchange_duration_seconds_bucket")) {
    const std::string le = bucket.labels.at("le");
    if (le == "+Inf") {
      EXPECT_EQ(bucket.value, 2);
    } else if (std::stod(le) < 0.04) {
      EXPECT_EQ(bucket.value, 0) << le;
    }
  }
  EXPECT_EQ(Matching(s, "relaypanel_exchange_duration_seconds_bucket").size(),
            relaybridge::Metrics::DurationBuckets().size() + 1);
  EXPECT_GE(*Value(s, "relaypanel_exchange_duration_seconds_sum"), 0.08);
}

TEST_F(MetricsTest, PromtoolAcceptsTheExposition) {
  // Names that need escaping, and one beyond ASCII.
  Start({{}, {"--silent"}});
  config_.controllers[0].channelNames[0] = R"(pump "A" \ 1)";
  config_.controllers[0].channelNames[1] = "Lüfter";
  Listen();
  FirstPoll();
  const std::string text = metrics_->Text();
  const testsupport::RunResult check = Promtool(text);
  EXPECT_EQ(check.exitCode, 0) << check.out << check.err;
  EXPECT_EQ(check.out + check.err, "");

  // Every family is there, with its type.
  for (const char* family :
       {"relaypanel_relay_on gauge", "relaypanel_input_active gauge",
        "relaypanel_controller_up gauge", "relaypanel_exchanges_total counter",
        "relaypanel_exchange_duration_seconds histogram", "relaypanel_build_info gauge",
        "process_cpu_seconds_total counter", "process_resident_memory_bytes gauge",
        "process_open_fds gauge", "process_start_time_seconds gauge"}) {
    EXPECT_NE(text.find(std::string("\n# TYPE ") + family + "\n"), std::string::npos) << family;
  }
  const std::vector<Sample> s = ReadExposition(text);
  EXPECT_EQ(Value(s, "relaypanel_relay_on", Channel(1, 1, R"(pump "A" \ 1)")), 0);
  EXPECT_EQ(Value(s, "relaypanel_relay_on", Channel(1, 2, "Lüfter")), 0);
  EXPECT_EQ(Value(s, "relaypanel_build_info", {{"version", "1.2.3-test"}}), 1);

  // And a fault it would catch: a counter without its suffix.
  std::string renamed = text;
  for (std::size_t at; (at = renamed.find("relaypanel_exchanges_total")) != std::string::npos;) {
    renamed.replace(at, 26, "relaypanel_exchanges");
  }
  EXPECT_NE(Promtool(renamed).exitCode, 0);
}

// The process figures without a controller: a bridge configured with none.
class ProcessMetricsTest : public ::testing::Test {
 protected:
  double Figure(const std::string& name) {
    const std::optional<double> value = Value(ReadExposition(metrics_.Text()), name);
    EXPECT_TRUE(value) << name;
    return value.value_or(-1);
  }

  std::vector<relaybridge::ControllerConfig> none_;
  relaybridge::Loop loop_;
  relaybridge::FleetSide side_{none_, 300, loop_};
  relaybridge::Inbox inbox_;
  relaybridge::Core core_{none_, side_, inbox_};
  relaybridge::Metrics metrics_{core_, "1.2.3-test"};
};

TEST_F(ProcessMetricsTest, ResidentMemoryCountsBytes) {
  const double before = Figure("process_resident_memory_bytes");
  constexpr std::size_t kSize = 64 << 20;
  std::unique_ptr<char[]> block(new char[kSize]);
  // Every page touched (through volatile, so no write is left out), so each one is resident.
  volatile char* bytes = block.get();
  for (std::size_t i = 0; i < kSize; i += 512) bytes[i] = 1;
  const double after = Figure("process_resident_memory_bytes");
  EXPECT_GE(after - before, 0.9 * kSize);
  EXPECT_LT(after, 64.0 * kSize);  // bytes, not some larger unit
}

TEST_F(ProcessMetricsTest, OpenFdsCountsDescriptors) {
  const double before = Figure("process_open_fds");
  std::vector<int> fds;
  for (int i = 0; i < 10; ++i) fds.push_back(::open("/dev/null", O_RDONLY | O_CLOEXEC));
  const double after = Figure("process_open_fds");
  for (int fd : fds) ::close(fd);
  EXPECT_EQ(after - before, 10);
  EXPECT_EQ(Figure("process_open_fds"), before);
}

TEST_F(ProcessMetricsTest, CpuTimeCountsSecondsSpent) {
  const double before = Figure("process_cpu_seconds_total");
  // Spend a fifth of a second of this process's CPU time, as the process clock counts it.
  const std::clock_t start = std::clock();
  volatile unsigned spin = 0;
  while (std::clock() - start < CLOCKS_PER_SEC / 5) spin = spin + 1;
  const double after = Figure("process_cpu_seconds_total");
  // Clock ticks are a hundredth of a second: allow one on each side.
  EXPECT_GE(after - before, 0.2 - 0.02);
  EXPECT_LT(after - before, 2);  // seconds, not ticks
}

TEST_F(ProcessMetricsTest, StartTimeIsSecondsSinceTheEpoch) {
  const double start = Figure("process_start_time_seconds");
  const double now = static_cast<double>(std::time(nullptr));
  EXPECT_LE(start, now + 1);
  EXPECT_GT(start, now - 24 * 3600);
}

}  // namespace
}  // namespace bridgetest
