#include "tools/relaybridge/HttpFront.h"

#include <ctime>
#include <nlohmann/json.hpp>
#include <vector>

#include "text/Ascii.h"
#include "tools/relaybridge/Log.h"

namespace relaybridge {

namespace {

// Members in the order written, schema first, as relayctl prints them.
using json = nlohmann::ordered_json;

// The layout of the JSON records, as relayctl's "schema".
constexpr int kSchema = 1;

const char* kJson = "application/json";

// Text from the request (a path) may be any bytes: what is not UTF-8 is replaced, never
// thrown over.
std::string Dump(const json& value) {
  return value.dump(-1, ' ', false, json::error_handler_t::replace);
}

bool Bit(std::uint8_t byte, int channel) {
  return (byte >> (channel - 1)) & 1;
}

std::vector<std::string> Split(const std::string& path) {
  std::vector<std::string> parts;
  std::size_t start = 1;
  while (start <= path.size()) {
    std::size_t end = path.find('/', start);
    if (end == std::string::npos) end = path.size();
    parts.push_back(path.substr(start, end - start));
    start = end + 1;
  }
  // A trailing slash names the same thing.
  if (parts.size() > 1 && parts.back().empty()) parts.pop_back();
  return parts;
}

// UTC, ISO 8601 with milliseconds, as relayctl's timestamps.
json Timestamp(const std::optional<std::chrono::system_clock::time_point>& when) {
  if (!when) return nullptr;
  const auto ms =
      std::chrono::duration_cast<std::chrono::milliseconds>(when->time_since_epoch()).count();
  const std::time_t seconds = static_cast<std::time_t>(ms / 1000);
  std::tm utc{};
  gmtime_r(&seconds, &utc);
  char text[80];
  std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", utc.tm_year + 1900,
                utc.tm_mon + 1, utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec,
                static_cast<int>(ms % 1000));
  return text;
}

json Online(const ControllerState& state) {
  return state.online ? json(*state.online) : json(nullptr);
}

bool IsRead(const std::string& method) {
  return method == "GET" || method == "HEAD";
}

}  // namespace

int StatusOf(Failure failure) {
  switch (failure) {
    case Failure::Offline:
    case Failure::Silent:
      return 504;
    case Failure::Busy:
      return 503;
    case Failure::NotTaken:
    case Failure::BadReply:
      return 502;
    case Failure::None:
      break;
  }
  return 500;
}

HttpFront::HttpFront(const HttpConfig& config, Core& core, std::chrono::milliseconds interval,
                     Respond respond)
    : config_(config), core_(core), interval_(interval), respond_(std::move(respond)) {
  for (std::size_t i = 0; i < core_.Count(); ++i) {
    byName_.emplace(text::FoldNoCase(core_.Config(i).name), i);
  }
}

void HttpFront::Handle(Event& event, Clock::time_point now) {
  now_ = now;
  Serve(event.http);
}

void HttpFront::Due(Clock::time_point now) {
  now_ = now;
  while (!cycles_.empty() && cycles_.begin()->first <= now_) {
    const Cycle cycle = cycles_.begin()->second;
    cycles_.erase(cycles_.begin());
    EndCycle(cycle);
  }
}

std::optional<FrontEnd::Clock::time_point> HttpFront::Wake() const {
  if (cycles_.empty()) return std::nullopt;
  return cycles_.begin()->first;
}

void HttpFront::Stopping() {
  stopping_ = true;
  // A relay a cycle has switched off is not left off behind a stopped bridge: it goes back
  // on now, and the cycle is answered as usual once it is.
  std::multimap<Clock::time_point, Cycle> waiting;
  waiting.swap(cycles_);
  for (const auto& [when, cycle] : waiting) {
    const std::string& name = core_.Config(cycle.target.controller).name;
    Log(name + ": stopping during a cycle: switching relay " +
        std::to_string(cycle.target.channel) + " of " + name + " back on now");
    EndCycle(cycle);
  }
}

