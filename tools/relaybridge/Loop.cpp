#include "tools/relaybridge/Loop.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <string>

namespace relaybridge {

Loop::Loop() {
  wakeFd_ = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  if (wakeFd_ < 0) throw std::runtime_error(std::string("eventfd: ") + std::strerror(errno));
}

Loop::~Loop() {
  ::close(wakeFd_);
}

void Loop::Watch(Handle handle, unsigned interest, std::function<void(Ready)> ready) {
  Watched& w = watched_[handle];
  w.interest = interest;
  w.generation = ++generation_;
  w.ready = std::make_shared<std::function<void(Ready)>>(std::move(ready));
  dirty_ = true;
}

void Loop::Change(Handle handle, unsigned interest) {
  const auto it = watched_.find(handle);
  if (it == watched_.end() || it->second.interest == interest) return;
  it->second.interest = interest;
  dirty_ = true;
}

void Loop::Unwatch(Handle handle) {
  if (watched_.erase(handle) > 0) dirty_ = true;
}

fleet::Reactor::TimerId Loop::At(Clock::time_point when, std::function<void()> task) {
  const TimerId id = nextTimer_++;
  timers_.emplace(std::make_pair(when, id), std::move(task));
  timerDue_.emplace(id, when);
  return id;
}

void Loop::Cancel(TimerId timer) {
  const auto it = timerDue_.find(timer);
  if (it == timerDue_.end()) return;
  timers_.erase(std::make_pair(it->second, timer));
  timerDue_.erase(it);
}

fleet::Reactor::Clock::time_point Loop::NextTimer() const {
  return timers_.empty() ? Clock::time_point::max() : timers_.begin()->first.first;
}

void Loop::Post(std::function<void()> task) {
  {
    const std::lock_guard<std::mutex> lock(postedMutex_);
    posted_.push_back(std::move(task));
  }
  Wake();
}

void Loop::Wake() {
  if (std::this_thread::get_id() == owner_) return;
  const std::uint64_t one = 1;
  // A full counter already wakes the loop: nothing is lost when this write fails.
  [[maybe_unused]] const ssize_t written = ::write(wakeFd_, &one, sizeof one);
}

void Loop::RunOnce(Clock::time_point until) {
  owner_ = std::this_thread::get_id();
  if (dirty_) {
    polled_.clear();
    polledGeneration_.clear();
    polled_.push_back(pollfd{wakeFd_, POLLIN, 0});
    polledGeneration_.push_back(0);
    for (const auto& [handle, w] : watched_) {
      short events = 0;
      if (w.interest & kRead) events |= POLLIN;
      if (w.interest & kWrite) events |= POLLOUT;
      polled_.push_back(pollfd{static_cast<int>(handle), events, 0});
      polledGeneration_.push_back(w.generation);
    }
    dirty_ = false;
  }
  bool posted = false;
  {
    const std::lock_guard<std::mutex> lock(postedMutex_);
    posted = !posted_.empty();
  }
  const Clock::time_point deadline = std::min(until, NextTimer());
  const Clock::time_point now = Clock::now();
  int timeoutMs = 0;
  if (!posted && deadline > now) {
    const auto wait = std::chrono::ceil<std::chrono::milliseconds>(deadline - now).count();
    timeoutMs = static_cast<int>(std::min<long long>(wait, 60 * 60 * 1000));
  }
  for (pollfd& p : polled_) p.revents = 0;
  const int ready = ::poll(polled_.data(), polled_.size(), timeoutMs);
  if (ready > 0) {
    if (polled_[0].revents != 0) {
      std::uint64_t count = 0;
      [[maybe_unused]] const ssize_t got = ::read(wakeFd_, &count, sizeof count);
    }
    // A copy: callbacks may watch and unwatch while this runs.
    const std::vector<pollfd> results = polled_;
    const std::vector<std::uint64_t> generations = polledGeneration_;
    for (std::size_t k = 1; k < results.size(); ++k) {
      if (results[k].revents == 0) continue;
      const auto it = watched_.find(results[k].fd);
      // Unwatched, or a new watch of a reused number, since the poll began.
      if (it == watched_.end() || it->second.generation != generations[k]) continue;
      Ready r;
      r.readable = results[k].revents & POLLIN;
      r.writable = results[k].revents & POLLOUT;
      r.failed = results[k].revents & (POLLERR | POLLHUP | POLLNVAL);
      // Kept alive while it runs, even when it unwatches itself.
      const std::shared_ptr<std::function<void(Ready)>> callback = it->second.ready;
      (*callback)(r);
    }
  }
  RunDueTimers();
  RunPosted();
}

void Loop::RunDueTimers() {
  const Clock::time_point now = Clock::now();
  while (!timers_.empty() && timers_.begin()->first.first <= now) {
    const auto it = timers_.begin();
    const std::function<void()> task = std::move(it->second);
    timerDue_.erase(it->first.second);
    timers_.erase(it);
    task();
  }
}

void Loop::RunPosted() {
  std::vector<std::function<void()>> tasks;
  {
    const std::lock_guard<std::mutex> lock(postedMutex_);
    tasks.swap(posted_);
  }
  for (const auto& task : tasks) task();
}

}  // namespace relaybridge
