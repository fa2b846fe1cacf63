// The queue of replies waiting for their time: ordered by due time, bounded.

#include "tools/relaysim/ReplyQueue.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using relaysim::Clock;
using relaysim::Reply;
using relaysim::ReplyQueue;
using std::chrono::milliseconds;

const Clock::time_point kStart{};

Reply At(int ms, std::string bytes) {
  Reply r;
  r.due = kStart + milliseconds(ms);
  r.bytes = std::move(bytes);
  return r;
}

std::vector<std::string> TakeDue(ReplyQueue& q, int nowMs) {
  std::vector<std::string> taken;
  while (auto r = q.PopDue(kStart + milliseconds(nowMs))) taken.push_back(r->bytes);
  return taken;
}

TEST(ReplyQueue, RepliesLeaveByDueTimeAndInArrivalOrderWhenDueTogether) {
  // The delay can change between requests (the console's "fault delay"), and late
  // duplicates are due after replies pushed later: pushing order is not due order.
  ReplyQueue q;
  ASSERT_TRUE(q.Push(At(300, "a")));
  ASSERT_TRUE(q.Push(At(100, "b")));
  ASSERT_TRUE(q.Push(At(200, "c")));
  ASSERT_TRUE(q.Push(At(100, "d")));
  ASSERT_TRUE(q.Push(At(100, "e")));
  EXPECT_EQ(q.NextDue(), kStart + milliseconds(100));
  EXPECT_TRUE(TakeDue(q, 99).empty());
  EXPECT_EQ(TakeDue(q, 150), (std::vector<std::string>{"b", "d", "e"}));
  ASSERT_TRUE(q.Push(At(200, "f")));
  EXPECT_EQ(TakeDue(q, 1000), (std::vector<std::string>{"c", "f", "a"}));
  EXPECT_TRUE(q.Empty());
}

TEST(ReplyQueue, RefusesRepliesBeyondItsCountAndMakesRoomAsTheyLeave) {
  ReplyQueue q(3, 1000);
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(q.Push(At(10, "r")));
  EXPECT_FALSE(q.Push(At(5, "refused")));
  EXPECT_EQ(q.Size(), 3u);
  EXPECT_EQ(TakeDue(q, 10).size(), 3u);
  EXPECT_TRUE(q.Push(At(20, "room again")));
}

TEST(ReplyQueue, RefusesRepliesBeyondItsBytes) {
  ReplyQueue q(100, 20000);
  ASSERT_TRUE(q.Push(At(10, std::string(9000, 'x'))));
  ASSERT_TRUE(q.Push(At(10, std::string(9000, 'y'))));
  EXPECT_FALSE(q.Push(At(10, std::string(9000, 'z'))));
  EXPECT_TRUE(q.Push(At(10, std::string(2000, 'w'))));
  EXPECT_EQ(q.Bytes(), 20000u);
  EXPECT_EQ(TakeDue(q, 10).size(), 3u);
  EXPECT_EQ(q.Bytes(), 0u);
}

}  // namespace
