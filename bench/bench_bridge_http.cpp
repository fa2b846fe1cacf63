// A switch through relaybridge's HTTP API, from the PUT to its answer, against the least it
// can take: the same read, write and read-back made with the engine directly (under the
// same lock), plus a bare libmicrohttpd server's answer to the same PUT. All on one
// simulated controller on loopback, over one kept-alive connection each, taken in turns.

#include <arpa/inet.h>
#include <microhttpd.h>
#include <netinet/in.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "bench/BridgeBench.h"
#include "bench/DirectSwitch.h"
#include "bench/HttpClient.h"
#include "bench/OneCpu.h"

using namespace bench;

namespace {

// The library's own answer to a PUT with its body read: what any server on it pays.
MHD_Result BareAnswer(void*, MHD_Connection* connection, const char*, const char*, const char*,
                      const char*, std::size_t* uploadSize, void** state) {
  static int first;
  if (*state == nullptr) {
    *state = &first;
    return MHD_YES;
  }
  if (*uploadSize != 0) {
    *uploadSize = 0;
    return MHD_YES;
  }
  static const char kBody[] = "1\n";
  MHD_Response* response =
      MHD_create_response_from_buffer(2, const_cast<char*>(kBody), MHD_RESPMEM_PERSISTENT);
  MHD_add_response_header(response, MHD_HTTP_HEADER_CONTENT_TYPE, "text/plain; charset=utf-8");
  const MHD_Result queued = MHD_queue_response(connection, MHD_HTTP_OK, response);
  MHD_destroy_response(response);
  return queued;
}

}  // namespace

