// Debian's Prometheus against the real bridge on loopback: promtool accepts what a scrape
// of /metrics gets, and a Prometheus server scraping the bridge (with the credentials a
// users file asks for) answers queries for a relay's state as the relay changes.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <chrono>
#include <optional>
#include <stdexcept>
#include <thread>

#include "Exposition.h"
#include "HttpBridge.h"
#include "support/FileWatch.h"

namespace bridgetest {
namespace {

using namespace std::chrono_literals;

// A Prometheus server on 127.0.0.1 (a port the kernel picks), scraping one target every
// second, its storage and log in a scratch folder.
class PrometheusServer {
 public:
  PrometheusServer(int targetPort, const std::string& user, const std::string& password) {
    dir_.Write("prometheus.yml",
               "global:\n"
               "  scrape_interval: 1s\n"
               "  scrape_timeout: 1s\n"
               "scrape_configs:\n"
               "  - job_name: relaybridge\n"
               "    metrics_path: /metrics\n"
               "    basic_auth:\n"
               "      username: " +
                   user +
                   "\n"
                   "      password: " +
                   password +
                   "\n"
                   "    static_configs:\n"
                   "      - targets: ['127.0.0.1:" +
                   std::to_string(targetPort) + "']\n");
    testsupport::ProcessSetup setup;
    setup.argv = {PROMETHEUS, "--config.file=" + dir_.Path("prometheus.yml"),
                  "--web.listen-address=127.0.0.1:0", "--storage.tsdb.path=" + dir_.Path("data")};
    setup.stderrFile = dir_.Path("prometheus.log");
    setup.closedStdin = true;
    process_ = std::make_unique<testsupport::Process>(setup);
    // It logs the port it took ("Listening on" address=127.0.0.1:PORT), then that it is ready
    // once its storage and configuration are loaded; it says why when it ends instead.
    bool ended = false;
    const bool ready = support::WaitForFiles(
        {setup.stderrFile},
        [&] {
          ended = process_->Wait(0ms).has_value();
          return ended ||
                 Log().find("Server is ready to receive web requests.") != std::string::npos;
        },
        60000ms);
    const std::string log = Log();
    const std::string listening = "msg=\"Listening on\" address=127.0.0.1:";
    const std::size_t at = log.find(listening);
    if (!ready || ended || at == std::string::npos) {
      throw std::runtime_error("Prometheus did not start: " + log);
    }
    port_ = std::stoi(log.substr(at + listening.size()));
  }

  ~PrometheusServer() {
    process_->Signal(SIGTERM);
    if (!process_->Wait(30000ms)) ADD_FAILURE() << "Prometheus did not end: " << Log();
  }

  PrometheusServer(const PrometheusServer&) = delete;
  PrometheusServer& operator=(const PrometheusServer&) = delete;

  // The answer to an instant query at this moment (its JSON).
  CurlReply Query(const std::string& expression) const {
    return Curl({"-G", "--data-urlencode", "query=" + expression, Url("/api/v1/query")});
  }

  // Queries until the answer is one sample of this value, for at most limit; the last
  // answer and the scrape's state when it never is. Prometheus tells no one when a scrape
  // is stored, so the query is asked again every 200 ms.
  ::testing::AssertionResult UntilValue(const std::string& expression, const std::string& value,
                                        std::chrono::milliseconds limit = 60000ms) const {
    const auto end = std::chrono::steady_clock::now() + limit;
    CurlReply reply;
    for (;;) {
      reply = Query(expression);
      if (reply.status == 200 && OneValue(reply.body) == value) {
        return ::testing::AssertionSuccess();
      }
      if (std::chrono::steady_clock::now() >= end) break;
      std::this_thread::sleep_for(200ms);
    }
    return ::testing::AssertionFailure()
           << expression << " did not come to " << value << " within " << limit.count()
           << " ms; the last answer: " << reply.status << " " << reply.body << reply.err
           << "\nthe targets: " << Curl({Url("/api/v1/targets")}).body;
  }

  std::string Log() const { return dir_.Read("prometheus.log"); }

 private:
  std::string Url(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(port_) + path;
  }

