// The bridge's HTTP API through curl, with relaysim controllers behind it and no broker:
// every status a request can get, with its one-line reason.

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>

#include "HttpBridge.h"

namespace bridgetest {
namespace {

using namespace std::chrono_literals;

class HttpApiTest : public ::testing::Test {
 protected:
  void SetUp() override {
    sims_.push_back(
        std::make_unique<testsupport::SimProcess>(std::vector<std::string>{"--outputs", "0x01"}));
    sims_.push_back(
        std::make_unique<testsupport::SimProcess>(std::vector<std::string>{"--silent"}));
    sims_.push_back(
        std::make_unique<testsupport::SimProcess>(std::vector<std::string>{"--refuse-writes"}));
    sims_.push_back(
        std::make_unique<testsupport::SimProcess>(std::vector<std::string>{"--ignore-writes"}));
  }

  std::vector<SimController> Controllers() const {
    std::vector<SimController> list;
    for (std::size_t i = 0; i < sims_.size(); ++i) {
      list.push_back(
          {"rack" + std::to_string(i + 1), sims_[i]->port(), i == 0 ? "name3=lamp\n" : ""});
    }
    return list;
  }

  void StartBridge(const std::string& httpExtra = "") {
    bridge_ = std::make_unique<HttpBridge>(HttpConfigText(httpExtra, Controllers()));
  }

  // Waits until the bridge knows the controller to be silent (its first poll ran out): it
  // logs it in the same turn as it takes it in.
  bool UntilOffline(const std::string& name) {
    return bridge_->Process().WaitForLog(name + ": offline", 30s);
  }

  int Outputs(std::size_t rack) {
    const std::string status = sims_[rack - 1]->Command("status");
    const std::size_t at = status.find("outputs ");
    return at == std::string::npos ? -1 : std::stoi(status.substr(at + 8), nullptr, 0);
  }

  std::string Url(const std::string& path) const { return bridge_->Url(path); }

