#include "fleet/SendTry.h"

namespace fleet {

namespace net = device::net;

std::string SendTry(net::UdpSocket& socket, const net::Endpoint& to, std::string_view request) {
  std::string problem;
  if (!socket.Open() || !socket.SetNonBlocking(true)) {
    problem = "cannot open a socket: " + net::ErrorText(net::LastError());
  } else {
    while (true) {
      const long sent = socket.SendTo(to, request);
      if (sent == static_cast<long>(request.size())) break;
      const int error = net::LastError();
      if (sent < 0 && net::IsInterrupted(error)) continue;
      problem = sent < 0 ? "send refused: " + net::ErrorText(error) : "short send";
      break;
    }
  }
  if (!problem.empty()) socket.Close();
  return problem;
}

}  // namespace fleet
