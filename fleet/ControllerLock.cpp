#include "fleet/ControllerLock.h"

#include <algorithm>
#include <chrono>
#include <thread>

namespace fleet {

namespace {

std::string Key(const Endpoint& controller) {
  return controller.host + ":" + std::to_string(controller.port);
}

// Every controller once, in one fixed order whatever the order given.
std::vector<Endpoint> InLockOrder(const std::vector<Endpoint>& controllers) {
  std::vector<Endpoint> order = controllers;
  std::sort(order.begin(), order.end(), [](const Endpoint& a, const Endpoint& b) {
    return a.host != b.host ? a.host < b.host : a.port < b.port;
  });
  order.erase(std::unique(order.begin(), order.end(),
                          [](const Endpoint& a, const Endpoint& b) {
                            return a.host == b.host && a.port == b.port;
                          }),
              order.end());
  return order;
}

}  // namespace

ControllerLocks::Attempt ControllerLocks::TryAcquire(const std::vector<Endpoint>& controllers,
                                                     const std::string& directory, Busy& busy) {
  for (const Endpoint& controller : InLockOrder(controllers)) {
    const std::string name = NameFor(controller);
    std::unique_ptr<LockFile> lock;
    std::string message;
    const LockFile::Result result = LockFile::TryLock(directory, name, lock, message);
    if (result == LockFile::Result::Taken) {
      held_.push_back(std::move(lock));
      continue;
    }
    Release();
    if (result == LockFile::Result::Error) {
      busy = Busy{Key(controller), message};
      return Attempt::Error;
    }
    busy = Busy{Key(controller), LockFile::Where(directory, name) +
                                     (message.empty() ? std::string() : "; " + message)};
    return Attempt::Busy;
  }
  return Attempt::Taken;
}

std::string ControllerLocks::NameFor(const Endpoint& controller) {
  // The host is a numeric IPv4 address here; anything else is kept to safe bytes.
  std::string name = "relayctl-";
  for (char c : controller.host) {
    const bool safe = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                      c == '.' || c == '-';
    name += safe ? c : '_';
  }
  return name + "-" + std::to_string(controller.port) + ".lock";
}

std::string ControllerLocks::Acquire(const std::vector<Endpoint>& controllers,
                                     const LockWait& wait) {
  const std::vector<Endpoint> order = InLockOrder(controllers);

  using Clock = std::chrono::steady_clock;
  const auto start = Clock::now();
  bool noticed = false;
  for (const Endpoint& controller : order) {
    const std::string name = NameFor(controller);
    const std::string where = LockFile::Where(wait.directory, name);
    while (true) {
      std::unique_ptr<LockFile> lock;
      std::string message;
      const LockFile::Result result = LockFile::TryLock(wait.directory, name, lock, message);
      if (result == LockFile::Result::Taken) {
        held_.push_back(std::move(lock));
        break;
      }
      if (result == LockFile::Result::Error) {
        Release();
        return message;
      }
      // Busy: message says who holds it, when that can be known.
      const std::string holder = message.empty() ? std::string() : "; " + message;
      const auto waited =
          std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
      if (waited >= wait.timeoutMs || (wait.stop && wait.stop())) {
        Release();
        return "another command is still switching " + Key(controller) + " (lock " + where +
               holder + "); gave up after " + std::to_string(waited) + " ms (--lock-timeout)";
      }
      if (!noticed && waited >= wait.noticeAfterMs && wait.notice) {
        noticed = true;
        wait.notice("waiting for another command switching " + Key(controller) + " (lock " + where +
                    holder + ")");
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }
  return {};
}

}  // namespace fleet
