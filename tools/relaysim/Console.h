#pragma once
// What reaches relaysim from outside the network, brought to its one poll loop: requests
// to stop (Ctrl+C, SIGINT, SIGTERM, closing the console window) and the lines typed on
// standard input. One implementation per system (ConsolePosix.cpp, ConsoleWin.cpp).

#include <span>
#include <string>
#include <vector>

#include "device/Socket.h"

namespace relaysim {

// Sets up stop handling and console reading. Call it before opening any socket: on POSIX
// it makes sure descriptors 0, 1 and 2 are taken, so that nothing opened later (its own
// pipe, a socket) lands on them and is read or written as the console. On failure returns
// false with the reason in error.
bool StartConsole(std::string& error);

// Appends the items the loop must poll for the console; always kConsolePollItems of them.
void AddConsolePollItems(std::vector<device::net::PollItem>& items);
extern const std::size_t kConsolePollItems;

struct ConsoleEvents {
  bool stop = false;
  std::string input;  // bytes typed since the last call, in order
};

// After a poll, given the console's items from it: what came.
ConsoleEvents TakeConsoleEvents(std::span<const device::net::PollItem> items);

}  // namespace relaysim
