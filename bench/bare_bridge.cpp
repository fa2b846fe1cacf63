// The plainest bridge from MQTT to one controller: one process, one thread, one poll loop
// on libmosquitto's socket. A command ("ON"/"OFF") on PREFIX/relay/1/set switches relay 1
// the way every command does (under the controller's lock: read the outputs, write the
// changed byte, read back) and publishes the read-back state, retained, on PREFIX/relay/1.
// Prints "ready" once subscribed. The baseline of bench_bridge_command.
// Usage: bare_bridge BROKER-PORT ADDRESS PORT PREFIX QOS (QOS of the state: 0 or 1)

#include <mosquitto.h>
#include <poll.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "bench/DirectSwitch.h"

namespace {

struct Bare {
  fleet::Engine engine{fleet::Limits{1000, 1}};
  fleet::Endpoint controller;
  std::string command, state;
  int qos = 0;
};

void OnSubscribed(mosquitto*, void*, int, int, const int*) {
  std::printf("ready\n");
  std::fflush(stdout);
}

void OnMessage(mosquitto* mosq, void* self, const mosquitto_message* m) {
  Bare& bare = *static_cast<Bare*>(self);
  const std::string payload(static_cast<const char*>(m->payload),
                            static_cast<std::size_t>(m->payloadlen));
  if (payload != "ON" && payload != "OFF") return;
  const bool on = payload == "ON";
  const std::optional<std::uint8_t> outputs = bench::DirectSwitch(
      bare.engine, bare.controller,
      [on](std::uint8_t read) { return static_cast<std::uint8_t>(on ? read | 1 : read & ~1); });
  if (!outputs) {
    std::fprintf(stderr, "bare_bridge: the command failed\n");
    return;
  }
  const char* now = (*outputs & 1) != 0 ? "ON" : "OFF";
  mosquitto_publish(mosq, nullptr, bare.state.c_str(), static_cast<int>(std::strlen(now)), now,
                    bare.qos, true);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 6) {
    std::fprintf(stderr, "usage: bare_bridge BROKER-PORT ADDRESS PORT PREFIX QOS\n");
    return 2;
  }
  Bare bare;
  bare.controller = {argv[2], static_cast<std::uint16_t>(std::atoi(argv[3]))};
  bare.command = std::string(argv[4]) + "/relay/1/set";
  bare.state = std::string(argv[4]) + "/relay/1";
  bare.qos = std::atoi(argv[5]);

  mosquitto_lib_init();
  mosquitto* mosq = mosquitto_new(nullptr, true, &bare);
  mosquitto_int_option(mosq, MOSQ_OPT_TCP_NODELAY, 1);
  mosquitto_subscribe_callback_set(mosq, OnSubscribed);
  mosquitto_message_callback_set(mosq, OnMessage);
  if (mosquitto_connect(mosq, "127.0.0.1", std::atoi(argv[1]), 60) != MOSQ_ERR_SUCCESS ||
      mosquitto_subscribe(mosq, nullptr, bare.command.c_str(), 0) != MOSQ_ERR_SUCCESS) {
    std::fprintf(stderr, "bare_bridge: cannot reach the broker\n");
    return 1;
  }
  // Read, then write at once what the read queued (the state), then keep-alives.
  while (true) {
    pollfd fd{mosquitto_socket(mosq), POLLIN, 0};
    if (mosquitto_want_write(mosq)) fd.events |= POLLOUT;
    if (::poll(&fd, 1, 1000) < 0) break;
    int rc = MOSQ_ERR_SUCCESS;
    if ((fd.revents & (POLLIN | POLLHUP | POLLERR)) != 0) rc = mosquitto_loop_read(mosq, 1);
    if (rc == MOSQ_ERR_SUCCESS && mosquitto_want_write(mosq)) rc = mosquitto_loop_write(mosq, 1);
    if (rc == MOSQ_ERR_SUCCESS) rc = mosquitto_loop_misc(mosq);
    if (rc != MOSQ_ERR_SUCCESS) {
      std::fprintf(stderr, "bare_bridge: %s\n", mosquitto_strerror(rc));
      return 1;
    }
  }
  return 1;
}