void HttpFront::Stopped() {
  // Switched but not confirmed in time: the controller may have taken either.
  for (const auto& [id, cycle] : switching_) {
    const std::string& name = core_.Config(cycle.target.controller).name;
    const std::string what = "relay " + std::to_string(cycle.target.channel) + " of " + name;
    Log(name + ": stopping during a cycle: " + what + " may be left off");
    Fail(cycle.id, true, 503, name, "cycle", "interrupted",
         "the bridge is stopping: " + what + " may be left off");
  }
  switching_.clear();
}

std::optional<std::size_t> HttpFront::Find(const std::string& name) const {
  const auto it = byName_.find(text::FoldNoCase(name));
  if (it == byName_.end()) return std::nullopt;
  return it->second;
}

// A channel by number (1 to 8) or by its name in the configuration.
std::optional<int> HttpFront::Channel(std::size_t controller, const std::string& text) const {
  if (text.size() == 1 && text[0] >= '1' && text[0] <= '8') return text[0] - '0';
  return core_.Config(controller).ChannelNamed(text);
}

void HttpFront::Serve(const HttpRequest& request) {
  const std::vector<std::string> parts = Split(request.path);
  const bool read = IsRead(request.method);
  const bool value = parts.size() == 5 && parts[4] == "value";
  const bool asJson = !(value || (parts.size() == 1 && parts[0] == "metrics"));
  const std::string command = value ? (read ? "get" : "set") : "http";
  if (stopping_) {
    return Fail(request.id, asJson, 503, "", command, "stopping", "the bridge is stopping");
  }

  // Credentials before anything is said about what exists.
  if (!config_.users.empty()) {
    if (request.credentials && !request.user) {
      return Fail(request.id, asJson, 401, "", command, "credentials", "wrong user or password");
    }
    if (!request.user && (!read || !config_.anonymousRead)) {
      return Fail(request.id, asJson, 401, "", command, "credentials",
                  "credentials needed (HTTP Basic)");
    }
  }
  if (!read && config_.readOnly) {
    return Fail(request.id, asJson, 403, "", command, "read-only",
                "this bridge's HTTP interface is read-only (read_only=1)");
  }

  const auto notFound = [&](const std::string& what) {
    Fail(request.id, asJson, 404, "", command, "not-found", what);
  };
  const auto wrongMethod = [&](const char* allow) {
    HttpResponse response;
    response.status = 405;
    response.contentType = asJson ? kJson : "text/plain; charset=utf-8";
    const std::string message = request.method + " is not served here (" + allow + ")";
    response.body = asJson ? Dump(json::object({{"schema", kSchema},
                                                {"host", ""},
                                                {"command", command},
                                                {"ok", false},
                                                {"error", "method"},
                                                {"message", message}})) +
                                 "\n"
                           : message + "\n";
    response.headers.emplace_back("Allow", allow);
    respond_(request.id, std::move(response));
  };

  if (parts.size() == 1 && parts[0] == "metrics") {
    if (!metrics_) return notFound("no metrics here");
    if (!read) return wrongMethod("GET, HEAD");
    HttpResponse response;
    response.contentType = "text/plain; version=0.0.4; charset=utf-8";
    response.body = metrics_();
    return respond_(request.id, std::move(response));
  }
  if (parts.empty() || parts[0] != "controllers") return notFound("no such path: " + request.path);
  if (parts.size() == 1) {
    if (!read) return wrongMethod("GET, HEAD");
    return List(request);
  }
  const std::optional<std::size_t> controller = Find(parts[1]);
  if (!controller) return notFound("no controller named " + parts[1]);
  if (parts.size() == 2) {
    if (!read) return wrongMethod("GET, HEAD");
    return Detail(request, *controller);
  }
  if (parts.size() != 5 || parts[2] != "relay" || (parts[4] != "value" && parts[4] != "cycle")) {
    return notFound("no such path: " + request.path);
  }
  const std::optional<int> channel = Channel(*controller, parts[3]);
  if (!channel) {
    return Fail(request.id, asJson, 404, core_.Config(*controller).name, command, "not-found",
                "no relay " + parts[3] + " on " + core_.Config(*controller).name +
                    " (1 to 8, or a channel's name)");
  }
  const Target target{*controller, *channel};
  if (value) {
    if (read) return Value(request, target);
    if (request.method == "PUT") return Switch(request, target);
    return wrongMethod("GET, HEAD, PUT");
  }
  if (request.method != "POST") return wrongMethod("POST");
  StartCycle(request, target);
}

