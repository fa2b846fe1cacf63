#pragma once
// An MQTT client for the tests (libmosquitto): subscribes, publishes, and waits a bounded
// time for what the bridge publishes.

#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

struct mosquitto;
struct mosquitto_message;

namespace bridgetest {

using namespace std::chrono_literals;

struct Login {
  std::string user, password;
};

struct Received {
  std::string topic;
  std::string payload;
  bool retained = false;
};

class Probe {
 public:
  // Connects to the broker on loopback; with filters, subscribes to them and waits until
  // the retained messages they match have arrived.
  explicit Probe(int port, const std::vector<std::string>& filters = {"#"},
                 const std::optional<Login>& login = std::nullopt);
  ~Probe();
  Probe(const Probe&) = delete;
  Probe& operator=(const Probe&) = delete;

  void Publish(const std::string& topic, const std::string& payload, bool retain = false);
  // Returns once everything the broker had sent before now has arrived.
  void Sync();

  // The last payload seen on the topic (a retained one included).
  std::optional<std::string> Last(const std::string& topic);
  // Waits until the last payload on the topic is this one; false when the time runs out.
  bool WaitFor(const std::string& topic, const std::string& payload,
               std::chrono::milliseconds wait = 5000ms);
  // Waits until a message arrives on the topic after the call's start... counted from
  // the given number of messages seen so far.
  bool WaitForCount(const std::string& topic, std::size_t count,
                    std::chrono::milliseconds wait = 5000ms);
  std::size_t Count(const std::string& topic);
  std::vector<Received> All();
  // Topic to last payload of every topic seen whose last payload is not empty.
  std::map<std::string, std::string> Current();

 private:
  static void OnMessage(mosquitto*, void* self, const mosquitto_message* message);
  static void OnConnect(mosquitto*, void* self, int rc);
  static void OnSubscribe(mosquitto*, void* self, int mid, int, const int*);
  static void OnPublish(mosquitto*, void* self, int mid);
  template <typename Pred>
  bool Until(std::chrono::milliseconds wait, Pred pred);

  mosquitto* mosq_ = nullptr;
  std::string syncTopic_;
  int syncs_ = 0;
  std::mutex mutex_;
  std::condition_variable changed_;
  bool connected_ = false;
  std::vector<int> acked_;
  std::vector<Received> all_;
  std::map<std::string, std::string> last_;
  std::map<std::string, std::size_t> counts_;
};

}  // namespace bridgetest
