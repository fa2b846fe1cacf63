// GET /metrics serves what the bridge's renderer gives, under the read rules; without a
// renderer the path does not exist. The HTTP front end in process, answers recorded.

#include <gtest/gtest.h>

#include <map>

#include "support/SimProcess.h"
#include "tools/relaybridge/Core.h"
#include "tools/relaybridge/FleetSide.h"
#include "tools/relaybridge/HttpFront.h"
#include "tools/relaybridge/Loop.h"

namespace bridgetest {
namespace {

using relaybridge::HttpResponse;

class HttpMetricsTest : public ::testing::Test {
 protected:
  HttpMetricsTest() {
    relaybridge::ControllerConfig controller;
    controller.name = "rack1";
    controller.address = "127.0.0.1";
    controller.port = sim_.port();
    controllers_.push_back(controller);
  }

  // The answer to GET /metrics from the front end with this configuration.
  HttpResponse Get(const relaybridge::HttpConfig& config, bool renderer, bool credentials,
                   std::optional<std::string> user) {
    relaybridge::Loop loop;
    relaybridge::FleetSide side(controllers_, 300, loop);
    relaybridge::Inbox inbox;
    relaybridge::Core core(controllers_, side, inbox);
    std::map<std::uint64_t, HttpResponse> answers;
    relaybridge::HttpFront front(
        config, core, std::chrono::seconds(5),
        [&](std::uint64_t id, HttpResponse response) { answers[id] = std::move(response); });
    if (renderer) front.SetMetrics([] { return std::string("relaypanel_controller_up 1\n"); });
    relaybridge::Event event;
    event.type = relaybridge::Event::Type::Http;
    event.http.id = 7;
    event.http.method = "GET";
    event.http.path = "/metrics";
    event.http.credentials = credentials;
    event.http.user = std::move(user);
    front.Handle(event, std::chrono::steady_clock::now());
    EXPECT_EQ(answers.size(), 1u);
    return answers[7];
  }

  testsupport::SimProcess sim_{{"--quiet"}};
  std::vector<relaybridge::ControllerConfig> controllers_;
};

TEST_F(HttpMetricsTest, TheRenderersTextUnderTheReadRules) {
  relaybridge::HttpConfig open;
  const HttpResponse served = Get(open, true, false, std::nullopt);
  EXPECT_EQ(served.status, 200);
  EXPECT_EQ(served.contentType, "text/plain; version=0.0.4; charset=utf-8");
  EXPECT_EQ(served.body, "relaypanel_controller_up 1\n");
  EXPECT_EQ(Get(open, false, false, std::nullopt).status, 404);

  relaybridge::HttpConfig users;
  users.users.push_back({"alice", "$6$x$y"});
  EXPECT_EQ(Get(users, true, false, std::nullopt).status, 401);
  EXPECT_EQ(Get(users, true, true, std::nullopt).status, 401);
  EXPECT_EQ(Get(users, true, true, "alice").status, 200);
  users.anonymousRead = true;
  EXPECT_EQ(Get(users, true, false, std::nullopt).status, 200);
}

}  // namespace
}  // namespace bridgetest