void HttpFront::Value(const HttpRequest& request, const Target& target) {
  const ControllerState& state = core_.State(target.controller);
  const std::string& name = core_.Config(target.controller).name;
  const std::uint64_t id = request.id;
  const int channel = target.channel;
  // A controller known to be silent fails now, without a second wait.
  if (state.online == false) {
    return Fail(id, false, 504, name, "get", "offline", name + " is offline");
  }
  const bool fresh =
      state.outputs && state.readAt && std::chrono::steady_clock::now() - *state.readAt < interval_;
  if (fresh) return Text(id, 200, Bit(*state.outputs, channel) ? "1" : "0");
  core_.Read(target.controller,
             [this, id, channel, name](const ReadResult& result, const ControllerState& now) {
               if (!result.ok || !now.outputs) {
                 return FailWith(id, false, name, "get", result.failure, result.word, result.error);
               }
               Text(id, 200, Bit(*now.outputs, channel) ? "1" : "0");
             });
}

void HttpFront::Switch(const HttpRequest& request, const Target& target) {
  const std::string body(text::Trim(request.body));
  const std::string& name = core_.Config(target.controller).name;
  if (body != "0" && body != "1") {
    return Fail(request.id, false, 400, name, "set", "bad-request", "the body must be 0 or 1");
  }
  const std::uint64_t id = request.id;
  core_.Submit(Command{target.controller, target.channel, body == "1" ? Action::On : Action::Off},
               [this, id, name](const Command& command, const CommandResult& result,
                                const ControllerState&) {
                 if (!result.ok) {
                   return FailWith(id, false, name, "set", result.failure, result.word,
                                   result.error);
                 }
                 Text(id, 200, Bit(*result.outputs, command.channel) ? "1" : "0");
               });
}

void HttpFront::StartCycle(const HttpRequest& request, const Target& target) {
  const std::string& name = core_.Config(target.controller).name;
  double delay = kDefaultDelayS;
  if (!text::Trim(request.body).empty()) {
    const json body = json::parse(request.body, nullptr, false);
    std::string problem;
    if (body.is_discarded() || !body.is_object()) {
      problem = "the body must be a JSON object, {\"delay\": seconds}";
    } else {
      for (const auto& [key, member] : body.items()) {
        if (key != "delay") {
          problem = "unknown member \"" + key + "\" (only \"delay\")";
        } else if (!member.is_number() || member.get<double>() < 0 ||
                   member.get<double>() > kMaxDelayS) {
          problem = "delay must be a number of seconds from 0 to 86400";
        } else {
          delay = member.get<double>();
        }
      }
    }
    if (!problem.empty()) {
      return Fail(request.id, true, 400, name, "cycle", "bad-request", problem);
    }
  }
  const std::uint64_t id = request.id;
  const auto wait =
      std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(delay));
  switching_.emplace(id, Cycle{id, target});
  core_.Submit(Command{target.controller, target.channel, Action::Off},
               [this, id, target, wait, name](const Command&, const CommandResult& result,
                                              const ControllerState&) {
                 switching_.erase(id);
                 if (!result.ok) {
                   return FailWith(id, true, name, "cycle", result.failure, result.word,
                                   result.error);
                 }
                 // Stopping: the relay goes back on now rather than after the delay.
                 if (stopping_) return EndCycle(Cycle{id, target});
                 cycles_.emplace(now_ + wait, Cycle{id, target});
               });
}

