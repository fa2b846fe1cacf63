#include "support/FileWatch.h"

#include <poll.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

#include "support/TempDir.h"

namespace support {

namespace {

using Clock = std::chrono::steady_clock;

class Inotify {
 public:
  Inotify() : fd_(::inotify_init1(IN_CLOEXEC | IN_NONBLOCK)) {
    if (fd_ < 0) throw std::runtime_error(std::string("inotify: ") + std::strerror(errno));
  }
  ~Inotify() { ::close(fd_); }
  Inotify(const Inotify&) = delete;
  Inotify& operator=(const Inotify&) = delete;

  void WatchFolderOf(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    const std::string folder =
        slash == std::string::npos ? "." : (slash == 0 ? "/" : path.substr(0, slash));
    // A folder's watch also reports its files: their creation, writes and renames.
    constexpr std::uint32_t kChanges = IN_MODIFY | IN_CLOSE_WRITE | IN_CREATE | IN_MOVED_TO |
                                       IN_MOVED_FROM | IN_DELETE | IN_ATTRIB;
    if (::inotify_add_watch(fd_, folder.c_str(), kChanges) < 0) {
      throw std::runtime_error("cannot watch " + folder + ": " + std::strerror(errno));
    }
  }

  // Waits up to wait for changes and takes them all; false when none came.
  bool Changed(std::chrono::milliseconds wait) {
    pollfd ready{fd_, POLLIN, 0};
    const int got = ::poll(&ready, 1, static_cast<int>(wait.count()));
    if (got < 0 && errno != EINTR) {
      throw std::runtime_error(std::string("poll: ") + std::strerror(errno));
    }
    if (got <= 0) return false;
    alignas(inotify_event) char events[8192];
    while (::read(fd_, events, sizeof events) > 0) {
    }
    return true;
  }

 private:
  int fd_;
};

}  // namespace

bool WaitForFiles(const std::vector<std::string>& paths, const std::function<bool()>& done,
                  std::chrono::milliseconds limit) {
  Inotify changes;
  for (const std::string& path : paths) changes.WatchFolderOf(path);
  const Clock::time_point until = Clock::now() + limit;
  // Watching first, then looking: a change between the two is not missed.
  while (!done()) {
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(until - Clock::now());
    if (left.count() <= 0) return false;
    changes.Changed(left);
  }
  return true;
}

bool WaitForText(const std::string& path, const std::string& text,
                 std::chrono::milliseconds limit) {
  return WaitForFiles(
      {path}, [&] { return ReadBytes(path).find(text) != std::string::npos; }, limit);
}

}  // namespace support
