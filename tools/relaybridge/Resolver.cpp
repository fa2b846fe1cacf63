#include "tools/relaybridge/Resolver.h"

#include <memory>

#include "device/UdpLink.h"

namespace relaybridge {

Resolver::~Resolver() {
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    stop_ = true;
  }
  ready_.notify_all();
  if (thread_.joinable()) thread_.join();
}

void Resolver::LookUp(const std::string& host, Answer answer) {
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    queue_.emplace_back(host, std::move(answer));
  }
  if (!thread_.joinable()) thread_ = std::thread([this] { Run(); });
  ready_.notify_one();
}

void Resolver::Run() {
  const std::weak_ptr<int> alive = alive_;
  while (true) {
    std::pair<std::string, Answer> job;
    {
      std::unique_lock<std::mutex> lock(mutex_);
      ready_.wait(lock, [this] { return stop_ || !queue_.empty(); });
      if (stop_) return;
      job = std::move(queue_.front());
      queue_.pop_front();
    }
    std::optional<std::uint32_t> address;
    std::string error;
    try {
      address = device::ResolveIPv4(job.first);
    } catch (const device::LinkError& e) {
      error = e.what();
    }
    loop_.Post([alive, answer = std::move(job.second), address, error] {
      if (alive.lock()) answer(address, error);
    });
  }
}

}  // namespace relaybridge
