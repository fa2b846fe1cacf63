#include "tools/relaysim/ReplyQueue.h"

#include <algorithm>
#include <utility>

namespace relaysim {

bool ReplyQueue::Later(const Entry& a, const Entry& b) {
  if (a.reply.due != b.reply.due) return a.reply.due > b.reply.due;
  return a.order > b.order;
}

bool ReplyQueue::Push(Reply reply) {
  if (heap_.size() >= maxReplies_ || reply.bytes.size() > maxBytes_ - bytes_) return false;
  bytes_ += reply.bytes.size();
  heap_.push_back({std::move(reply), nextOrder_++});
  std::push_heap(heap_.begin(), heap_.end(), Later);
  return true;
}

std::optional<Reply> ReplyQueue::PopDue(Clock::time_point now) {
  if (heap_.empty() || heap_.front().reply.due > now) return std::nullopt;
  std::pop_heap(heap_.begin(), heap_.end(), Later);
  Reply reply = std::move(heap_.back().reply);
  heap_.pop_back();
  bytes_ -= reply.bytes.size();
  return reply;
}

}  // namespace relaysim
