#pragma once
// relaysim's loop: one or many simulated controllers, each on a socket of its own, the
// console and the replies waiting for their time, all served by one poll.

#include <cstddef>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "device/Socket.h"
#include "tools/relaysim/Options.h"
#include "tools/relaysim/ReplyQueue.h"
#include "tools/relaysim/Simulator.h"

namespace relaysim {

// k of n chosen, spread evenly: entry i is chosen when floor((i+1)k/n) > floor(ik/n).
std::vector<bool> SpreadEvenly(std::size_t n, std::size_t k);

class Server {
 public:
  explicit Server(const Options& options);

  // Opens and binds every controller's socket. False with the reason in error; usage is
  // set when the reason is the command line's (an address that does not resolve).
  bool Open(std::string& error, bool& usage);
  // "relaysim listening on ADDRESS:PORT", with " to LAST" for several controllers.
  std::string ListeningLine() const;
  // Serves until a stop request or the console's quit; returns the exit code.
  int Run();

 private:
  struct Controller {
    device::net::UdpSocket socket;
    device::net::Endpoint local;
    Simulator sim;
    Clock::time_point nextWiggle;
  };

  int Timeout() const;
  void Log(const std::string& line) const;
  std::string Where(const Controller& c) const;
  void ReadRequests(std::size_t index);
  void HandleRequest(std::size_t index, std::string_view request,
                     const device::net::Endpoint& from);
  void SendDue();
  void Wiggle();
  void HandleConsole(const std::string& input);
  void HandleConsoleLine(std::string line);

  Options options_;
  std::vector<Controller> controllers_;
  ReplyQueue queue_;
  std::mt19937 random_;
  std::string console_;  // typed, not yet a whole line
};

}  // namespace relaysim
