// The socket layer on real loopback sockets: what a poll loop over many sockets relies on.

#include "device/Socket.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using device::net::Endpoint;
using device::net::PollItem;
using device::net::Received;
using device::net::UdpSocket;

constexpr std::uint32_t kLoopback = 0x7F000001u;

UdpSocket BoundSocket() {
  UdpSocket s;
  EXPECT_TRUE(s.Open());
  EXPECT_TRUE(s.SetNonBlocking(true));
  EXPECT_TRUE(s.Bind({kLoopback, 0}));
  return s;
}

Endpoint Local(const UdpSocket& s) {
  Endpoint e;
  EXPECT_TRUE(s.LocalEndpoint(e));
  return e;
}

TEST(Socket, PollOverManySocketsMarksOnlyThoseWithData) {
  std::vector<UdpSocket> sockets;
  for (int i = 0; i < 5; ++i) sockets.push_back(BoundSocket());
  UdpSocket sender = BoundSocket();
  ASSERT_EQ(sender.SendTo(Local(sockets[1]), "one"), 3);
  ASSERT_EQ(sender.SendTo(Local(sockets[3]), "three"), 5);

  std::vector<PollItem> items(sockets.size() + 1);  // the last one is skipped
  for (std::size_t i = 0; i < sockets.size(); ++i) items[i].handle = sockets[i].NativeHandle();
  // Both datagrams are on loopback at once, but a poll may see one before the other.
  int ready = 0;
  for (int round = 0; round < 50 && ready < 2; ++round) ready = device::net::Poll(items, 100);
  ASSERT_EQ(ready, 2);
  for (std::size_t i = 0; i < items.size(); ++i) {
    EXPECT_EQ(items[i].readable, i == 1 || i == 3) << i;
    EXPECT_FALSE(items[i].failed) << i;
  }

  char buffer[16];
  Received got;
  ASSERT_TRUE(sockets[3].ReceiveFrom(buffer, sizeof buffer, got));
  EXPECT_EQ(std::string(buffer, got.size), "three");
  EXPECT_EQ(got.from, Local(sender)) << "replies are matched by sender address and port";
  EXPECT_FALSE(got.truncated);
}

TEST(Socket, PollEndsAtItsTimeLimitWhenNothingCame) {
  UdpSocket s = BoundSocket();
  PollItem item;
  item.handle = s.NativeHandle();
  EXPECT_EQ(device::net::Poll({&item, 1}, 20), 0);
  EXPECT_FALSE(item.readable);
}

TEST(Socket, NonBlockingReceiveWithNothingQueuedSaysWouldBlock) {
  UdpSocket s = BoundSocket();
  char buffer[16];
  Received got;
  EXPECT_FALSE(s.ReceiveFrom(buffer, sizeof buffer, got));
  EXPECT_TRUE(device::net::IsWouldBlock(device::net::LastError()));
}

TEST(Socket, ADatagramLongerThanTheBufferIsTakenAndMarkedTruncated) {
  UdpSocket s = BoundSocket();
  UdpSocket sender = BoundSocket();
  ASSERT_EQ(sender.SendTo(Local(s), "0123456789"), 10);
  ASSERT_EQ(sender.SendTo(Local(s), "next"), 4);
  PollItem item;
  item.handle = s.NativeHandle();
  ASSERT_EQ(device::net::Poll({&item, 1}, 2000), 1);
  char buffer[4];
  Received got;
  ASSERT_TRUE(s.ReceiveFrom(buffer, sizeof buffer, got));
  EXPECT_TRUE(got.truncated);
  EXPECT_EQ(std::string(buffer, got.size), "0123");
  ASSERT_EQ(device::net::Poll({&item, 1}, 2000), 1);
  ASSERT_TRUE(s.ReceiveFrom(buffer, sizeof buffer, got));
  EXPECT_FALSE(got.truncated) << "the cut datagram is gone, the next one is whole";
  EXPECT_EQ(std::string(buffer, got.size), "next");
}

TEST(Socket, ASecondBindToATakenPortFailsWithAReason) {
  UdpSocket first = BoundSocket();
  UdpSocket second;
  ASSERT_TRUE(second.Open());
  EXPECT_FALSE(second.Bind(Local(first)));
  EXPECT_FALSE(device::net::ErrorText(device::net::LastError()).empty());
}

TEST(Socket, EndpointText) {
  EXPECT_EQ(device::net::EndpointText({0x7F000A02u, 7070}), "127.0.10.2:7070");
  EXPECT_EQ(device::net::AddressText(0xFFFFFFFFu), "255.255.255.255");
}

}  // namespace
