// relaysim --controllers: many controllers from one process, on consecutive loopback
// addresses, some silent, some delayed, each with its own state.

#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <string>
#include <vector>

#include "device/UdpLink.h"
#include "device/VORuzovU.h"
#include "support/SimProcess.h"
#include "tools/relaysim/Server.h"

namespace {

using testsupport::RunSim;
using testsupport::SimProcess;

std::string Address(int k) {
  return "127.0.0." + std::to_string(k);
}

TEST(RelaysimControllers, ChoicesAreSpreadEvenly) {
  auto chosen = [](std::size_t n, std::size_t k) {
    std::string s;
    for (bool b : relaysim::SpreadEvenly(n, k)) s += b ? 'x' : '.';
    return s;
  };
  EXPECT_EQ(chosen(8, 0), "........");
  EXPECT_EQ(chosen(8, 2), "...x...x");
  EXPECT_EQ(chosen(6, 3), ".x.x.x");
  EXPECT_EQ(chosen(5, 5), "xxxxx");
  EXPECT_EQ(chosen(10, 3), "...x..x..x");
}

// 8 controllers: 2 silent (the 4th and 8th), half of the other 6 delayed (the 2nd, 5th
// and 7th), the rest at once.
TEST(RelaysimControllers, EachAddressIsAControllerOfItsOwn) {
  SimProcess sim({"--controllers", "8", "--silent-fraction", "0.25", "--delay", "300",
                  "--delayed-fraction", "0.5", "--outputs", "0x11"});
  device::UdpLink link;
  // Every request in flight at once from one socket, as a concurrent client sends them.
  for (int k = 1; k <= 8; ++k) link.Send(Address(k), sim.port(), "VEDOVIZ2");
  std::vector<std::string> order;
  std::map<std::string, std::string> replies;
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(1500);
  while (std::chrono::steady_clock::now() < until) {
    const auto d = link.Receive(100);
    if (!d) continue;
    EXPECT_EQ(d->fromPort, sim.port());
    order.push_back(d->fromAddress);
    replies[d->fromAddress] = d->bytes;
  }
  const std::vector<std::string> immediate = {Address(1), Address(3), Address(6)};
  const std::vector<std::string> delayed = {Address(2), Address(5), Address(7)};
  ASSERT_EQ(order.size(), 6u) << "two of eight are silent";
  for (const auto& a : immediate) EXPECT_EQ(replies[a], "17") << a;
  for (const auto& a : delayed) EXPECT_EQ(replies[a], "17") << a;
  EXPECT_EQ(replies.count(Address(4)) + replies.count(Address(8)), 0u);
  // The delayed ones come 300 ms after the others.
  for (std::size_t i = 0; i < 3; ++i) {
    EXPECT_NE(std::find(immediate.begin(), immediate.end(), order[i]), immediate.end())
        << order[i] << " came among the first three";
  }

  // A write to one changes that one only, and the console reaches each by number.
  EXPECT_TRUE(device::SetOutputStatus(link, Address(3), sim.port(), 0xA5, 500));
  std::uint8_t value = 0;
  EXPECT_TRUE(device::GetOutputStatus(link, Address(3), sim.port(), value, 500));
  EXPECT_EQ(value, 0xA5);
  EXPECT_TRUE(device::GetOutputStatus(link, Address(1), sim.port(), value, 500));
  EXPECT_EQ(value, 0x11);
  EXPECT_EQ(sim.Command("@3 status").rfind("ok inputs 0xFF outputs 0xA5 silent off", 0), 0u);
  EXPECT_EQ(sim.Command("@4 status").rfind("ok inputs 0xFF outputs 0x11 silent on", 0), 0u);
  EXPECT_EQ(sim.Command("status").rfind("ok inputs 0xFF outputs 0x11 silent off", 0), 0u)
      << "without @K the first controller";
  EXPECT_EQ(sim.Command("@4 fault silent off").rfind("ok", 0), 0u);
  EXPECT_TRUE(device::GetOutputStatus(link, Address(4), sim.port(), value, 500));
  EXPECT_EQ(sim.Command("@9 status").rfind("error:", 0), 0u);
  EXPECT_EQ(sim.Command("@x status").rfind("error:", 0), 0u);
  EXPECT_EQ(sim.Stop(), 0);
}

TEST(RelaysimControllers, BadCounts) {
  std::string err;
  for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
           {"--controllers", "0"},
           {"--controllers", "4097"},
           {"--controllers", "2", "--silent-fraction", "1.5"},
           {"--controllers", "2", "--delayed-fraction", "-1"},
           {"--controllers", "3", "--bind", "255.255.255.254"},
       }) {
    EXPECT_EQ(RunSim(args, nullptr, &err), 2) << args[1];
    EXPECT_NE(err.find("relaysim: "), std::string::npos) << args[1];
  }
}

}  // namespace
