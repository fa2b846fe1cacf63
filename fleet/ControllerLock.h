#pragma once
// The per-controller lock: a read-modify-write (read the outputs, write, read back) holds
// an exclusive lock per controller address and port for its whole length, so two commands
// on one machine never overwrite each other's change, whatever their users and
// environments: the lock's place is machine-wide (LockFile.h). Only processes that take
// the lock are held by it: the window and other machines are outside it.
//
// How to use it:
//   fleet::ControllerLocks locks;
//   fleet::LockWait wait;
//   wait.timeoutMs = 30000;
//   wait.notice = [](const std::string& text) { Log(text); };
//   std::string error = locks.Acquire({{"10.0.0.5", 7070}}, wait);  // numeric addresses
//   if (!error.empty()) Fail(error);
//   ... read, write, read back ...
//   // released when locks goes out of scope (or at Release())

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "fleet/Engine.h"
#include "fleet/LockFile.h"

namespace fleet {

struct LockWait {
  int timeoutMs = 30000;                           // give up after this long; 0: do not wait at all
  int noticeAfterMs = 1000;                        // say once that we wait, after this long
  std::function<void(const std::string&)> notice;  // called with a line to show the user
  std::function<bool()> stop;                      // asked while waiting; true gives up at once
  std::string directory;                           // empty: LockFile::Place(), machine-wide
};

class ControllerLocks {
 public:
  ControllerLocks() = default;
  ControllerLocks(const ControllerLocks&) = delete;
  ControllerLocks& operator=(const ControllerLocks&) = delete;

  // Takes the lock of every controller (duplicates once each). The locks are taken in one
  // fixed order, whatever the order given, so two commands naming the same controllers in
  // another order cannot wait on each other for ever. Returns what went wrong (everything
  // taken is released again), or an empty text when all are held.
  std::string Acquire(const std::vector<Endpoint>& controllers, const LockWait& wait);
  void Release() { held_.clear(); }

  // One try at every lock, without waiting, for a caller that retries from its own timer.
  // Busy: nothing is held, and busy names the controller ("10.0.0.5:7070") and its lock
  // with its holder when known ("/run/lock/...; held by pid 42"). Error: nothing is held,
  // and busy is the reason. Taken: all are held.
  enum class Attempt { Taken, Busy, Error };
  struct Busy {
    std::string controller;
    std::string lock;
  };
  Attempt TryAcquire(const std::vector<Endpoint>& controllers, const std::string& directory,
                     Busy& busy);

  // The lock's name of one controller ("relayctl-10.0.0.5-7070.lock").
  static std::string NameFor(const Endpoint& controller);

 private:
  std::vector<std::unique_ptr<LockFile>> held_;
};

}  // namespace fleet
