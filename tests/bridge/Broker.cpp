#include "Broker.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <stdexcept>

#include "support/FileWatch.h"

namespace bridgetest {

namespace {

using namespace std::chrono_literals;

sockaddr_in Loopback(int port) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(static_cast<std::uint16_t>(port));
  return address;
}

// A TCP port nothing listens on now; the broker takes it a moment later.
int FreePort() {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address = Loopback(0);
  socklen_t size = sizeof address;
  if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&address), size) != 0 ||
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size) != 0) {
    throw std::runtime_error("no free loopback port");
  }
  ::close(fd);
  return ntohs(address.sin_port);
}

bool Accepts(int port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  const sockaddr_in address = Loopback(port);
  const bool ok = ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
  ::close(fd);
  return ok;
}

}  // namespace

Broker::Broker(const std::optional<Login>& login) : port_(FreePort()) {
  std::string access = "allow_anonymous true\n";
  if (login) {
    const std::string file = dir_.Path() + "/passwords";
    testsupport::ProcessSetup setup;
    setup.argv = {MOSQUITTO_PASSWD, "-c", "-b", file, login->user, login->password};
    setup.closedStdin = true;
    if (testsupport::Run(setup).exitCode != 0) throw std::runtime_error("mosquitto_passwd failed");
    access = "allow_anonymous false\npassword_file " + file + "\n";
  }
  // Started by root, mosquitto would become the user "mosquitto", who cannot read the
  // scratch folder.
  if (::geteuid() == 0) access += "user root\n";
  dir_.Write("mosquitto.conf", "listener " + std::to_string(port_) + " 127.0.0.1\n" + access +
                                   "persistence false\n"
                                   "set_tcp_nodelay true\n"
                                   "log_dest stderr\n"
                                   "log_type all\n"
                                   "connection_messages true\n");
  Start();
}

Broker::~Broker() {
  Stop();
}

void Broker::Start() {
  testsupport::ProcessSetup setup;
  setup.argv = {MOSQUITTO_BROKER, "-c", dir_.Path() + "/mosquitto.conf"};
  setup.stderrFile = dir_.Path() + "/mosquitto.log";
  setup.closedStdin = true;
  process_ = std::make_unique<testsupport::Process>(setup);
  // Each line it logs is a moment to look; it says it is running once it listens, and
  // says why when it ends instead.
  bool ended = false;
  const bool up = support::WaitForFiles(
      {setup.stderrFile},
      [&] {
        ended = process_->Wait(0ms).has_value();
        return ended || Accepts(port_);
      },
      5000ms);
  if (up && !ended) return;
  throw std::runtime_error("mosquitto did not start on port " + std::to_string(port_) + ": " +
                           Log());
}

void Broker::Stop() {
  if (!process_) return;
  process_->Signal(SIGTERM);
  process_->Wait(5000ms);
  process_.reset();
}

std::string Broker::Log() const {
  return dir_.Read("mosquitto.log");
}

}  // namespace bridgetest
