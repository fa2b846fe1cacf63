#include "support/LoopbackController.h"

#include <arpa/inet.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <stdexcept>

namespace support {

LoopbackSocket::LoopbackSocket() {
  Bind("127.0.0.1", 0);
}

LoopbackSocket::LoopbackSocket(const std::string& address, std::uint16_t port) {
  Bind(address, port);
}

void LoopbackSocket::Bind(const std::string& address, std::uint16_t port) {
  sockaddr_in local{};
  local.sin_family = AF_INET;
  local.sin_port = htons(port);
  if (::inet_pton(AF_INET, address.c_str(), &local.sin_addr) != 1 ||
      (ntohl(local.sin_addr.s_addr) >> 24) != 127) {
    throw std::runtime_error("a test socket lives on loopback only, not " + address);
  }
  fd_ = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd_ < 0) throw std::runtime_error("socket failed");
  if (::bind(fd_, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0) {
    ::close(fd_);
    throw std::runtime_error("cannot bind " + address + ":" + std::to_string(port));
  }
  socklen_t length = sizeof local;
  ::getsockname(fd_, reinterpret_cast<sockaddr*>(&local), &length);
  port_ = ntohs(local.sin_port);
}

LoopbackSocket::~LoopbackSocket() {
  if (fd_ >= 0) ::close(fd_);
}

void LoopbackSocket::SendTo(std::uint16_t port, const std::string& bytes) const {
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  to.sin_port = htons(port);
  SendTo(to, bytes);
}

void LoopbackSocket::SendTo(const sockaddr_in& to, const std::string& bytes) const {
  if (::sendto(fd_, bytes.data(), bytes.size(), 0, reinterpret_cast<const sockaddr*>(&to),
               sizeof to) != static_cast<ssize_t>(bytes.size())) {
    throw std::runtime_error("sendto failed");
  }
}

LoopbackController::LoopbackController(const std::string& address)
    : LoopbackController(address, kPort, false, {}) {}

LoopbackController::LoopbackController(std::vector<Step> script)
    : LoopbackController("127.0.0.1", 0, true, std::move(script)) {}

LoopbackController::LoopbackController(const std::string& address, std::uint16_t port, bool silent,
                                       std::vector<Step> script)
    : socket_(address, port),
      script_(script.begin(), script.end()),
      silent_(silent),
      thread_([this] { Run(); }) {}

LoopbackController::~LoopbackController() {
  stop_ = true;
  thread_.join();
}

void LoopbackController::SetInputs(std::uint8_t value) {
  std::lock_guard lock(mutex_);
  inputs_ = value;
}

void LoopbackController::SetOutputs(std::uint8_t value) {
  std::lock_guard lock(mutex_);
  outputs_ = value;
}

std::uint8_t LoopbackController::Outputs() const {
  std::lock_guard lock(mutex_);
  return outputs_;
}

void LoopbackController::Script(Step step) {
  std::lock_guard lock(mutex_);
  script_.push_back(std::move(step));
}

void LoopbackController::SetSilent(bool silent) {
  std::lock_guard lock(mutex_);
  silent_ = silent;
}

std::vector<std::string> LoopbackController::Requests() const {
  std::lock_guard lock(mutex_);
  return requests_;
}

void LoopbackController::ClearRequests() {
  std::lock_guard lock(mutex_);
  requests_.clear();
}

bool LoopbackController::WaitForRequests(std::size_t count, std::chrono::milliseconds limit) const {
  std::unique_lock lock(mutex_);
  return arrived_.wait_for(lock, limit, [&] { return requests_.size() >= count; });
}

void LoopbackController::Run() {
  while (!stop_) {
    pollfd waiting{socket_.fd(), POLLIN, 0};
    if (::poll(&waiting, 1, 20) <= 0) continue;
    char buffer[65536];
    sockaddr_in from{};
    socklen_t fromLength = sizeof from;
    const ssize_t got = ::recvfrom(socket_.fd(), buffer, sizeof buffer, 0,
                                   reinterpret_cast<sockaddr*>(&from), &fromLength);
    if (got < 0) continue;
    const Step step = Answer(std::string(buffer, static_cast<std::size_t>(got)));
    arrived_.notify_all();
    if (!step.answer) continue;
    // The subject: a controller that answers late.
    if (step.delayMs > 0) std::this_thread::sleep_for(std::chrono::milliseconds(step.delayMs));
    const LoopbackSocket& sender = step.fromOtherSocket ? other_ : socket_;
    try {
      sender.SendTo(from, step.reply);
    } catch (const std::exception&) {
      // The test sees the missing reply as a failed exchange.
    }
  }
}

Step LoopbackController::Answer(const std::string& request) {
  std::lock_guard lock(mutex_);
  requests_.push_back(request);
  if (!script_.empty()) {
    Step step = std::move(script_.front());
    script_.pop_front();
    return step;
  }
  if (silent_) return NoReply();
  if (request == "VEDOVIZ0") return Reply(std::to_string(inputs_));
  if (request == "VEDOVIZ2") return Reply(std::to_string(outputs_));
  if (request.rfind("VEDOVIZ1", 0) == 0 && request.size() > 8) {
    const std::string digits = request.substr(8);
    if (digits.find_first_not_of("0123456789") != std::string::npos || digits.size() > 3) {
      return Reply("ERR");
    }
    outputs_ = static_cast<std::uint8_t>(std::stoi(digits));
    return Reply("0");
  }
  return Reply("ERR");
}

}  // namespace support
