#pragma once
// One try's request on a socket of its own, as the batch engine and the loop's flights both
// send it: opened non-blocking, sent whole (an interrupted send is sent again).

#include <string>
#include <string_view>

#include "device/Socket.h"

namespace fleet {

// Opens the socket and sends the request to the controller. Empty on success; else why it
// could not be sent ("cannot open a socket: ...", "send refused: ...", "short send"), the
// socket then closed.
std::string SendTry(device::net::UdpSocket& socket, const device::net::Endpoint& to,
                    std::string_view request);

}  // namespace fleet
