// fleet::Engine against in-test controllers on loopback: whose datagram is a reply, and
// what a batch does when one controller fails.

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <stdexcept>
#include <string>
#include <thread>

#include "fleet/Engine.h"
#include "support/UdpQueue.h"

namespace {

int BoundSocket(const char* address) {
  const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
  sockaddr_in local{};
  local.sin_family = AF_INET;
  ::inet_pton(AF_INET, address, &local.sin_addr);
  if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0) {
    throw std::runtime_error("cannot bind a test socket");
  }
  return fd;
}

std::uint16_t PortOf(int fd) {
  sockaddr_in local{};
  socklen_t len = sizeof local;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&local), &len);
  return ntohs(local.sin_port);
}

// A controller whose every request is first answered by an impostor: another port on the
// same address, and another address, each with a different number, and only then by the
// controller itself.
class ShadowedController {
 public:
  ShadowedController()
      : fd_(BoundSocket("127.0.0.1")),
        samePortElsewhere_(BoundSocket("127.0.0.1")),
        otherAddress_(BoundSocket("127.0.0.2")) {
    thread_ = std::thread([this] { Serve(); });
  }
  ~ShadowedController() {
    stop_ = true;
    thread_.join();
    ::close(fd_);
    ::close(samePortElsewhere_);
    ::close(otherAddress_);
  }
  std::uint16_t Port() const { return PortOf(fd_); }

 private:
  void Serve() {
    while (!stop_) {
      pollfd p{fd_, POLLIN, 0};
      if (::poll(&p, 1, 20) <= 0) continue;
      char buffer[64];
      sockaddr_in from{};
      socklen_t len = sizeof from;
      if (::recvfrom(fd_, buffer, sizeof buffer, 0, reinterpret_cast<sockaddr*>(&from), &len) <=
          0) {
        continue;
      }
      const auto send = [&](int fd, const char* text) {
        ::sendto(fd, text, std::strlen(text), 0, reinterpret_cast<sockaddr*>(&from), len);
      };
      send(samePortElsewhere_, "11");
      send(otherAddress_, "22");
      // The impostors are taken in (and turned away) before the controller answers.
      if (!support::WaitUntilDrained(ntohs(from.sin_port), std::chrono::seconds(3))) {
        ADD_FAILURE() << "the impostors' datagrams were never read";
      }
      send(fd_, "33");
    }
  }

  int fd_, samePortElsewhere_, otherAddress_;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

TEST(FleetEngine, OnlyTheControllersOwnAddressAndPortAnswerIt) {
  ShadowedController controller;
  const fleet::Engine engine(fleet::Limits{1000, 0});
  const std::vector<fleet::Outcome> outcomes =
      engine.Run({{{"127.0.0.1", controller.Port()}, fleet::Request::ReadOutputs},
                  {{"127.0.0.1", controller.Port()}, fleet::Request::ReadInputs}});
  ASSERT_EQ(outcomes.size(), 2u);
  for (const fleet::Outcome& outcome : outcomes) {
    EXPECT_TRUE(outcome.ok) << outcome.message;
    EXPECT_EQ(outcome.value, 33);
    EXPECT_EQ(outcome.tries, 1);
  }
}

TEST(FleetEngine, AFailedExchangeSkipsTheRestOfItsControllerOnly) {
  ShadowedController answering;
  const int silent = BoundSocket("127.0.0.3");
  const std::uint16_t silentPort = PortOf(silent);
  const fleet::Engine engine(fleet::Limits{200, 1});
  const auto start = std::chrono::steady_clock::now();
  const std::vector<fleet::Outcome> outcomes =
      engine.Run({{{"127.0.0.3", silentPort}, fleet::Request::ReadInputs},
                  {{"127.0.0.1", answering.Port()}, fleet::Request::ReadInputs},
                  {{"127.0.0.3", silentPort}, fleet::Request::ReadOutputs},
                  {{"127.0.0.1", answering.Port()}, fleet::Request::ReadOutputs}});
  const auto took = std::chrono::steady_clock::now() - start;
  ::close(silent);
  EXPECT_EQ(outcomes[0].failure, fleet::Failure::NoAnswer);
  EXPECT_EQ(outcomes[0].tries, 2);
  EXPECT_NE(outcomes[0].message.find("(2 tries)"), std::string::npos) << outcomes[0].message;
  EXPECT_EQ(outcomes[2].failure, fleet::Failure::Skipped);
  EXPECT_TRUE(outcomes[1].ok && outcomes[3].ok);
  // Two tries of 200 ms for the silent one, the other answered meanwhile: not one after
  // the other.
  EXPECT_LT(took, std::chrono::milliseconds(1000));
}

TEST(FleetEngine, AStopRequestEndsTheBatchAtOnce) {
  const int silent = BoundSocket("127.0.0.1");
  const fleet::Engine engine(fleet::Limits{10000, 0});
  const auto start = std::chrono::steady_clock::now();
  const std::vector<fleet::Outcome> outcomes = engine.Run(
      {{{"127.0.0.1", PortOf(silent)}, fleet::Request::ReadInputs}},
      [&] { return std::chrono::steady_clock::now() - start > std::chrono::milliseconds(100); });
  ::close(silent);
  EXPECT_EQ(outcomes[0].failure, fleet::Failure::Stopped);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(1000));
}

}  // namespace