  // The value of an instant vector's only sample ("1" from ..."value":[1702...,"1"]...);
  // nothing when there is no sample, or more than one.
  static std::optional<std::string> OneValue(const std::string& json) {
    if (json.find("\"status\":\"success\"") == std::string::npos) return std::nullopt;
    const std::string key = "\"value\":[";
    const std::size_t at = json.find(key);
    if (at == std::string::npos || json.find(key, at + 1) != std::string::npos) return std::nullopt;
    const std::size_t open = json.find(",\"", at);
    const std::size_t close = open == std::string::npos ? open : json.find('"', open + 2);
    if (close == std::string::npos) return std::nullopt;
    return json.substr(open + 2, close - open - 2);
  }

  support::TempDir dir_;
  std::unique_ptr<testsupport::Process> process_;
  int port_ = 0;
};

TEST(PrometheusTest, PrometheusScrapesTheBridgeAndFollowsARelay) {
  // Relays 1 and 3 on.
  testsupport::SimProcess sim({"--outputs", "0x05"});
  support::TempDir dir;
  dir.Write("users", UserLine("prom", "scrape-secret"));
  // Readable by its owner only, as the bridge asks of a file of password hashes.
  ASSERT_EQ(::chmod(dir.Path("users").c_str(), 0600), 0);
  HttpBridge bridge(
      HttpConfigText("users_file=" + dir.Path("users") + "\n", {{"rack1", sim.port(), ""}}));
  const std::vector<std::string> login = {"-u", "prom:scrape-secret"};
  auto withLogin = [&](std::vector<std::string> args) {
    args.insert(args.begin(), login.begin(), login.end());
    return args;
  };

  // A read makes the bridge ask the controller if it has not yet: its states are in the
  // metrics from then on.
  const CurlReply read = Curl(withLogin({bridge.Url("/controllers/rack1/relay/3/value")}));
  ASSERT_EQ(read.status, 200) << read.body << read.err << bridge.Process().Log();
  ASSERT_EQ(read.body, "1");

  const CurlReply scrape = Curl(withLogin({bridge.Url("/metrics")}));
  ASSERT_EQ(scrape.status, 200) << scrape.body << scrape.err;
  const auto type = scrape.headers.find("content-type");
  ASSERT_NE(type, scrape.headers.end());
  EXPECT_EQ(type->second.rfind("text/plain; version=0.0.4", 0), 0u) << type->second;
  const testsupport::RunResult check = Promtool(scrape.body);
  EXPECT_EQ(check.exitCode, 0) << check.out << check.err;
  const std::vector<Sample> samples = ReadExposition(scrape.body);
  EXPECT_EQ(Value(samples, "relaypanel_relay_on", {{"controller", "rack1"}, {"channel", "3"}}), 1);
  EXPECT_EQ(Value(samples, "relaypanel_relay_on", {{"controller", "rack1"}, {"channel", "2"}}), 0);
  EXPECT_EQ(Value(samples, "relaypanel_controller_up", {{"controller", "rack1"}}), 1);

  PrometheusServer prometheus(bridge.Port(), "prom", "scrape-secret");
  const std::string relay3 = R"(relaypanel_relay_on{controller="rack1",channel="3"})";
  ASSERT_TRUE(prometheus.UntilValue(relay3, "1")) << bridge.Process().Log();
  EXPECT_TRUE(prometheus.UntilValue(R"(relaypanel_relay_on{controller="rack1",channel="2"})", "0"));
  EXPECT_TRUE(prometheus.UntilValue(R"(relaypanel_controller_up{controller="rack1"})", "1"));
  // The scrape itself went through: Prometheus's own up for the job.
  EXPECT_TRUE(prometheus.UntilValue(R"(up{job="relaybridge"})", "1"));

  const CurlReply off =
      Curl(withLogin({"-X", "PUT", "--data", "0", bridge.Url("/controllers/rack1/relay/3/value")}));
  ASSERT_EQ(off.status, 200) << off.body << off.err << bridge.Process().Log();
  EXPECT_TRUE(prometheus.UntilValue(relay3, "0")) << bridge.Process().Log();
  // Relay 1 was left as it was.
  EXPECT_TRUE(prometheus.UntilValue(R"(relaypanel_relay_on{controller="rack1",channel="1"})", "1"));
}

}  // namespace
}  // namespace bridgetest