int main() {
  bench::StayOnOneCpu();
  constexpr int kRounds = 300;
  const std::string dir = TempDir();
  BenchBroker broker(dir);

  std::vector<std::unique_ptr<testsupport::Process>> sims;
  const std::optional<std::string> simText = StartSims(sims, "127.0.0.1", 1);
  if (!simText) {
    std::printf("relaysim did not start\n");
    return 1;
  }
  const int simPort = std::stoi(*simText);

  // The target's bridge serves HTTP alone (no [mqtt]: no broker, polls every 5 s, which
  // one controller's median does not feel). A second one beside MQTT (polls every 60 s)
  // gives a figure: it publishes each read-back to the broker before it answers.
  const int httpPort = FreeTcpPort();
  WriteFile(dir + "/bridge.ini",
            "[http]\nlisten=127.0.0.1:" + std::to_string(httpPort) +
                "\n[rack1]\naddress=127.0.0.1\nport=" + std::to_string(simPort) + "\n");
  const int besidePort = FreeTcpPort();
  WriteFile(dir + "/beside.ini",
            "[mqtt]\nhost=127.0.0.1\nport=" + std::to_string(broker.port()) +
                "\ninterval=60\n[http]\nlisten=127.0.0.1:" + std::to_string(besidePort) +
                "\n[rack1]\naddress=127.0.0.1\nport=" + std::to_string(simPort) + "\n");
  testsupport::Process bridge(Child({RELAYBRIDGE, "--config", dir + "/bridge.ini"}, false));
  testsupport::Process beside(Child({RELAYBRIDGE, "--config", dir + "/beside.ini"}, false));

  // The bare server, on a thread of its own in this process (on the same CPU).
  sockaddr_in bareAddress{};
  bareAddress.sin_family = AF_INET;
  bareAddress.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  MHD_Daemon* bare =
      MHD_start_daemon(MHD_USE_EPOLL_INTERNALLY | MHD_USE_ERROR_LOG, 0, nullptr, nullptr,
                       &BareAnswer, nullptr, MHD_OPTION_SOCK_ADDR, &bareAddress, MHD_OPTION_END);
  if (bare == nullptr) {
    std::printf("the bare libmicrohttpd server did not start\n");
    return 1;
  }
  const int barePort = MHD_get_daemon_info(bare, MHD_DAEMON_INFO_BIND_PORT)->port;

  HttpClient toBridge(httpPort), toBeside(besidePort), toBare(barePort);
  const std::string path = "/controllers/rack1/relay/1/value";
  const std::string besidePath = "/controllers/rack1/relay/3/value";
  // Up once it answers a read (its log is not read: a pipe left full would stall it).
  const auto upState = [](HttpClient& client, const std::string& at) -> std::string {
    const auto upBy = Clock::now() + std::chrono::seconds(10);
    while (Clock::now() < upBy) {
      const HttpAnswer answer = client.Send("GET", at, "");
      if (answer.status == 200 && (answer.body == "0" || answer.body == "1")) return answer.body;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));  // not listening yet
    }
    return "";
  };
  std::string state = upState(toBridge, path);
  std::string besideState = upState(toBeside, besidePath);
  if (state.empty() || besideState.empty()) {
    std::printf("a bridge did not come up on HTTP\n");
    return 1;
  }

  const fleet::Engine engine(fleet::Limits{1000, 1});
  const fleet::Endpoint to{"127.0.0.1", static_cast<std::uint16_t>(simPort)};

  // Through a bridge: the relay flips, answered once read back. Relay 1 on the bridge with
  // HTTP alone, relay 3 on the one beside MQTT.
  const auto via = [&](HttpClient& client, const std::string& relay, std::string& known) {
    return [http = &client, relay, last = &known]() -> double {
      const std::string wanted = *last == "1" ? "0" : "1";
      const auto t0 = Clock::now();
      const HttpAnswer answer = http->Send("PUT", relay, wanted);
      const double took = Micros(Clock::now() - t0);
      if (answer.status != 200) return -1;
      *last = wanted;
      return took;
    };
  };
  const auto viaBridge = via(toBridge, path, state);
  const auto viaBeside = via(toBeside, besidePath, besideState);
  // Directly: relay 2, the same steps under the same lock.
  const auto direct = [&]() -> double {
    const auto t0 = Clock::now();
    const auto flip = [](std::uint8_t outputs) { return static_cast<std::uint8_t>(outputs ^ 2); };
    if (!DirectSwitch(engine, to, flip)) return -1;
    return Micros(Clock::now() - t0);
  };
  // The library's answer alone, to the same request on the same kind of connection.
  const auto bareAnswer = [&]() -> double {
    const auto t0 = Clock::now();
    const HttpAnswer answer = toBare.Send("PUT", path, "1");
    if (answer.status != 200) return -1;
    return Micros(Clock::now() - t0);
  };

  // Interleaved, the order turned every round; the target takes the median of the rounds'
  // own ratios, each against that round's engine time plus the bare server's answer.
  Rounds rounds = RunRounds(kRounds, viaBridge, direct, bareAnswer);
  std::vector<double>& bridgeTimes = rounds.bridge;
  std::vector<double>& directTimes = rounds.direct;
  std::vector<double>& bareTimes = rounds.base;
  std::vector<double>& ratios = rounds.ratios;
  int& failures = rounds.failures;
  std::vector<double> besideTimes;
  // Apart, after: what the broker does after each of these (its acknowledgement wakes the
  // bridge again) would otherwise land in the next round's figures.
  for (int round = 0; round < kRounds; ++round) {
    const double m = viaBeside();
    if (m < 0) {
      ++failures;
      continue;
    }
    besideTimes.push_back(m);
  }
  MHD_stop_daemon(bare);
  Stop(bridge);
  Stop(beside);

  std::printf("bridge HTTP switch, %d rounds (%d failed):\n", kRounds, failures);
  std::printf("  PUT to its answer:               median %.0f us, 90%% %.0f us\n",
              Median(bridgeTimes), Percentile(bridgeTimes, 0.9));
  std::printf("  engine read, write, read-back:   median %.0f us, 90%% %.0f us\n",
              Median(directTimes), Percentile(directTimes, 0.9));
  std::printf("  bare libmicrohttpd answer:       median %.0f us, 90%% %.0f us\n",
              Median(bareTimes), Percentile(bareTimes, 0.9));
  std::printf("  PUT beside MQTT (state published):  median %.0f us, 90%% %.0f us\n",
              Median(besideTimes), Percentile(besideTimes, 0.9));
  std::printf(
      "(figure, no target: bridge / engine alone %.2f; (engine + bare) / engine %.2f; "
      "beside MQTT / (engine + bare) %.2f)\n",
      Median(bridgeTimes) / Median(directTimes),
      (Median(directTimes) + Median(bareTimes)) / Median(directTimes),
      Median(besideTimes) / (Median(directTimes) + Median(bareTimes)));
  Outcome outcome;
  if (failures > 0) outcome.Failed();
  outcome.MoreWorkThanBaseline("HTTP PUT to its answer / (engine + bare libmicrohttpd answer)",
                               Median(ratios), 1.25);
  return outcome.ExitStatus();
}
