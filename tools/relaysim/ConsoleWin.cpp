// relaysim's console on Windows. There is no descriptor for the console that a socket
// poll could wait on, and no signals: a reader thread and the console control handler set
// state here and send one byte to a loopback socket that the loop polls with the others.
#include <windows.h>

#include <atomic>
#include <mutex>
#include <thread>

#include "tools/relaysim/Console.h"

namespace relaysim {

namespace {

namespace net = device::net;

// Never destroyed, like the feed below: the reader thread may still send on it at exit.
net::UdpSocket& WakeSocket() {
  static net::UdpSocket* const socket = new net::UdpSocket;
  return *socket;
}
net::Endpoint g_wakeAddress;
std::atomic<bool> g_stop{false};

struct ConsoleFeed {
  std::mutex mutex;
  std::string text;  // read from standard input, not yet taken by the loop
};

// Never destroyed: at exit the reader may still be blocked in ReadFile.
ConsoleFeed& Feed() {
  static ConsoleFeed* const feed = new ConsoleFeed;
  return *feed;
}

void Wake() {
  // A full queue already holds a wake-up; nothing else can go wrong on loopback.
  WakeSocket().SendTo(g_wakeAddress, std::string_view("\1", 1));
}

BOOL WINAPI OnConsoleEvent(DWORD event) {
  switch (event) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT:
    case CTRL_CLOSE_EVENT:
      g_stop = true;
      Wake();
      return TRUE;
    default:
      return FALSE;
  }
}

void ReadStandardInput() {
  const HANDLE in = ::GetStdHandle(STD_INPUT_HANDLE);
  char buffer[4096];
  for (;;) {
    DWORD got = 0;
    const bool ok = in != nullptr && in != INVALID_HANDLE_VALUE &&
                    ::ReadFile(in, buffer, sizeof buffer, &got, nullptr) != 0 && got > 0;
    if (!ok) return;  // no console (end of input or an error); the loop keeps serving
    {
      const std::lock_guard<std::mutex> lock(Feed().mutex);
      Feed().text.append(buffer, got);
    }
    Wake();
  }
}

}  // namespace

const std::size_t kConsolePollItems = 1;

bool StartConsole(std::string& error) {
  if (!WakeSocket().Open() || !WakeSocket().Bind({0x7F000001u, 0}) ||
      !WakeSocket().LocalEndpoint(g_wakeAddress) || !WakeSocket().SetNonBlocking(true)) {
    error = "wake-up socket on 127.0.0.1: " + net::ErrorText(net::LastError());
    return false;
  }
  if (!::SetConsoleCtrlHandler(OnConsoleEvent, TRUE)) {
    error = "cannot catch Ctrl+C (error " + std::to_string(::GetLastError()) + ")";
    return false;
  }
  std::thread(ReadStandardInput).detach();
  return true;
}

void AddConsolePollItems(std::vector<net::PollItem>& items) {
  net::PollItem wake;
  wake.handle = WakeSocket().NativeHandle();
  items.push_back(wake);
}

ConsoleEvents TakeConsoleEvents(std::span<const net::PollItem> items) {
  ConsoleEvents events;
  if (items[0].readable) {
    char buffer[64];
    net::Received got;
    while (WakeSocket().ReceiveFrom(buffer, sizeof buffer, got)) {
    }
  }
  events.stop = g_stop;
  if (events.stop) return events;
  const std::lock_guard<std::mutex> lock(Feed().mutex);
  events.input.swap(Feed().text);
  return events;
}

}  // namespace relaysim