void HttpFront::EndCycle(const Cycle& cycle) {
  const std::string name = core_.Config(cycle.target.controller).name;
  const std::uint64_t id = cycle.id;
  switching_.emplace(id, cycle);
  core_.Submit(Command{cycle.target.controller, cycle.target.channel, Action::On},
               [this, id, name](const Command& command, const CommandResult& result,
                                const ControllerState&) {
                 switching_.erase(id);
                 if (!result.ok) {
                   return FailWith(id, true, name, "cycle", result.failure, result.word,
                                   "switched off, then switching on failed: " + result.error);
                 }
                 Json(id, 200,
                      Dump(json::object({{"schema", kSchema},
                                         {"host", name},
                                         {"command", "cycle"},
                                         {"ok", true},
                                         {"channel", command.channel},
                                         {"on", Bit(*result.outputs, command.channel)}})));
               });
}

void HttpFront::List(const HttpRequest& request) {
  json list = json::array();
  for (std::size_t i = 0; i < core_.Count(); ++i) {
    const ControllerConfig& config = core_.Config(i);
    const ControllerState& state = core_.State(i);
    list.push_back({{"name", config.name},
                    {"address", config.address},
                    {"port", config.port},
                    {"online", Online(state)},
                    {"last_exchange", Timestamp(state.answeredAt)}});
  }
  Json(request.id, 200, Dump(json::object({{"schema", kSchema}, {"controllers", list}})));
}

void HttpFront::Detail(const HttpRequest& request, std::size_t controller) {
  const ControllerConfig& config = core_.Config(controller);
  const ControllerState& state = core_.State(controller);
  json relays = json::array(), inputs = json::array();
  for (int channel = 1; channel <= 8; ++channel) {
    const std::string& named = config.channelNames[static_cast<std::size_t>(channel - 1)];
    relays.push_back({{"channel", channel},
                      {"name", named.empty() ? json(nullptr) : json(named)},
                      {"on", state.outputs ? json(Bit(*state.outputs, channel)) : json(nullptr)}});
    // A clear input bit is an active input.
    inputs.push_back(
        {{"channel", channel},
         {"active", state.inputs ? json(!Bit(*state.inputs, channel)) : json(nullptr)}});
  }
  Json(request.id, 200,
       Dump(json::object({{"schema", kSchema},
                          {"name", config.name},
                          {"address", config.address},
                          {"port", config.port},
                          {"online", Online(state)},
                          {"last_exchange", Timestamp(state.answeredAt)},
                          {"relays", relays},
                          {"inputs", inputs}})));
}

void HttpFront::Text(std::uint64_t id, int status, const std::string& body) {
  HttpResponse response;
  response.status = status;
  response.body = body;
  respond_(id, std::move(response));
}

void HttpFront::Json(std::uint64_t id, int status, const std::string& body) {
  HttpResponse response;
  response.status = status;
  response.contentType = kJson;
  response.body = body + "\n";
  respond_(id, std::move(response));
}

void HttpFront::Fail(std::uint64_t id, bool asJson, int status, const std::string& host,
                     const std::string& command, const std::string& word,
                     const std::string& message) {
  HttpResponse response;
  response.status = status;
  if (status == 503) response.headers.emplace_back("Retry-After", std::to_string(kRetryAfterS));
  if (asJson) {
    response.contentType = kJson;
    response.body = Dump(json::object({{"schema", kSchema},
                                       {"host", host},
                                       {"command", command},
                                       {"ok", false},
                                       {"error", word},
                                       {"message", message}})) +
                    "\n";
  } else {
    response.body = message + "\n";
  }
  respond_(id, std::move(response));
}

void HttpFront::FailWith(std::uint64_t id, bool asJson, const std::string& host,
                         const std::string& command, Failure failure, const std::string& word,
                         const std::string& message) {
  Fail(id, asJson, StatusOf(failure), host, command, word.empty() ? "error" : word, message);
}

}  // namespace relaybridge