  std::vector<std::unique_ptr<testsupport::SimProcess>> sims_;
  std::unique_ptr<HttpBridge> bridge_;
};

TEST_F(HttpApiTest, EachRequestGetsItsStatusAndReason) {
  StartBridge();
  ASSERT_TRUE(UntilOffline("rack2")) << bridge_->Process().Log();
  const std::string value = "/controllers/rack1/relay/";
  const std::string big(10000, '1');
  const struct Case {
    std::string what;
    std::vector<std::string> args;  // before the URL
    std::string path;
    int status;
    std::string body;  // the answer starts with it
  } cases[] = {
      {"get a relay", {}, value + "1/value", 200, "1"},
      {"get by the channel's name", {}, value + "lamp/value", 200, "0"},
      {"put 1", {"-X", "PUT", "--data", "1"}, value + "2/value", 200, "1"},
      {"put 0 with a line end", {"-X", "PUT", "--data-binary", "0\n"}, value + "1/value", 200, "0"},
      {"put 2", {"-X", "PUT", "--data", "2"}, value + "2/value", 400, "the body must be 0 or 1"},
      {"put nothing", {"-X", "PUT"}, value + "2/value", 400, "the body must be 0 or 1"},
      {"put on", {"-X", "PUT", "--data", "on"}, value + "2/value", 400, "the body must be 0 or 1"},
      {"no such controller", {}, "/controllers/rack9/relay/1/value", 404, "no controller named"},
      {"relay 9", {}, value + "9/value", 404, "no relay 9 on rack1"},
      {"relay 0", {}, value + "0/value", 404, "no relay 0 on rack1"},
      {"no such path", {}, "/relays", 404, "{\"schema\":1"},
      {"delete", {"-X", "DELETE"}, value + "1/value", 405, "DELETE is not served here"},
      {"known offline get", {}, "/controllers/rack2/relay/1/value", 504, "rack2 is offline"},
      {"known offline put",
       {"-X", "PUT", "--data", "1"},
       "/controllers/rack2/relay/1/value",
       504,
       "rack2 is offline"},
      {"write refused",
       {"-X", "PUT", "--data", "1"},
       "/controllers/rack3/relay/1/value",
       502,
       "127.0.0.1:"},
      {"write not kept",
       {"-X", "PUT", "--data", "1"},
       "/controllers/rack4/relay/1/value",
       502,
       "127.0.0.1:"},
      {"oversize body",
       {"-X", "PUT", "--data", big},
       value + "1/value",
       413,
       "request body over 4096 bytes"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<std::string> args = c.args;
    args.push_back(Url(c.path));
    const CurlReply reply = Curl(args);
    ASSERT_EQ(reply.exitCode, 0) << reply.err;
    EXPECT_EQ(reply.status, c.status) << reply.body;
    EXPECT_EQ(reply.body.rfind(c.body, 0), 0u) << reply.body;
    // One line of reason, never an empty answer.
    EXPECT_FALSE(reply.body.empty());
    EXPECT_LE(std::count(reply.body.begin(), reply.body.end(), '\n'), 1) << reply.body;
  }
  EXPECT_EQ(Outputs(1), 0x02) << "relay 2 on, relay 1 off, nothing else";
  EXPECT_EQ(Outputs(3), 0x00);
  EXPECT_EQ(Outputs(4), 0x00);
  const std::string log = bridge_->Process().Log();
  EXPECT_NE(log.find("no MQTT"), std::string::npos) << log;
  EXPECT_EQ(log.find("broker"), std::string::npos) << log;
}

TEST_F(HttpApiTest, ASilentControllerNotYetKnownFailsAfterItsExchange) {
  // rack2 is silent, but its first poll has not ended when the request comes: the answer
  // waits for the exchange to run out and says it got no answer.
  StartBridge();
  const CurlReply reply = Curl({Url("/controllers/rack2/relay/1/value")});
  ASSERT_EQ(reply.exitCode, 0) << reply.err;
  EXPECT_EQ(reply.status, 504);
  EXPECT_TRUE(reply.body.find("no answer") != std::string::npos ||
              reply.body.find("is offline") != std::string::npos)
      << reply.body;
}

TEST_F(HttpApiTest, ALockHeldByAnotherCallerIs503WithRetryAfter) {
  if (!RunLockUsable())
    GTEST_SKIP() << "/run/lock is not a sticky folder of root this test can write";
  StartBridge();
  std::string path;
  const int fd = HoldControllerLock(sims_[0]->port(), path);
  ASSERT_GE(fd, 0) << path;
  const CurlReply held =
      Curl({"-X", "PUT", "--data", "1", Url("/controllers/rack1/relay/3/value")});
  ::close(fd);
  ASSERT_EQ(held.exitCode, 0) << held.err;
  EXPECT_EQ(held.status, 503) << held.body;
  EXPECT_EQ(held.headers.at("retry-after"), "1");
  EXPECT_NE(held.body.find("held by pid " + std::to_string(::getpid())), std::string::npos)
      << held.body;
  EXPECT_EQ(Outputs(1), 0x01);

  // Released: the same request goes through.
  const CurlReply free =
      Curl({"-X", "PUT", "--data", "1", Url("/controllers/rack1/relay/3/value")});
  EXPECT_EQ(free.status, 200) << free.body;
  EXPECT_EQ(Outputs(1), 0x05);
  ::unlink(path.c_str());
}

TEST_F(HttpApiTest, JsonListsTheControllersAndTheirChannels) {
  StartBridge();
  ASSERT_TRUE(UntilOffline("rack2")) << bridge_->Process().Log();
  const CurlReply list = Curl({Url("/controllers")});
  EXPECT_EQ(list.status, 200);
  EXPECT_EQ(list.headers.at("content-type"), "application/json");
  const std::string port1 = std::to_string(sims_[0]->port());
  EXPECT_NE(list.body.find("{\"name\":\"rack1\",\"address\":\"127.0.0.1\",\"port\":" + port1 +
                           ",\"online\":true,\"last_exchange\":\"20"),
            std::string::npos)
      << list.body;
  EXPECT_NE(list.body.find("\"name\":\"rack2\""), std::string::npos) << list.body;
  EXPECT_NE(list.body.find("\"online\":false,\"last_exchange\":null"), std::string::npos)
      << list.body;

  const CurlReply one = Curl({Url("/controllers/RACK1")});
  EXPECT_EQ(one.status, 200);
  EXPECT_NE(one.body.find("{\"channel\":1,\"name\":null,\"on\":true}"), std::string::npos)
      << one.body;
  EXPECT_NE(one.body.find("{\"channel\":3,\"name\":\"lamp\",\"on\":false}"), std::string::npos)
      << one.body;
  // relaysim's inputs start all clear bits set: none active.
  EXPECT_NE(one.body.find("{\"channel\":8,\"active\":false}"), std::string::npos) << one.body;

  // A failure on a JSON path has relayctl's --json failure members.
  const CurlReply missing = Curl({Url("/controllers/rack9")});
  EXPECT_EQ(missing.status, 404);
  EXPECT_EQ(missing.body,
            "{\"schema\":1,\"host\":\"\",\"command\":\"http\",\"ok\":false,\"error\":\"not-found\","
            "\"message\":\"no controller named rack9\"}\n");
}

TEST_F(HttpApiTest, ACycleSwitchesOffWaitsAndSwitchesOn) {
  StartBridge();
  const std::string cycle = "/controllers/rack1/relay/1/cycle";
  const std::size_t before = sims_[0]->Requests().size();
  const CurlReply done = Curl({"-X", "POST", "--data", "{\"delay\": 0.2}", Url(cycle)});
  ASSERT_EQ(done.exitCode, 0) << done.err;
  EXPECT_EQ(done.status, 200) << done.body;
  EXPECT_EQ(done.body,
            "{\"schema\":1,\"host\":\"rack1\",\"command\":\"cycle\",\"ok\":true,\"channel\":1,"
            "\"on\":true}\n");
  std::vector<std::string> writes;
  const std::vector<std::string> requests = sims_[0]->Requests();
  for (std::size_t i = before; i < requests.size(); ++i) {
    if (requests[i].rfind("VEDOVIZ1", 0) == 0) writes.push_back(requests[i]);
  }
  EXPECT_EQ(writes, (std::vector<std::string>{"VEDOVIZ10", "VEDOVIZ11"}));

  const struct {
    std::string body;
    std::string message;
  } bad[] = {
      {"{\"delay\": -1}", "delay must be a number of seconds from 0 to 86400"},
      {"{\"delay\": \"5\"}", "delay must be a number of seconds from 0 to 86400"},
      {"{\"wait\": 5}", "unknown member \\\"wait\\\" (only \\\"delay\\\")"},
      {"[5]", "the body must be a JSON object"},
      {"{", "the body must be a JSON object"},
  };
  for (const auto& c : bad) {
    SCOPED_TRACE(c.body);
    const CurlReply reply = Curl({"-X", "POST", "--data", c.body, Url(cycle)});
    EXPECT_EQ(reply.status, 400);
    EXPECT_NE(reply.body.find("\"ok\":false,\"error\":\"bad-request\",\"message\":\"" + c.message),
              std::string::npos)
        << reply.body;
  }
  EXPECT_EQ(Curl({Url(cycle)}).status, 405);
  // The silent controller: the cycle fails before anything is off.
  ASSERT_TRUE(UntilOffline("rack2"));
  const CurlReply silent = Curl({"-X", "POST", Url("/controllers/rack2/relay/1/cycle")});
  EXPECT_EQ(silent.status, 504);
  EXPECT_NE(silent.body.find("\"host\":\"rack2\",\"command\":\"cycle\",\"ok\":false,\"error\":"
                             "\"offline\""),
            std::string::npos)
      << silent.body;
}

// A service stopped (restarted) in the middle of a cycle must not leave the board off: the
// relay goes back on before the bridge exits, and the cycle is answered as done.
TEST_F(HttpApiTest, StoppingDuringACycleSwitchesTheRelayBackOnFirst) {
  StartBridge();
  testsupport::ProcessSetup setup;
  setup.argv = {"/usr/bin/curl",
                "-sS",
                "--max-time",
                "30",
                "--noproxy",
                "*",
                "-X",
                "POST",
                "--data",
                "{\"delay\": 600}",
                Url("/controllers/rack1/relay/1/cycle")};
  setup.closedStdin = true;
  testsupport::Process client(setup);
  // Stopped once the bridge has the relay off (its read-back taken in, logged in the turn
  // that starts the cycle's wait).
  ASSERT_TRUE(bridge_->Process().WaitForLog("rack1: relay 1 OFF: read back OFF", 30s))
      << bridge_->Process().Log();
  ASSERT_EQ(Outputs(1), 0x00) << bridge_->Process().Log();
  EXPECT_EQ(bridge_->Process().Stop(), 0);
  EXPECT_EQ(Outputs(1), 0x01) << bridge_->Process().Log();
  ASSERT_EQ(client.Wait(30s), 0) << client.Stderr();
  EXPECT_EQ(client.RestOfStdout(),
            "{\"schema\":1,\"host\":\"rack1\",\"command\":\"cycle\",\"ok\":true,"
            "\"channel\":1,\"on\":true}\n");
  EXPECT_NE(bridge_->Process().Log().find("rack1: stopping during a cycle: switching relay 1 of "
                                          "rack1 back on now"),
            std::string::npos)
      << bridge_->Process().Log();
}

TEST_F(HttpApiTest, WhatClientsProvokeInTheServerIsLoggedAtMostFiveTimesAMinute) {
  StartBridge();
  for (int i = 0; i < 8; ++i) {
    EXPECT_EQ(Curl({Url("/controllers?" + std::string(40000, 'a'))}).status, 414);
  }
  const std::string log = bridge_->Process().Log();
  std::size_t lines = 0;
  for (std::size_t at = log.find("http: "); at != std::string::npos;
       at = log.find("http: ", at + 1)) {
    ++lines;
  }
  EXPECT_EQ(lines, 5u) << log;
}

TEST_F(HttpApiTest, ARequestNotInFullWithinTheTimeoutIs408AndAnIdleConnectionIsClosed) {
  StartBridge("timeout=1\n");
  const std::string put = "PUT /controllers/rack1/relay/1/value HTTP/1.1\r\n";
  const struct {
    std::string what;
    std::string sent;    // at once
    bool trickle;        // then one byte more every 200 ms, the request never whole
    std::string answer;  // what comes before the connection closes
  } cases[] = {
      {"nothing", "", false, ""},
      {"half a head", put + "Host: x\r\n", false, "HTTP/1.1 408 Request Timeout\r\n"},
      {"a head trickled", put + "Host: x\r\nX-Slow: ", true, "HTTP/1.1 408 Request Timeout\r\n"},
      {"a body short of its length", put + "Host: x\r\nContent-Length: 1\r\n\r\n", false,
       "HTTP/1.1 408 Request Timeout\r\n"},
      {"a request line trickled", "PUT /controllers", true, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(fd, 0);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(static_cast<std::uint16_t>(bridge_->Port()));
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to), 0);
    ASSERT_EQ(::send(fd, c.sent.data(), c.sent.size(), MSG_NOSIGNAL),
              static_cast<ssize_t>(c.sent.size()));
    std::atomic<bool> done{false};
    std::thread trickle([&] {
      // The pace is the subject: never idle for the server's timeout, never whole.
      while (c.trickle && !done) {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        if (::send(fd, "a", 1, MSG_NOSIGNAL) != 1) break;
      }
    });
    timeval wait{30, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
    std::string got;
    char buffer[512];
    ssize_t n = 0;
    while ((n = ::recv(fd, buffer, sizeof buffer, 0)) > 0)
      got.append(buffer, static_cast<std::size_t>(n));
    const int error = n < 0 ? errno : 0;
    done = true;
    trickle.join();
    ::close(fd);
    EXPECT_TRUE(error == 0 || error == ECONNRESET)
        << std::strerror(error) << " (not closed in 30 s?)";
    EXPECT_EQ(got.substr(0, c.answer.size()), c.answer) << got;
    if (c.answer.empty()) {
      EXPECT_EQ(got, "");
    }
  }
  // curl sending its body at a byte a second hears the same.
  const CurlReply slow = Curl({"-X", "PUT", "--limit-rate", "1", "--data-binary",
                               std::string(30, '1'), Url("/controllers/rack1/relay/1/value")});
  EXPECT_EQ(slow.status, 408) << slow.err;
  EXPECT_EQ(Outputs(1), 0x01);
  // The server still serves.
  EXPECT_EQ(Curl({Url("/controllers/rack1/relay/1/value")}).body, "1");
}

}  // namespace
}  // namespace bridgetest
