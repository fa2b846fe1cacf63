// relaysim's console on POSIX: signals reach the poll loop through a pipe, and standard
// input is polled like the sockets.
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "tools/relaysim/Console.h"

namespace relaysim {

namespace {

int g_signalPipe[2] = {-1, -1};
bool g_stdinOpen = true;

extern "C" void OnSignal(int) {
  const int saved = errno;
  const char byte = 1;
  [[maybe_unused]] const ssize_t n = ::write(g_signalPipe[1], &byte, 1);
  errno = saved;
}

// A closed standard descriptor is opened on /dev/null: reading it ends at once, writing
// it goes nowhere, and it is no longer free for the next descriptor this program opens.
bool FillStandardDescriptors(std::string& error) {
  for (int fd = 0; fd <= 2; ++fd) {
    if (::fcntl(fd, F_GETFD) >= 0 || errno != EBADF) continue;
    const int opened = ::open("/dev/null", O_RDWR);
    if (opened < 0) {
      error = std::string("cannot open /dev/null for a closed standard descriptor: ") +
              std::strerror(errno);
      return false;
    }
    if (opened != fd) {
      // Lower descriptors are all open by now, so this cannot happen; keep it honest.
      ::close(opened);
      error = "standard descriptors in an unexpected state";
      return false;
    }
  }
  return true;
}

}  // namespace

const std::size_t kConsolePollItems = 2;

bool StartConsole(std::string& error) {
  if (!FillStandardDescriptors(error)) return false;
  if (::pipe(g_signalPipe) != 0) {
    error = std::string("pipe: ") + std::strerror(errno);
    return false;
  }
  for (int fd : g_signalPipe) {
    ::fcntl(fd, F_SETFD, FD_CLOEXEC);
    ::fcntl(fd, F_SETFL, O_NONBLOCK);
  }
  struct sigaction sa {};
  sa.sa_handler = OnSignal;
  sigemptyset(&sa.sa_mask);
  ::sigaction(SIGINT, &sa, nullptr);
  ::sigaction(SIGTERM, &sa, nullptr);
  ::signal(SIGPIPE, SIG_IGN);
  return true;
}

void AddConsolePollItems(std::vector<device::net::PollItem>& items) {
  device::net::PollItem signals;
  signals.handle = g_signalPipe[0];
  items.push_back(signals);
  device::net::PollItem input;
  input.handle = g_stdinOpen ? STDIN_FILENO : device::net::kNoSocket;
  items.push_back(input);
}

ConsoleEvents TakeConsoleEvents(std::span<const device::net::PollItem> items) {
  ConsoleEvents events;
  if (items[0].readable || items[0].failed) {
    events.stop = true;
    return events;
  }
  if (g_stdinOpen && (items[1].readable || items[1].failed)) {
    char buffer[4096];
    ssize_t got;
    do {
      got = ::read(STDIN_FILENO, buffer, sizeof buffer);
    } while (got < 0 && errno == EINTR);
    if (got <= 0) {
      g_stdinOpen = false;  // no console (end of input); keep serving the network
    } else {
      events.input.assign(buffer, static_cast<std::size_t>(got));
    }
  }
  return events;
}

}  // namespace relaysim
