#pragma once
// The bridge's HTTP API, on the bridge's thread: each request the server read comes as an
// inbox event and is answered through the server's Respond, at once from what the core
// knows or when the controller's exchange has ended.
//
//   GET  /controllers/<name>/relay/<n>/value       0 or 1 (text/plain)
//   PUT  /controllers/<name>/relay/<n>/value       body 0 or 1: switches, answers the read-back
//   POST /controllers/<name>/relay/<n>/cycle       {"delay": seconds} optional (default 5)
//   GET  /controllers, /controllers/<name>         JSON
//   GET  /metrics                                  when a renderer is set
//
// Failures carry a one-line reason: text on the text paths, a JSON object with relayctl's
// --json failure members on the JSON ones.

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <unordered_map>

#include "tools/relaybridge/Config.h"
#include "tools/relaybridge/Core.h"
#include "tools/relaybridge/FrontEnd.h"
#include "tools/relaybridge/HttpRequest.h"

namespace relaybridge {

class HttpFront : public FrontEnd {
 public:
  using Respond = std::function<void(std::uint64_t id, HttpResponse response)>;
  using Metrics = std::function<std::string()>;

  // interval: a state read longer ago than this is read afresh for a value GET.
  HttpFront(const HttpConfig& config, Core& core, std::chrono::milliseconds interval,
            Respond respond);

  // The text of GET /metrics; without it that path is 404.
  void SetMetrics(Metrics metrics) { metrics_ = std::move(metrics); }

  void Handle(Event& event, Clock::time_point now) override;
  void Due(Clock::time_point now) override;
  std::optional<Clock::time_point> Wake() const override;
  void Stopping() override;
  void Stopped() override;

  // A cycle's delay when the request names none, as relayctl's cycle.
  static constexpr double kDefaultDelayS = 5;
  static constexpr double kMaxDelayS = 86400;
  // Retry-After of a 503: the controller's lock is usually free again by then.
  static constexpr int kRetryAfterS = 1;

 private:
  struct Target {
    std::size_t controller = 0;
    int channel = 0;
  };
  // A cycle whose relay is off, waiting to be switched back on.
  struct Cycle {
    std::uint64_t id = 0;
    Target target;
  };

  void Serve(const HttpRequest& request);
  void Value(const HttpRequest& request, const Target& target);
  void Switch(const HttpRequest& request, const Target& target);
  void StartCycle(const HttpRequest& request, const Target& target);
  void EndCycle(const Cycle& cycle);
  void List(const HttpRequest& request);
  void Detail(const HttpRequest& request, std::size_t controller);
  std::optional<std::size_t> Find(const std::string& name) const;
  std::optional<int> Channel(std::size_t controller, const std::string& text) const;

  void Text(std::uint64_t id, int status, const std::string& body);
  void Json(std::uint64_t id, int status, const std::string& body);
  // A failure: a line of text, or relayctl's JSON failure record.
  void Fail(std::uint64_t id, bool asJson, int status, const std::string& host,
            const std::string& command, const std::string& word, const std::string& message);
  void FailWith(std::uint64_t id, bool asJson, const std::string& host, const std::string& command,
                Failure failure, const std::string& word, const std::string& message);

  const HttpConfig& config_;
  Core& core_;
  std::chrono::milliseconds interval_;
  Respond respond_;
  Metrics metrics_;
  Clock::time_point now_{};
  std::unordered_map<std::string, std::size_t> byName_;  // letters folded
  std::multimap<Clock::time_point, Cycle> cycles_;       // off, waiting to be switched on
  bool stopping_ = false;                                // no new request is taken
  std::map<std::uint64_t, Cycle> switching_;             // a cycle's off or on under way
};

// An HTTP status for a command's or read's failure: 504 silent, 503 busy, 502 not taken.
int StatusOf(Failure failure);

}  // namespace relaybridge
